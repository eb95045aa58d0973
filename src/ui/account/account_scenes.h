#pragma once

#include "account/kill_dedicated_session_model.h"
#include "account/switch_account_model.h"
#include "platform/notification_center.h"
#include "ui/account/account_texts.h"
#include "ui/account/extra_ca_trust.h"
#include "ui/account/profile_screen_model.h"
#include "ui/account/refer_friend_banner_model.h"
#include "ui/account/refer_friend_view_controller.h"
#include "ui/account/setup_devices_controller.h"
#include "ui/account/sign_in_screen_model.h"
#include "ui/kit/scene_registry.h"

#include <functional>
#include <memory>
#include <string>

namespace qox::ui::account {

// What the account scenes are made from. A scene whose maker is missing is not registered.
struct AccountSceneMakers {
    AccountTexts texts;
    platform::NotificationCenter* center = nullptr;  // none: the default center
    ExtraCaTrust trust;
    std::function<std::shared_ptr<SignInScreenModel>()> signIn;
    std::function<std::shared_ptr<qox::account::SwitchAccountModel>()> switchAccount;
    // The answer's receiver of a sheet opened outside the sign-in screen (which sets its own).
    std::function<std::shared_ptr<qox::account::AccountSelectionDelegate>()> switchAccountDelegate;
    std::function<std::shared_ptr<ProfileScreenModel>()> profile;
    std::function<ReferFriendViewController::Dependencies()> referFriend;
    std::function<std::shared_ptr<ReferFriendBannerModel>()> referFriendBanner;
    SetupDevicesController::OpenPath openDevicePath;
    SetupDevicesController::OpenUrl openDeviceUrl;
    // The sheet that ends the dedicated IP's session elsewhere, with its segue.
    std::function<std::shared_ptr<qox::account::KillDedicatedSessionModel>()> killDedicatedSession;
};

// Registers the sign-in screen, the account sheet, the profile, refer-a-friend, device set-up,
// dedicated-session and add-on scenes and the embedded sign-in view under their controllers'
// identifiers.
void registerAccountScenes(AccountSceneMakers makers,
                           kit::SceneRegistry& registry = kit::SceneRegistry::shared());

// The add-on sheet for `pageUrl` on `window`, trusting the deployment's extra authorities; `done`
// gets the code it ended with (the dialog's get or cancel code). Without a window or the web-view
// module nothing opens (logged) and the answer is false.
bool openAddonDialog(const AccountTexts& texts, const std::string& pageUrl,
                     const ExtraCaTrust& trust, std::function<void(int)> done, QWidget* window);

// The embedded sign-in window for when no browser can show the page: it loads `url`, hands the
// redirect to `redirectUri` to `onRedirect` and closes; closing it by hand calls `onCancel`.
// Without the web-view module nothing opens (null) and `onCancel` is called at once.
QWidget* openEmbeddedSignIn(const std::string& url, const std::string& redirectUri,
                            ExtraCaTrust trust, std::function<void(const std::string&)> onRedirect,
                            std::function<void()> onCancel, QWidget* parent = nullptr);

}  // namespace qox::ui::account
