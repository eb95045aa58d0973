/*
 * Builds the rating ticket's body, reads its reply and reports the outcome as analytics events.
 * Posting and tracking are separate steps: submitTicket() posts, and whoever receives the reply
 * calls trackFeedback() or trackFeedbackFailure(). The class keeps no state beyond its services,
 * so a copy can still record the answer after the form that sent the ticket is gone.
 */
#include "ui/support/connection_rating_model.h"

#include "api/json_record.h"

namespace qox::support {

Result<ConnectionRatingModel::SubmitTicketAPIResponseModel>
ConnectionRatingModel::SubmitTicketAPIResponseModel::decode(const nlohmann::json& json) {
    SubmitTicketAPIResponseModel out;
    api::JsonReader reader(json, "SubmitTicketAPIResponseModel");
    reader.required(out.ticketId, "ticket_id");
    // The reader notes a failed field instead of returning it at once, so out may be used only
    // after this check.
    if (reader.failed()) return reader.error();
    return out;
}

nlohmann::json ConnectionRatingModel::SubmitTicketAPIResponseModel::encode() const {
    return {{"ticket_id", ticketId}};
}

const std::vector<std::string>& ConnectionRatingModel::SubmitTicketAPIResponseModel::codingKeys() {
    static const std::vector<std::string> keys = {"ticket_id"};
    return keys;
}

// "Slow" with "at night" gives "[Slow] at night"; an empty comment gives just "[Slow]".
std::string ConnectionRatingModel::message(const std::string& reasonTitle,
                                           const std::string& comment) {
    std::string text = "[" + reasonTitle + "]";
    if (!comment.empty()) text += " " + comment;
    return text;
}

nlohmann::json ConnectionRatingModel::parameters(const std::string& reasonTitle,
                                                 const std::string& comment) const {
    // Without an app manager the ticket still goes out, with an empty uuid.
    return {{"message", message(reasonTitle, comment)},
            {"uuid", services_.appManager ? services_.appManager->customer_id : std::string()}};
}

void ConnectionRatingModel::submitTicket(const std::string& reasonTitle, const std::string& comment,
                                         std::function<void(Reply)> completion) const {
    services_.ticketPost(parameters(reasonTitle, comment), std::move(completion));
}

nlohmann::json ConnectionRatingModel::properties(const engine::ConnectionInfo& info,
                                                 const std::string& reasonTitle,
                                                 const std::string& comment, bool submitted) {
    // Absent optional values become empty strings, so both events carry the same keys whatever
    // state the connection is in.
    return {{"server_ip", info.connectedIp.value_or("")},
            {"server_dns", info.connectionDns.value_or("")},
            {"selected_protocol_name", info.selectedProtocol},
            {"dialed_protocol_name", info.dialedProtocol.value_or("")},
            {"type", "rating"},
            {"prompt-type", "in-session"},
            {"reason", reasonTitle},
            {"comment", comment},
            {"submit", submitted}};
}

void ConnectionRatingModel::trackFeedback(const std::string& reasonTitle,
                                          const std::string& comment, bool submitted) const {
    // The connection is read now, not when Submit was pressed, so after a slow reply the event
    // describes the connection at that later moment.
    services_.eventTracker->track(
        core::EventTracker::Event::appFeedbackSession,
        properties(services_.connectionInfo(), reasonTitle, comment, submitted));
}

void ConnectionRatingModel::trackFeedbackFailure(const std::string& reasonTitle,
                                                 const std::string& comment) const {
    // The submit property is false because the ticket did not get through. A retry that succeeds
    // adds its own trackFeedback() event, so one sheet can report both.
    services_.eventTracker->track(
        core::EventTracker::Event::appFailFeedbackSession,
        properties(services_.connectionInfo(), reasonTitle, comment, false));
}

}  // namespace qox::support
