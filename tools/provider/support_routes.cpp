// Support tickets, from the support form and from the connection rating.
#include "provider/account_api.h"
#include "provider/envelope.h"
#include "provider/provider_server.h"
#include "provider/route_support.h"

namespace qox::provider {

void registerSupportRoutes(ProviderServer& server, AccountState& state) {
    // Accepted from signed-out users too: the support form is reachable before sign-in.
    server.post(std::string(kApiPrefix) + "/ticket/create",
                [&state](const ProviderRequest& request, ProviderReply& reply) {
                    if (!requireDeviceToken(request, reply)) {
                        return;
                    }
                    auto body = requireJsonObject(request, reply);
                    if (!body) {
                        return;
                    }
                    if (stringMember(*body, "message").empty()) {
                        replyEnvelope(reply, 422, "Please describe the problem");
                        return;
                    }
                    const auto ticket = state.addTicket(*body);
                    // One body for both readers: the form reads "tid", the rating "ticket_id".
                    replyEnvelope(reply, 200, "OK",
                                  nlohmann::json{{"result", "success"},
                                                 {"id", ticket.id},
                                                 {"tid", ticket.tid},
                                                 {"c", "created"},
                                                 {"ticket_id", ticket.id}});
                });
}

}  // namespace qox::provider
