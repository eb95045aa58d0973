#include "ui/dashboard/tab_list_view_controller.h"

#include "ui/dashboard/app_main_model.h"
#include "ui/kit/icons.h"

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace qox::dashboard {

namespace {

struct ListEntry {
    Tab tab;
    const char* title;
    const char* icon;
};

constexpr std::array<ListEntry, 9> kListEntries{{
    {Tab::Dashboard, "tabs.home", "ic_hometab"},
    {Tab::Locations, "tabs.locations", "ic_locationtab"},
    {Tab::Notifications, "tabs.notifications", "ic_notificationstab"},
    {Tab::Support1, "tabs.support", "ic_supporttab"},
    {Tab::Profile, "tabs.profile", "ic_profiletab"},
    {Tab::ReferFriend, "tabs.refer", "ic_refertab"},
    {Tab::SetupOtherDevices, "tabs.devices", "ic_devicestab"},
    {Tab::Prefences, "tabs.settings", "ic_settingstab"},
    {Tab::About, "tabs.about", "AppLogo"},
}};

constexpr int kColumns = 3;

}  // namespace

TabListViewController::TabListViewController(DashboardServices services, QWidget* parent)
    : kit::BaseViewController(nullptr, services.center(), parent) {
    setObjectName(QStringLiteral("tabList"));
    auto* heading = new QLabel(QString::fromStdString(services.localized("tabs.menu")), this);
    heading->setObjectName(QStringLiteral("tabListTitle"));
    QFont type = heading->font();
    type.setPixelSize(20);
    type.setBold(true);
    heading->setFont(type);
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    int index = 0;
    for (const auto& entry : kListEntries) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("tabList%1").arg(static_cast<int>(entry.tab)));
        button->setText(QString::fromStdString(services.localized(entry.title)));
        button->setIcon(kit::Icons::shared().icon(entry.icon));
        button->setIconSize(QSize(28, 28));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFixedHeight(76);
        button->setCursor(Qt::PointingHandCursor);
        const Tab tab = entry.tab;
        connect(button, &QToolButton::clicked, this, [this, tab] {
            // "AppShowController" leaves the about page alone: it has no side entry.
            center().post(tab == Tab::About ? kOpenViewController
                                            : kit::AppMainViewController::kAppShowController,
                          std::any(tab));
        });
        grid->addWidget(button, index / kColumns, index % kColumns);
        ++index;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(16);
    column->addWidget(heading);
    column->addLayout(grid);
    column->addStretch();
}

}  // namespace qox::dashboard
