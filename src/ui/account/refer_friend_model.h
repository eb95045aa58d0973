#pragma once

#include "api/json_record.h"
#include "api/networking.h"
#include "core/event_tracker.h"
#include "core/preserved_preferences.h"
#include "platform/observable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qox::ui::account {

// The reply of the referral-link request; both texts are required.
struct ReferAFriendResponseModel {
    std::string referralLink;  // "referral_link"
    std::string referId;       // "refer_id"

    static Result<ReferAFriendResponseModel> decode(const nlohmann::json& json);
    nlohmann::json encode() const;
    static const std::vector<std::string>& codingKeys();
};

// The refer-a-friend tab's state: the user's referral link, fetched at every appearance, and
// the texts its share, e-mail and copy actions hand on.
class ReferFriendModel : public std::enable_shared_from_this<ReferFriendModel> {
  public:
    struct Dependencies {
        std::shared_ptr<api::Networking> networkingManager;
        std::shared_ptr<core::PreservedPreferences> preservedPreferences;
        std::shared_ptr<core::EventTracker> eventTracker;
        // "https://" and the provider's web host, no trailing slash.
        std::string websiteRoot;
        // Localised texts by key.
        std::function<std::string(const std::string&)> localized;
    };

    static constexpr const char* kEmailSubject = "Enhance internet privacy  like I did with QoxVPN";
    static constexpr const char* kEmailBody =
        "Hey, I discovered QoxVPN and it's been a game-changer for my Internet Privacy. I thought "
        "you'd love it too! Let's take internet privacy to new heights together. Check it out! ";

    static std::shared_ptr<ReferFriendModel> create(Dependencies dependencies);

    platform::Observable<std::optional<std::string>> referralLink;
    platform::Observable<std::optional<std::string>> errorMessage;

    void fetchReferralLink();
    // The login signed out: its link and failure are not shown to the next one, and a reply
    // still on its way for it is dropped.
    void signedOut();
    void trackShareClicked();
    void trackReferralFailure(const Error& error);

    // What the actions hand on; the share text is none without a link.
    std::optional<std::string> shareText() const;
    std::string emailBody() const;
    std::string mailtoUrl() const;
    std::string copiedText() const;

  private:
    explicit ReferFriendModel(Dependencies dependencies);

    Dependencies deps_;
    unsigned login_ = 0;  // advanced at each sign-out
};

}  // namespace qox::ui::account
