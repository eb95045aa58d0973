/*
 * Picks the question a session prompt asks, books the answer against the current connection and
 * sends the matching analytics events. A thumbs-up runs through feedbackLiked, which tracks the
 * rating, marks the attempt answered and then chooses a follow-up from the sign-up date and the
 * stored flags. What is remembered between calls lives in the two preference stores; the object
 * itself holds only its services. Both tracking methods build their event on mergedProperties, so
 * prompt events carry the connected event's stored properties too.
 */
#include "ui/support/dashboard_feedback_model.h"

#include "catalogue/engine_data_fetcher.h"
#include "catalogue/personalize_server_model.h"
#include "core/week_of_month.h"

#include <ctime>
#include <regex>

namespace qox::support {

namespace ConnectionModel {

std::string Feedback::rawValue(FeedbackType type) {
    return type == FeedbackType::DO ? "DO" : "rating";
}

std::string Feedback::promptText(FeedbackType type) {
    return type == FeedbackType::DO ? "connection.feedback.text.desired.outcome"
                                    : "connection.feedback.text.rating";
}

}  // namespace ConnectionModel

std::string DashboardFeedbackModel::rawValue(RatingAnswer answer) {
    return answer == RatingAnswer::good ? "good" : "bad";
}

bool DashboardFeedbackModel::isFeedbackDue(const core::AppPreferences& preferences) {
    return preferences.lastFeedbackConnectionId() != preferences.onGoingConnectionId();
}

ConnectionModel::Feedback DashboardFeedbackModel::feedback() const {
    ConnectionModel::Feedback feedback;
    // The desired-outcome question comes back until it gets a thumbs-up; from then on the prompt
    // asks for a rating.
    feedback.type = services_.preservedPreference->desiredOutcomeAchieved()
                        ? ConnectionModel::Feedback::FeedbackType::Rating
                        : ConnectionModel::Feedback::FeedbackType::DO;
    feedback.greetings = "connection.rating.greetings.message";
    return feedback;
}

std::optional<std::chrono::system_clock::time_point> DashboardFeedbackModel::signUpDate() const {
    const std::string text = services_.user ? services_.user->signUpDate() : std::string();
    // Static, so the pattern is compiled once. regex_match needs the whole text to fit:
    // "2024-02-03" passes, while "2024-02-03T10:00" gives no date. The groups hold digits only, so
    // the stoi calls below cannot throw.
    static const std::regex pattern(R"((\d{4})-(\d{2})-(\d{2}))");
    std::smatch match;
    if (!std::regex_match(text, match, pattern)) return std::nullopt;
    std::tm parts{};
    // std::tm counts years from 1900 and months from 0, so "2024-02-31" becomes year 124, month 1,
    // day 31.
    parts.tm_year = std::stoi(match[1]) - 1900;
    parts.tm_mon = std::stoi(match[2]) - 1;
    parts.tm_mday = std::stoi(match[3]);
    // A negative value lets mktime work out whether daylight saving applies on that day; the
    // result is local midnight.
    parts.tm_isdst = -1;
    if (parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_mday < 1 || parts.tm_mday > 31) {
        return std::nullopt;
    }
    // mktime rewrites its argument, so it gets a copy and the parsed day stays available for
    // comparison. For 2024-02-31 the copy turns into 2 March, and 2 differs from 31.
    std::tm normalised = parts;
    const std::time_t time = std::mktime(&normalised);
    // A day the month does not have (2024-02-31) is no date.
    if (time == static_cast<std::time_t>(-1) || normalised.tm_mday != parts.tm_mday) {
        return std::nullopt;
    }
    return std::chrono::system_clock::from_time_t(time);
}

// Copying the current id makes isFeedbackDue false until a connection with another id starts.
void DashboardFeedbackModel::markAnswered() {
    services_.appPreference->setLastFeedbackConnectionId(
        services_.appPreference->onGoingConnectionId());
}

DashboardFeedbackModel::FollowUp DashboardFeedbackModel::feedbackLiked() {
    // Read before the flag is set below: after setDesiredOutcomeAchieved(true), feedback() would
    // answer Rating and the event would name the wrong question.
    const auto type = feedback().type;
    trackRating(RatingAnswer::good, type);
    markAnswered();
    if (type == ConnectionModel::Feedback::FeedbackType::DO) {
        services_.preservedPreference->setDesiredOutcomeAchieved(true);
    }
    const auto date = signUpDate();
    // The answer is already tracked and booked here, so a missing or malformed date costs only the
    // follow-up.
    if (!date) return FollowUp::none;
    if (core::weekOfMonth(*date, services_.clock->now()) < 5) return FollowUp::none;
    // The store rating goes first; the referral is offered only once ratedOnStore is set.
    if (!services_.preservedPreference->ratedOnStore()) return FollowUp::storeRating;
    if (!services_.preservedPreference->referredAFriend()) return FollowUp::referAFriend;
    return FollowUp::none;
}

nlohmann::json DashboardFeedbackModel::mergedProperties(const nlohmann::json& added) const {
    auto stored = services_.appPreference->analyticsConnectedProperties();
    // Anything stored that is not an object is dropped for an empty one, since setting string keys
    // on an array, for example, would fail.
    nlohmann::json properties = stored && stored->is_object() ? *stored : nlohmann::json::object();
    for (const auto& [key, value] : added.items()) properties[key] = value;
    return properties;
}

void DashboardFeedbackModel::trackPromptShown(ConnectionModel::Feedback::FeedbackType type) {
    services_.eventTracker->track(
        core::EventTracker::Event::appViewSessionPrompt,
        mergedProperties(
            {{"type", ConnectionModel::Feedback::rawValue(type)}, {"prompt-type", "in-session"}}));
}

void DashboardFeedbackModel::trackRating(RatingAnswer answer,
                                         ConnectionModel::Feedback::FeedbackType type) {
    // Taken once, so the address, DNS and protocol fields describe the same moment. Absent
    // optional values go out as empty strings, which keeps their keys in the event.
    const engine::ConnectionInfo info = services_.connectionInfo();
    services_.eventTracker->track(
        core::EventTracker::Event::appRateSession,
        mergedProperties({{"server_ip", info.connectedIp.value_or("")},
                          {"server_dns", info.connectionDns.value_or("")},
                          {"selected_protocol_name", info.selectedProtocol},
                          {"dialed_protocol_name", info.dialedProtocol.value_or("")},
                          {"type", ConnectionModel::Feedback::rawValue(type)},
                          {"prompt-type", "in-session"},
                          {"rating", rawValue(answer)}}));
}

void DashboardFeedbackModel::recordServerFeedback(bool liked) {
    const auto last = services_.appPreference->lastConnection<catalogue::Server>();
    // With no last connection, or one without an identifier, an empty identifier is passed on;
    // recordFeedback is called either way.
    const std::string identifier = last ? last->nasIdentifier.value_or("") : std::string();
    catalogue::PersonalizeServerModel(services_.preservedPreference, services_.appPreference)
        .recordFeedback(identifier, liked);
}

}  // namespace qox::support
