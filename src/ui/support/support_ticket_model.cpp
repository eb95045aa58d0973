/*
 * Turns the message and the user's account data into a ticket, posts it through the shared request
 * helper and stores the returned number on the user object. Because the number lives there and not
 * in the model, ticketNumber() reads the same value from any model built over the same user. The
 * user and the networking object must both be set before a ticket is built.
 */
#include "ui/support/support_ticket_model.h"

#include "core/graphemes.h"
#include "core/plain_text.h"
#include "platform/log.h"
#include "ui/dashboard/member_area_links.h"
#include "ui/support/support_ticket_request.h"

namespace qox::support {

SupportTicketModel::SupportTicketModel(SupportTicketServices services)
    : services_(std::move(services)) {}

nlohmann::json SupportTicketModel::parameters() const {
    const auto& user = *services_.user;
    std::string locale = "en";
    // A missing and an empty stored language both leave "en".
    if (auto stored = user.defaults()->stringForKey(
            std::string(core::AppQueryItems::kPreferredLanguageCodeKey));
        stored && !stored->empty()) {
        locale = *stored;
    }
    // The cut comes before the filter, so the text can end up shorter than the limit: 1600
    // characters with two NULs among the first 1500 leave 1498.
    return nlohmann::json{
        // Control characters (NUL, escapes) never reach the ticket system; tabs and line breaks
        // are the user's layout.
        {"message", core::withoutControlCharacters(core::firstGraphemes(message, limit))},
        {"client_id", std::to_string(user.clientId())},
        {"subject", std::string(kSubject)},
        {"username", user.vpnUsername()},
        {"email", user.email().value_or("")},
        {"os_version", services_.osVersion},
        {"app_version", services_.versionWithBuild},
        {"locale", locale},
        {"device_type", "mac"},
        {"device_model", services_.networkingManager->deviceModel()},
    };
}

void SupportTicketModel::submitTicket(std::function<void(bool)> completion) const {
    // The log line reads the body, so it has to come before the body is moved into the request.
    nlohmann::json body = parameters();
    // The words and the address are the user's own: the line only sizes the ticket.
    platform::Log::line(
        "SupportTicketModel",
        "Sending a ticket of " +
            std::to_string(core::graphemeCount(body["message"].get<std::string>())) +
            " characters");
    // The callback captures the user and not the model, so the model may be gone when the reply
    // arrives.
    postTicket<Reply>(
        *services_.networkingManager, std::move(body),
        [user = services_.user, completion = std::move(completion)](Result<Reply> result) {
            if (!result) {
                platform::Log::line("SupportTicketModel",
                                    "Ticket failed: " + result.error().localizedDescription);
                completion(false);
                return;
            }
            user->setSupportTicketNo(result.value().tid.value_or(""));
            completion(true);
        });
}

std::string SupportTicketModel::ticketNumber() const {
    return services_.user->supportTicketNo().value_or("");
}

std::string SupportTicketModel::memberAreaURL() const {
    return dashboard::MemberAreaLinks(services_.user, services_.queryItems, services_.linkSalt)
        .link(services_.ticketsUrl);
}

}  // namespace qox::support
