// A connection's own set-up against the real socket: bytes a client writes between the accept
// and the moment the connection asks for credentials carry no writer.
#include "helper/helper_connection.h"
#include "helper_harness.h"
#include "platform/xpc/unix_socket.h"
#include "platform/xpc/xpc_client.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>

namespace qox::helper {
namespace {

namespace xpc = platform::xpc;
using nlohmann::json;

TEST(HelperConnectionTest, AsksAgainForARequestWrittenBeforeItAskedForCredentials) {
    struct Case {
        const char* name;
        bool clientPassesCredentials;
    };
    // Without credentials of its own the client's first bytes have no writer: it is asked
    // again, and served.
    for (const Case c : {Case{"client without credentials", false},
                         Case{"client that passes its credentials", true}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        auto listener = xpc::listenUnixSocket(dir.file("s"), 0600);  // no SO_PASSCRED on it
        ASSERT_TRUE(listener);
        auto connected = xpc::connectUnixSocket(dir.file("s"), c.clientPassesCredentials);
        ASSERT_TRUE(connected);
        xpc::UniqueFd accepted(::accept4(listener.value().get(), nullptr, nullptr, SOCK_CLOEXEC));
        ASSERT_TRUE(accepted.valid());

        // The race, on purpose: the request is written after the accept and before the
        // connection's set-up.
        auto client = xpc::XpcClient::adopt(std::move(connected).value());
        qox::Result<json> reply = json();
        std::thread caller([&] { reply = client->callCommand({"getVersion"}, test::kWait); });
        int queued = 0;
        while (queued == 0) ::ioctl(accepted.get(), FIONREAD, &queued);

        auto peer = xpc::peerCredentials(accepted.get());
        ASSERT_TRUE(peer);
        HelperConnection connection(std::move(accepted), std::move(peer).value(), {});
        int served = 0;
        std::thread serving([&] {
            connection.serve(
                [&](const xpc::Request& request) {
                    ++served;
                    connection.sendReply(request.id, json::array({"served"}));
                },
                [] { return true; });
        });
        caller.join();
        connection.shutdown();
        serving.join();
        ASSERT_TRUE(reply) << reply.error().localizedDescription;
        EXPECT_EQ(reply.value(), json::array({"served"}));
        EXPECT_EQ(served, 1);
        EXPECT_FALSE(connection.refusedSender());
    }
}

}  // namespace
}  // namespace qox::helper
