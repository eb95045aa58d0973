// Redirects of API requests over real HTTPS: followed on the API host's origin, refused before
// the bearer or the device token reaches another origin. The package download carries no
// credentials and may go on to another server.
#include "provider_api_fixture.h"

#include "platform/main_queue.h"
#include "provider_key.h"

#include <mutex>

namespace qox::api {
namespace {

using namespace testing;

// The path that Endpoint::GetPublicIpAddress requests; the redirecting routes and the log checks
// both depend on the match.
constexpr const char* kPath = "/QoxVPN/user/ipaddress/v3";

// A successful reply whose code tells who answered: "moved" for the redirect's target on the API
// host, "elsewhere" for the second server.
json envelope(const std::string& code) {
    return {{"header", {{"response_code", 200}, {"message", "OK"}}}, {"body", {{"code", code}}}};
}

// Runs the main queue until what was posted before this call has run.
void settle() {
    bool reached = false;
    platform::MainQueue::async([&] { reached = true; });
    ASSERT_TRUE(waitFor([&] { return reached; }));
}

class RedirectTest : public ProviderApiFixture {
  protected:
    // The base runs first because the second server needs its dir_, and signIn needs its running
    // server and client.
    void SetUp() override {
        ProviderApiFixture::SetUp();
        // The second listener shares the state folder, so the client trusts it as well.
        provider::ProviderOptions options;
        options.stateDir = (dir_ / "state").string();
        options.rsaKeyFile = qox::testing::sharedProviderKeyFile();
        other_ = std::make_unique<provider::ProviderServer>(options);
        for (const char* method : {"GET", "POST"}) {
            // Answers everything with success, so a request that wrongly got through would be
            // logged here and not end in a 404 that looks like a refusal.
            other_->route(method, ".*",
                          [](const provider::ProviderRequest&, provider::ProviderReply& reply) {
                              reply.json(envelope("elsewhere"));
                          });
        }
        ASSERT_TRUE(other_->start().ok());
        // Without a sign-in there would be no bearer to lose, and the checks on it would prove
        // nothing.
        signIn();
    }
    void TearDown() override {
        // The client first: the listener's stop waits for open keep-alive connections.
        networking_.reset();
        // The base resets both pointers again, which does nothing on empty ones.
        http_.reset();
        other_->stop();
        ProviderApiFixture::TearDown();
    }

    // Called from the base SetUp, before other_ exists. The handlers may name it only because they
    // read it when a request arrives, by which time SetUp has filled it.
    void addRoutes(provider::ProviderServer& server) override {
        auto redirect = [this](const provider::ProviderRequest& request,
                               provider::ProviderReply& reply) {
            // The target of a followed redirect is this same route, so the query has to end the
            // chain; without this branch the redirect would point to itself for ever.
            if (request.queryValue("moved") == "1") {
                reply.json(envelope("moved"));
                return;
            }
            // The test sets the pair through redirectWith while the server may be handling
            // requests, so the status and its location change and are read together under the
            // lock.
            std::lock_guard lock(mutex_);
            reply.text("", "text/plain", status_);
            reply.headers.emplace_back("Location", location_);
        };
        server.route("GET", kPath, redirect);
        server.route("POST", kPath, redirect);
        server.get(R"(/macOS/QoxVPN\.pkg)",
                   [this](const provider::ProviderRequest&, provider::ProviderReply& reply) {
                       reply.text("", "text/plain", 302);
                       reply.headers.emplace_back("Location", other_->baseUrl() + "/pkg/Q.pkg");
                   });
    }

    // Call it before the request it is meant for; the values stay in force until the next call.
    void redirectWith(int status, std::string location) {
        std::lock_guard lock(mutex_);
        status_ = status;
        location_ = std::move(location);
    }

    std::mutex mutex_;
    int status_ = 302;
    std::string location_;
    std::unique_ptr<provider::ProviderServer> other_;
};

TEST_F(RedirectTest, CredentialsFollowRedirectsOnlyWithinTheApiOrigin) {
    const std::string self = server_->baseUrl();
    // Reaches the same listener as self under another name. An origin is scheme, host and port, so
    // this counts as a different one although the server is the same.
    const std::string selfByName = "https://localhost:" + std::to_string(server_->port());
    const std::string other = other_->baseUrl();
    const std::string otherPlain = "http://127.0.0.1:" + std::to_string(other_->port());
    const std::string target = std::string(kPath) + "?moved=1";
    struct Case {
        const char* what;
        bool post;
        int status;
        std::string location;
        long code;  // 0: followed
    };
    // The first two rows stay on the origin and are followed. Each later row changes one part of
    // it, port, host name or scheme, and must be refused. The 307 rows use POST because that
    // status keeps method and body, while 301 and 302 are tried with GET.
    const Case cases[] = {
        {"same origin, relative", false, 302, target, 0},
        {"same origin, absolute, body kept", true, 307, self + target, 0},
        {"other port", false, 302, other + target, platform::url_error::kBadServerResponse},
        {"other port, body kept", true, 307, other + target,
         platform::url_error::kBadServerResponse},
        {"other host name", false, 301, selfByName + target,
         platform::url_error::kBadServerResponse},
        {"plain http", false, 302, otherPlain + target,
         platform::url_error::kSecureConnectionRequired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the sign-in's requests and those of the previous row, so the counts below belong
        // to this row alone.
        server_->requestLog().clear();
        redirectWith(c.status, c.location);
        int completions = 0;
        std::optional<Result<AuthToken>> result;
        auto done = [&](Result<AuthToken> r) {
            ++completions;
            result.emplace(std::move(r));
        };
        if (c.post) {
            networking_->post<AuthToken>(Endpoint::GetPublicIpAddress, json{{"username", "vpn1"}},
                                         std::nullopt, done);
        } else {
            networking_->get<AuthToken>(Endpoint::GetPublicIpAddress, std::nullopt, std::nullopt,
                                        done);
        }
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
        // The wait ends at the first completion. Letting the queue run on gives a second one the
        // chance to show up in the count.
        settle();
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(other_->requestLog().toJson().empty());
        const auto sent = requestsTo(kPath);
        if (c.code == 0) {
            ASSERT_TRUE(result->ok()) << result->error().localizedDescription;
            EXPECT_EQ(result->value().code, "moved");
            // The request, then the followed one. Qt sends a GET again when the server had
            // closed the kept-alive connection it went out on; a POST goes out once.
            std::vector<json> followed;
            for (const auto& entry : sent) {
                if (entry["query"].value("moved", "") == "1") followed.push_back(entry);
            }
            ASSERT_FALSE(followed.empty());
            // At least one logged request must be the original without moved=1. An undisturbed GET
            // gives two sent and one followed.
            EXPECT_LT(followed.size(), sent.size());
            if (c.post) {
                EXPECT_EQ(sent.size(), 2u);
            }
            for (const auto& entry : followed) {
                EXPECT_EQ(headerOf(entry, "Authorization"), "Bearer " + tokens_->accessToken());
                EXPECT_EQ(entry["method"], c.post ? "POST" : "GET");
            }
            continue;
        }
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(sent.size(), 1u);  // the other host name reaches the same server
        // The completion's error wraps the transport's; the code that tells a refused origin from
        // a refused plain connection sits on the inner one.
        const Error cause = Networking::underlyingError(result->error());
        EXPECT_EQ(cause.code, c.code);
        if (c.code == platform::url_error::kBadServerResponse) {
            // The message names the address that was asked, without its query, so it stays useful
            // while the identifiers remain out of it.
            EXPECT_NE(cause.localizedDescription.find(self + kPath), std::string::npos)
                << cause.localizedDescription;
        }
        // Puts the user info and the text into one string, so that a single search covers every
        // place where a credential could surface.
        const std::string everything = json{{"error", result->error().userInfo.json()},
                                            {"text", result->error().localizedDescription}}
                                           .dump();
        EXPECT_EQ(everything.find(tokens_->accessToken()), std::string::npos);
        EXPECT_EQ(everything.find(*headerOf(sent[0], "Token")), std::string::npos);
        for (const auto* identity : {"device_id", "username"}) {
            const auto value = sent[0]["query"].value(identity, std::string());
            // A value this request did not send reads as empty, and an empty string is found in
            // any text, so searching for it would fail the test for nothing.
            if (!value.empty()) {
                EXPECT_EQ(everything.find(value), std::string::npos) << identity;
            }
        }
        if (!c.post) {
            // Shows that the loop above had a real device_id to look for on GET requests.
            EXPECT_NE(sent[0]["query"].value("device_id", std::string()), "");
        }
    }
}

TEST_F(RedirectTest, ThePackageDownloadCarriesNoCredentialsAndMayMoveToAnotherServer) {
    std::optional<Result<std::string>> done;
    // The API host's own route answers with a 302 to other_, whose catch-all reply is then stored
    // as the package. The test therefore checks where the request went and what it carried, not
    // the file's content.
    networking_->download(Endpoint::DownloadUpdate, nullptr,
                          [&](Result<std::string> r) { done.emplace(std::move(r)); });
    ASSERT_TRUE(waitFor([&] { return done.has_value(); }));
    ASSERT_TRUE(done->ok()) << done->error().localizedDescription;
    const auto fetched = other_->requestLog().toJson();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0]["path"], "/pkg/Q.pkg");
    // Checked on the request that arrived at the second server, the one place where a forwarded
    // credential would be seen.
    EXPECT_FALSE(headerOf(fetched[0], "Authorization"));
    EXPECT_FALSE(headerOf(fetched[0], "Token"));
}

}  // namespace
}  // namespace qox::api
