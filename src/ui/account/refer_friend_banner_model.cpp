/*
 * Turns connection notifications into one observable hide flag and reports the banner's views and
 * clicks. The two texts are looked up once, at construction, and feed both the widget's label and
 * the event properties. Both notification handlers write the same flag and neither remembers what
 * the other set, so the last one to act decides whether the banner shows.
 */
#include "ui/account/refer_friend_banner_model.h"

#include "engine/engine_records.h"
#include "ui/kit/app_main_tab.h"

namespace qox::ui::account {

ReferFriendBannerModel::ReferFriendBannerModel(
    std::function<std::string(const std::string&)> localized,
    std::shared_ptr<core::EventTracker> tracker, platform::NotificationCenter& center)
    : tracker_(std::move(tracker)), center_(center) {
    // Without a lookup function both texts stay empty and the event body is a single space.
    if (localized) {
        message_ = localized("dashboard.refer.a.friend.message");
        buttonText_ = localized("dashboard.refer.a.friend.button.text");
    }
}

void ReferFriendBannerModel::connectionDetailToggle(const std::any& object) {
    // The pointer form of any_cast gives null on another type instead of throwing.
    if (const auto* open = std::any_cast<bool>(&object)) hide.set(*open);
}

void ReferFriendBannerModel::engineStateChanged(const std::any& object) {
    const auto* info = std::any_cast<engine::ConnectionInfo>(&object);
    if (info == nullptr) return;
    using State = engine::EngineConnectionState;
    switch (info->state) {
        case State::Connected:
        case State::Disconnected:
        case State::UnableToConnect:
            hide.set(false);
            return;
        case State::Connecting:
            hide.set(true);
            return;
        // These keep the flag as it stands: Connecting then Redialing stays hidden, Connected then
        // Disconnecting stays shown.
        case State::Redialing:
        case State::Disconnecting:
        case State::UnableToBrowse:
            return;
    }
}

nlohmann::json ReferFriendBannerModel::properties(bool click) const {
    nlohmann::json out = {{"title", ""},
                          {"type", "banner"},
                          {"body", message_ + " " + buttonText_},
                          {"cta_clicked", "primary"},
                          {"cta_primary_title", buttonText_},
                          {"cta_primary_action", "open-screen"},
                          {"cta_primary_destination", "refer-a-friend"},
                          {"origin", "local"}};
    if (click) out["category"] = "";
    return out;
}

void ReferFriendBannerModel::viewWillAppear() {
    if (tracker_)
        tracker_->track(core::EventTracker::Event::appViewNotification, properties(false));
}

void ReferFriendBannerModel::messageClicked() {
    if (tracker_)
        tracker_->track(core::EventTracker::Event::appClickNotification, properties(true));
    // The post stands outside the tracker check, so a click opens the tab even when nothing is
    // tracked.
    center_.post(kit::AppMainViewController::kAppShowController,
                 std::any(kit::AppMainViewController::Tab::ReferFriend));
}

}  // namespace qox::ui::account
