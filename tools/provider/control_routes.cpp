/*
 * Registers the endpoints that set, list and clear faults, and that read back or empty the request
 * log and the analytics batches. Each handler is wrapped by loopbackOnly, which checks the peer
 * address first and answers 403 without running the handler when the peer is not loopback. The
 * handlers hold the server by reference, so it must outlive its routes.
 */
#include "provider/control_routes.h"

#include "provider/envelope.h"
#include "provider/provider_server.h"

namespace qox::provider {

namespace {

// The server binds loopback only; this guards against it ever being bound wider.
bool fromLoopback(const ProviderRequest& request, ProviderReply& reply) {
    // On false the 403 reply is already filled in, so the caller must return without writing to
    // it.
    if (isLoopbackPeer(request.remoteAddress)) {
        return true;
    }
    replyEnvelope(reply, 403, "Control endpoints answer loopback peers only", std::nullopt, 403);
    return false;
}

}  // namespace

// Works on the text of the address: the IPv4 and mapped forms match by prefix, so the whole 127
// block passes, while ::1 must match in full. A host name or an empty string gives false.
bool isLoopbackPeer(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" ||
           address.rfind("::ffff:127.", 0) == 0;
}

ProviderHandler loopbackOnly(ProviderHandler handler) {
    // The handler is moved into the returned closure, so the wrapper owns it and can outlive this
    // call.
    return [handler = std::move(handler)](const ProviderRequest& request, ProviderReply& reply) {
        if (fromLoopback(request, reply)) {
            handler(request, reply);
        }
    };
}

void registerControlRoutes(ProviderServer& server) {
    const std::string prefix = kControlPrefix;

    server.post(prefix + "faults",
                loopbackOnly([&server](const ProviderRequest& request, ProviderReply& reply) {
                    // A body that is not JSON becomes an error Result here, so it shares the 400
                    // branch below with a fault that fromJson rejects.
                    auto body = request.json();
                    auto fault =
                        body
                            ? Fault::fromJson(*body)
                            : Result<Fault>(Error{"Provider", 10, "Invalid fault: body is not JSON",
                                                  nlohmann::json::object()});
                    if (!fault) {
                        reply.json({{"error", fault.error().localizedDescription}}, 400);
                        return;
                    }
                    // The reply is built first because the next line moves the fault into the
                    // injector.
                    reply.json(fault.value().toJson());
                    server.faults().set(std::move(fault).value());
                }));
    server.get(prefix + "faults",
               loopbackOnly([&server](const ProviderRequest&, ProviderReply& reply) {
                   // Starting from an explicit array makes an empty list answer [] rather than
                   // null.
                   nlohmann::json list = nlohmann::json::array();
                   for (const auto& fault : server.faults().faults()) {
                       list.push_back(fault.toJson());
                   }
                   reply.json(list);
               }));
    server.del(prefix + "faults",
               loopbackOnly([&server](const ProviderRequest&, ProviderReply& reply) {
                   server.faults().clear();
                   reply.json(nlohmann::json::object());
               }));

    server.get(prefix + "requests",
               loopbackOnly([&server](const ProviderRequest&, ProviderReply& reply) {
                   reply.json(server.requestLog().toJson());
               }));
    server.del(prefix + "requests",
               loopbackOnly([&server](const ProviderRequest&, ProviderReply& reply) {
                   server.requestLog().clear();
                   reply.json(nlohmann::json::object());
               }));

    server.get(prefix + "analytics",
               loopbackOnly([&server](const ProviderRequest&, ProviderReply& reply) {
                   reply.json(server.analytics().batches());
               }));
    server.del(prefix + "analytics",
               loopbackOnly([&server](const ProviderRequest&, ProviderReply& reply) {
                   server.analytics().clear();
                   reply.json(nlohmann::json::object());
               }));
}

}  // namespace qox::provider
