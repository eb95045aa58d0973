/*
 * Connects the account screens to the scene registry and opens the two web-based windows that are
 * asked for directly. Registration stores closures over one shared set of makers; a screen's model
 * is requested only when its scene is made, and a missing model gives no view. Web pages go
 * through the lazily loaded web views, and each path has an answer for when those cannot be
 * loaded: a null view, a false result or the cancel callback.
 */
#include "ui/account/account_scenes.h"

#include "ui/account/addon_dialog.h"
#include "ui/account/kill_dedicated_session.h"
#include "ui/account/login_view_controller.h"
#include "ui/account/oauth_web_view_controller.h"
#include "ui/account/profile_view_controller.h"
#include "ui/account/refer_friend_message_controller.h"
#include "ui/account/switch_account_view_controller.h"
#include "ui/account/web_views.h"

#include "platform/log.h"
#include "ui/kit/segue_registry.h"

#include <QDialog>
#include <QPushButton>

namespace qox::ui::account {

namespace {

// The web module knows no texts: its window's own button is named here.
QWidget* translated(QWidget* view, const AccountTexts& texts) {
    // Passing null through lets callers wrap a web view's result without checking it first.
    if (view == nullptr) return nullptr;
    if (auto* cancel = view->findChild<QPushButton*>(QStringLiteral("cancelButton"))) {
        cancel->setText(texts("cancel"));
    }
    return view;
}

}  // namespace

// A scene is registered only if its maker is set, except the two web scenes at the end, which are
// always added. The set must be complete at the call: the makers are moved in, and which scenes
// exist is decided here once.
void registerAccountScenes(AccountSceneMakers makers, kit::SceneRegistry& registry) {
    // The closures outlive this call, so they share ownership of the makers instead of referring
    // to the parameter.
    auto shared = std::make_shared<AccountSceneMakers>(std::move(makers));
    // The closures below capture this centre by reference, so it must live as long as scenes can
    // still be made from the registry. The process-wide default is used when none was given.
    auto& center = shared->center ? *shared->center : platform::NotificationCenter::defaultCenter();
    if (shared->signIn) {
        registry.add(LoginViewController::kStoryboard, LoginViewController::kScene,
                     [shared](QWidget* parent) -> QWidget* {
                         auto model = shared->signIn();
                         if (!model) return nullptr;
                         return new LoginViewController(model, shared->texts, parent);
                     });
    }
    if (shared->switchAccount) {
        registry.add(SwitchAccountViewController::kStoryboard, SwitchAccountViewController::kScene,
                     [shared](QWidget* parent) -> QWidget* {
                         auto model = shared->switchAccount();
                         if (!model) return nullptr;
                         auto* sheet =
                             new SwitchAccountViewController(model, shared->texts, parent);
                         // The delegate is optional and is asked for anew for each sheet. It is
                         // set before the sheet is handed out, so it is in place by the time the
                         // sheet can be shown.
                         if (shared->switchAccountDelegate) {
                             sheet->setDelegate(shared->switchAccountDelegate());
                         }
                         return sheet;
                     });
    }
    if (shared->profile) {
        registry.add(ProfileViewController::kStoryboard, ProfileViewController::kScene,
                     [shared, &center](QWidget* parent) -> QWidget* {
                         auto model = shared->profile();
                         if (!model) return nullptr;
                         return new ProfileViewController(model, shared->texts, center, parent);
                     });
    }
    if (shared->referFriend) {
        registry.add(ReferFriendViewController::kStoryboard, ReferFriendViewController::kScene,
                     [shared, &center](QWidget* parent) -> QWidget* {
                         auto dependencies = shared->referFriend();
                         // The model is checked before the bundle is moved into the controller,
                         // since the members must not be relied on afterwards.
                         if (!dependencies.model) return nullptr;
                         return new ReferFriendViewController(std::move(dependencies),
                                                              shared->texts, center, parent);
                     });
    }
    if (shared->referFriendBanner) {
        registry.add(ReferAFriendMessageController::kStoryboard,
                     ReferAFriendMessageController::kScene,
                     [shared, &center](QWidget* parent) -> QWidget* {
                         auto model = shared->referFriendBanner();
                         if (!model) return nullptr;
                         return new ReferAFriendMessageController(model, center, parent);
                     });
    }
    // This scene has no model maker; the path opener decides whether it exists, and the URL opener
    // is passed along as it is, set or not.
    if (shared->openDevicePath) {
        registry.add(SetupDevicesController::kStoryboard, SetupDevicesController::kScene,
                     [shared](QWidget* parent) -> QWidget* {
                         return new SetupDevicesController(
                             shared->openDevicePath, shared->openDeviceUrl, shared->texts, parent);
                     });
    }
    if (shared->killDedicatedSession) {
        registry.add(KillDedicatedSession::kStoryboard, KillDedicatedSession::kScene,
                     [shared](QWidget* parent) -> QWidget* {
                         auto model = shared->killDedicatedSession();
                         if (!model) return nullptr;
                         return new KillDedicatedSession(model, shared->texts, parent);
                     });
        // The segue goes to the shared segue registry even when the caller passed a scene registry
        // of its own. It is added only together with its scene, so it does not name one that was
        // left out here.
        kit::SegueRegistry::shared().add(
            KillDedicatedSession::kSegue,
            kit::Segue{KillDedicatedSession::kStoryboard, KillDedicatedSession::kScene,
                       kit::SegueKind::Sheet});
    }
    // The web pages' views come with Qt WebEngine, loaded when one is first made.
    registry.add(
        AddonDialog::kStoryboard, AddonDialog::kScene, [shared](QWidget* parent) -> QWidget* {
            const WebViews* web = loadWebViews();
            return web ? web->addonDialog(shared->texts, {}, shared->trust, parent) : nullptr;
        });
    registry.add(OAuthWebViewController::kStoryboard, OAuthWebViewController::kScene,
                 [shared](QWidget* parent) -> QWidget* {
                     const WebViews* web = loadWebViews();
                     return web ? translated(web->signInView(shared->trust, parent), shared->texts)
                                : nullptr;
                 });
}

// Returns true once the dialog is open, not when the user is finished with it; the outcome arrives
// later through done. On false, done is not called, so the caller has to handle that case itself.
bool openAddonDialog(const AccountTexts& texts, const std::string& pageUrl,
                     const ExtraCaTrust& trust, std::function<void(int)> done, QWidget* window) {
    if (!window) {
        platform::Log::line("Account", "No window to carry the add-on sheet.");
        return false;
    }
    const WebViews* web = loadWebViews();
    // Missing web views, a null view and a view that is not a QDialog all end as null here and
    // share the failure branch below.
    auto* dialog =
        web ? qobject_cast<QDialog*>(web->addonDialog(texts, pageUrl, trust, window)) : nullptr;
    if (!dialog) {
        platform::Log::line("Account", "The add-on page cannot be shown without the web views.");
        return false;
    }
    // Nobody keeps the pointer, so the dialog deletes itself on closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The callback is copied into the closure because it is needed after this function returns.
    // The code is the dialog's result, for example 0 for QDialog::Rejected. Connecting before
    // open() means no result can be missed.
    QObject::connect(dialog, &QDialog::finished, dialog, [done](int code) {
        if (done) done(code);
    });
    // Unlike exec(), open() returns at once and blocks only the parent window.
    dialog->open();
    return true;
}

// The caller gets the view, or null. When the web views cannot be loaded, onCancel runs before
// this function returns, so the caller's state must already be ready for a cancelled sign-in.
QWidget* openEmbeddedSignIn(const std::string& url, const std::string& redirectUri,
                            ExtraCaTrust trust, std::function<void(const std::string&)> onRedirect,
                            std::function<void()> onCancel, QWidget* parent) {
    const WebViews* web = loadWebViews();
    if (!web) {
        // No page can be shown: the sign-in ends as if the window had been closed.
        if (onCancel) onCancel();
        return nullptr;
    }
    // This entry point takes no texts, so the cancel button is named from default-constructed
    // ones.
    return translated(web->embeddedSignIn(url, redirectUri, std::move(trust), std::move(onRedirect),
                                          std::move(onCancel), parent),
                      AccountTexts());
}

}  // namespace qox::ui::account
