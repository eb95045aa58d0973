/*
 * Builds a page with a heading and a grid of buttons, one for each tab entry but the page's own,
 * and the about page last. A click only posts a notification carrying the tab; the page switches
 * nothing itself.
 */
#include "ui/dashboard/tab_list_view_controller.h"

#include "ui/dashboard/app_main_model.h"
#include "ui/dashboard/tab_entries.h"
#include "ui/kit/icons.h"

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace qox::dashboard {

namespace {

// Eight entries and the about page make nine buttons, which fill three rows of three.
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
    // The helper's reference captures serve only during construction. The click handler outlives
    // it, so it captures just `this` and a copy of the tab.
    auto add = [&](Tab tab, const char* title, const char* icon) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("tabList%1").arg(static_cast<int>(tab)));
        button->setText(QString::fromStdString(services.localized(title)));
        button->setIcon(kit::Icons::shared().icon(icon));
        button->setIconSize(QSize(28, 28));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFixedHeight(76);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, this, [this, tab] {
            // "AppShowController" leaves the about page alone: it has no side entry.
            center().post(tab == Tab::About ? kOpenViewController
                                            : kit::AppMainViewController::kAppShowController,
                          std::any(tab));
        });
        // Row and column come from the running index: index 4 lands in row 1, column 1, and the
        // about page, index 8, in row 2, column 2.
        grid->addWidget(button, index / kColumns, index % kColumns);
        ++index;
    };
    for (const auto& entry : kTabEntries) {
        if (entry.tab != Tab::Tabs) add(entry.tab, entry.title, entry.icon);
    }
    add(Tab::About, "tabs.about", "AppLogo");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(16);
    column->addWidget(heading);
    column->addLayout(grid);
    // The stretch takes the spare height, so the heading and grid stay at the top.
    column->addStretch();
}

}  // namespace qox::dashboard
