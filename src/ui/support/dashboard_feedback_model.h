#pragma once

#include "core/app_preferences.h"
#include "core/event_tracker.h"
#include "core/preserved_preferences.h"
#include "core/user.h"
#include "platform/clock.h"
#include "ui/support/connection_rating_model.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace qox::support {

namespace ConnectionModel {

// The question the feedback prompt asks.
struct Feedback {
    enum class FeedbackType { DO, Rating };
    static std::string rawValue(FeedbackType type);  // "DO", "rating"
    // The question's string key.
    static std::string promptText(FeedbackType type);

    FeedbackType type = FeedbackType::DO;
    std::string greetings;  // string key of the thank-you text
};

}  // namespace ConnectionModel

// The feedback prompt's rules: due once per connection attempt, which question, the bookkeeping
// of an answer and its events.
class DashboardFeedbackModel {
  public:
    enum class FollowUp { storeRating = 0, referAFriend = 1, none = 2 };
    enum class RatingAnswer { good, bad };
    static std::string rawValue(RatingAnswer answer);

    struct Services {
        std::shared_ptr<core::AppPreferences> appPreference;
        std::shared_ptr<core::PreservedPreferences> preservedPreference;
        std::shared_ptr<core::EventTracker> eventTracker;
        std::shared_ptr<core::User> user;
        ConnectionInfoSource connectionInfo;
        std::shared_ptr<const platform::Clock> clock;
    };

    explicit DashboardFeedbackModel(Services services) : services_(std::move(services)) {}

    // Due while the last answered attempt is not the current one (both absent: not due).
    static bool isFeedbackDue(const core::AppPreferences& preferences);
    bool isFeedbackDue() const { return isFeedbackDue(*services_.appPreference); }
    ConnectionModel::Feedback feedback() const;
    // "UserPreferences.signUpDate" as "yyyy-MM-dd" on the local calendar; none otherwise.
    std::optional<std::chrono::system_clock::time_point> signUpDate() const;

    // A thumbs-up's bookkeeping and what to ask next.
    FollowUp feedbackLiked();
    void trackPromptShown(ConnectionModel::Feedback::FeedbackType type);
    void trackRating(RatingAnswer answer, ConnectionModel::Feedback::FeedbackType type);
    // Likes or dislikes the last connection's server when personalised servers are on.
    void recordServerFeedback(bool liked);
    // The current attempt counts as answered.
    void markAnswered();

    // The connected event's stored properties with the keys given added over them.
    nlohmann::json mergedProperties(const nlohmann::json& added) const;

  private:
    Services services_;
};

}  // namespace qox::support
