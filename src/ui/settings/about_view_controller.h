#pragma once

#include "platform/notification_center.h"
#include "platform/workspace.h"
#include "ui/settings/settings_texts.h"

#include <QWidget>

#include <any>
#include <functional>
#include <memory>
#include <string>

namespace qox::settings {

// The about tab: the running version, the manual update check, the page on what a VPN is, and
// a way back to the dashboard.
class AboutViewController : public QWidget {
  public:
    struct Services {
        std::string shortVersion;
        // The application's one manual update check.
        std::function<void()> checkForUpdate;
        std::shared_ptr<platform::Workspace> workspace;
        // The page's address with the application's query items, made at each click.
        std::function<std::string()> whatIsAVpnUrl;
        platform::NotificationCenter* center = nullptr;  // none: the default one
    };

    AboutViewController(Services services, SettingsTexts texts, QWidget* parent = nullptr);

    void checkForUpdate();
    void readmoreBtnClicked();
    void bacAction();

    // The size its tab gives the preferences window.
    QSize sizeHint() const override { return QSize(560, 460); }

  private:
    Services services_;
};

}  // namespace qox::settings
