#include "ui/account/account_scenes.h"

#include "ui/account/addon_dialog.h"
#include "ui/account/login_view_controller.h"
#include "ui/account/oauth_web_view_controller.h"
#include "ui/account/profile_view_controller.h"
#include "ui/account/refer_friend_message_controller.h"
#include "ui/account/switch_account_view_controller.h"

#include <QPointer>
#include <QWebEngineUrlScheme>

namespace qox::ui::account {

void registerAccountScenes(AccountSceneMakers makers, kit::SceneRegistry& registry) {
    auto shared = std::make_shared<AccountSceneMakers>(std::move(makers));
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
                     [shared](QWidget* parent) -> QWidget* {
                         auto dependencies = shared->referFriend();
                         if (!dependencies.model) return nullptr;
                         return new ReferFriendViewController(std::move(dependencies),
                                                              shared->texts, parent);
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
    if (shared->openDevicePath) {
        registry.add(SetupDevicesController::kStoryboard, SetupDevicesController::kScene,
                     [shared](QWidget* parent) -> QWidget* {
                         return new SetupDevicesController(shared->openDevicePath, shared->texts,
                                                           parent);
                     });
    }
    registry.add(
        AddonDialog::kStoryboard, AddonDialog::kScene,
        [shared](QWidget* parent) -> QWidget* { return new AddonDialog(shared->texts, parent); });
    registry.add(OAuthWebViewController::kStoryboard, OAuthWebViewController::kScene,
                 [shared](QWidget* parent) -> QWidget* {
                     return new OAuthWebViewController(shared->trust, true, parent);
                 });
}

void registerSignInScheme(const std::string& scheme) {
    QWebEngineUrlScheme callback(QByteArray::fromStdString(scheme));
    // The apps host may carry a port (a local provider): a host-only syntax would drop it and
    // the redirect would no longer name our callback.
    callback.setSyntax(QWebEngineUrlScheme::Syntax::HostAndPort);
    callback.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    QWebEngineUrlScheme::registerScheme(callback);
}

QWidget* openEmbeddedSignIn(const std::string& url, const std::string& redirectUri,
                            ExtraCaTrust trust, std::function<void(const std::string&)> onRedirect,
                            std::function<void()> onCancel, QWidget* parent) {
    auto* view = new OAuthWebViewController(std::move(trust), true, parent);
    view->setWindowFlag(Qt::Window);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowModality(Qt::WindowModal);
    view->setInterceptURLString(QString::fromStdString(redirectUri));
    QPointer<OAuthWebViewController> guard(view);
    // The redirect may be reported both as a navigation and to the scheme's handler: once.
    auto delivered = std::make_shared<bool>(false);
    view->onIntercept = [guard, onRedirect, delivered](const QUrl& caught) {
        if (*delivered) return true;
        *delivered = true;
        if (onRedirect) onRedirect(caught.toString(QUrl::FullyEncoded).toStdString());
        if (guard) guard->deleteLater();
        return true;
    };
    view->onWillCancel = [guard, onCancel] {
        if (onCancel) onCancel();
        if (guard) guard->deleteLater();
    };
    view->setStartURL(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    view->show();
    return view;
}

}  // namespace qox::ui::account
