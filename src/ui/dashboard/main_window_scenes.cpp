/*
 * Builds the connect screen's home widget and registers factories for the main window's scenes.
 * The services are moved into one shared record that every factory captures, so scenes created
 * later work on the same dashboard services and gate. The home looks up two optional parts, the
 * left panel and the banner, in the same registry while it is being built. They therefore have to
 * be registered before the connect scene is instantiated, but not before registerMainWindowScenes
 * runs.
 */
#include "ui/dashboard/main_window_scenes.h"

#include "ui/dashboard/connection_components_controller.h"
#include "ui/dashboard/connection_state_view_controller.h"
#include "ui/dashboard/dashboard_home_views.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/notification_bar_view.h"
#include "ui/dashboard/push_actions.h"
#include "ui/dashboard/tab_list_view_controller.h"
#include "ui/kit/scene_registry.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>

namespace qox::dashboard {

namespace {

// An unset variable becomes nullopt, while one set to the empty string stays an empty string, so
// the caller can tell the two apart.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

constexpr const char* kReferFriendBanner = "ReferAFriendMessageController";
constexpr const char* kLeftPanel = "LeftPanelViewController";

std::string storyboard() {
    return AppMainViewController::kStoryboard;
}

}  // namespace

// The variables are read again at each call and handed on as they are, unset ones as nullopt.
std::vector<std::string> sessionDesktopFiles(const std::string& name) {
    return desktopFileCandidates(name, environment("XDG_DATA_HOME"), environment("HOME"),
                                 environment("XDG_DATA_DIRS"));
}

// Stacks the notification bar, a row of two columns and the optional banner. Widgets created here
// without a parent are adopted once their layout is installed on a widget, so home ends up owning
// the whole tree.
QWidget* makeDashboardHome(const MainWindowServices& services, QWidget* parent) {
    auto* home = new QWidget(parent);
    home->setObjectName(QStringLiteral("dashboardHome"));
    const auto& dashboard = services.dashboard;

    auto* waves = new DashboardWavesViewController(dashboard);
    // The connect button sits on the waves, which keep it centred.
    new ConnectButtonController(dashboard, services.gate, waves);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(12, 8, 12, 8);
    column->addWidget(waves, 0, Qt::AlignHCenter);
    column->addWidget(new ConnectionLocationController(dashboard, services.getConnectedInfo,
                                                       services.connectedDate));
    // The favourites fill the room under the location, where the location browser provides them.
    auto& registry = kit::SceneRegistry::shared();
    // The registry is asked first, so a panel nobody registered is an ordinary case. The factory
    // may still return null, which is why the pointer is tested again below.
    QWidget* favourites = registry.contains(storyboard(), kLeftPanel)
                              ? registry.instantiate(storyboard(), kLeftPanel, nullptr)
                              : nullptr;
    // Either the favourites or an empty stretch takes the spare height, which keeps the bottom
    // controller at the foot of the column.
    if (favourites) {
        column->addWidget(favourites, 1);
    } else {
        column->addStretch();
    }
    column->addWidget(
        new ConnectionBottomController(dashboard, services.gate, services.recentHooks));
    auto* left = new QWidget;
    // With the column's margins of 12 on each side, 250 - 24 = 226 pixels remain for its content.
    left->setFixedWidth(250);
    // The feedback button and its prompt open over the favourites: the connect screen beside
    // them has no room to spare at the window's minimum size.
    left->setObjectName(QString::fromLatin1(ConnectionStateViewController::kFeedbackCorner));
    left->setLayout(column);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(left);
    // Stretch 1 against the fixed left column gives this part all the width that remains when the
    // window grows.
    body->addWidget(
        new ConnectionComponentsController(dashboard, services.gate, services.portForwarding,
                                           services.showAddonDialog),
        1);
    auto* layout = new QVBoxLayout(home);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new NotificationBarView(dashboard));
    layout->addLayout(body, 1);
    // The refer-a-friend banner along the bottom, where the account screens provide it.
    if (registry.contains(storyboard(), kReferFriendBanner)) {
        if (QWidget* banner = registry.instantiate(storyboard(), kReferFriendBanner, home)) {
            layout->addWidget(banner);
        }
    }
    return home;
}

void registerMainWindowScenes(MainWindowServices services) {
    NotificationsController::registerTransformers();
    auto& registry = kit::SceneRegistry::shared();
    const std::string storyboard = AppMainViewController::kStoryboard;
    // The factories run after this call has returned, so they share ownership of the record and do
    // not refer to the parameter.
    const auto shared = std::make_shared<MainWindowServices>(std::move(services));
    registry.add(storyboard, ConnectionStateViewController::kScene,
                 [shared](QWidget* parent) -> QWidget* {
                     // A new home is built for each connect screen, without a parent, and handed
                     // to the controller.
                     return new ConnectionStateViewController(
                         shared->dashboard, makeDashboardHome(*shared, nullptr), parent);
                 });
    registry.add(storyboard, "NotificationsController", [shared](QWidget* parent) -> QWidget* {
        // Works on a copy: the defaults below apply to this one controller, the shared record
        // stays as it was given, and hooks that were supplied take precedence.
        auto hooks = shared->notificationHooks;
        if (!hooks.fileExists) {
            hooks.fileExists = [](const std::string& path) {
                // The overload with an error code does not throw for a path that cannot be
                // examined; such a path counts as no file.
                std::error_code error;
                return std::filesystem::is_regular_file(path, error);
            };
        }
        if (!hooks.desktopFiles) hooks.desktopFiles = sessionDesktopFiles;
        return new NotificationsController(shared->dashboard, shared->fetchNotifications, hooks,
                                           parent);
    });
    registry.add(storyboard, TabListViewController::kScene, [shared](QWidget* parent) -> QWidget* {
        return new TabListViewController(shared->dashboard, parent);
    });
    registry.add(storyboard, "MainViewController", [shared](QWidget* parent) -> QWidget* {
        return new MainViewController(shared->dashboard, shared->versionString, parent);
    });
    registry.add(storyboard, AppMainViewController::kScene, [shared](QWidget* parent) -> QWidget* {
        return new AppMainViewController(shared->dashboard, shared->gate, shared->accountHooks,
                                         parent);
    });
}

}  // namespace qox::dashboard
