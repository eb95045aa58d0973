// Screens fed hostile text from outside: a direction mark or markup in a location name, no
// location at all, a huge notification title, a huge version. Each keeps its layout; one PNG
// per case under ui-grabs/dashboard/hostile/.
#include "dashboard_test_support.h"
#include "slide_test_support.h"

#include "ui/dashboard/connection_components_controller.h"
#include "ui/dashboard/dashboard_home_views.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/notifications_controller.h"
#include "ui/kit/alert_dialog.h"
#include "ui/kit/eliding_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace qox::dashboard {
namespace {

// Both the size given to the screens and the limit they are held to: a minimum width hint must
// stay under 680.
constexpr int kWidth = 680;
constexpr int kHeight = 500;

struct HostileTextTest : ::testing::Test, test::DashboardServicesFixture {
    // The two callbacks do nothing, so whatever the screen hands to them ends there. The caller
    // owns the widget, which is sized but not yet shown.
    std::unique_ptr<ConnectionComponentsController> connectScreen() {
        auto widget = std::make_unique<ConnectionComponentsController>(
            services, gate, [](nlohmann::json, auto) {}, [](const std::string&, auto) {});
        widget->resize(kWidth, kHeight);
        return widget;
    }
    // Slides are finished and pending events handled before the picture is taken, so it shows the
    // settled layout. The widget stays shown afterwards, and later checks on visibility and width
    // count on that. A failed save marks the test as failed but lets it go on.
    static void grab(QWidget* widget, const QString& name) {
        const QString folder = QStringLiteral(QOX_GRABS_DIR "/hostile");
        QDir().mkpath(folder);
        widget->show();
        test::finishSlides(widget);
        QCoreApplication::processEvents();
        EXPECT_TRUE(widget->grab().save(folder + QStringLiteral("/%1.png").arg(name)));
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. It can
    // therefore return null, and a caller that goes on to use several properties asserts on the
    // pointer first.
    template <typename T>
    static T* child(QWidget* root, const char* name) {
        auto* found = root->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

TEST_F(HostileTextTest, ADirectionMarkInACityNameStaysInsideIt) {
    // U+202E reverses what follows it: the comma and code must not follow it.
    appPreferences->setRecommendedServer(
        std::optional(server(catalogue::ServerType::City, "DE", "Berlin\u202Eevil")));
    auto widget = connectScreen();
    widget->show();
    QCoreApplication::processEvents();
    auto* name = child<QLabel>(widget.get(), "recommendedName");
    ASSERT_NE(name, nullptr);
    // The name is wrapped in U+2068 and U+2069, an isolate whose end also closes the override
    // opened inside it. The ", DE" comes after U+2069 and so keeps its normal direction.
    EXPECT_EQ(name->text(), QStringLiteral("\u2068Berlin\u202Eevil\u2069, DE"));
    grab(widget.get(), QStringLiteral("rtl_city_name"));
}

TEST_F(HostileTextTest, MarkupInALocationNameShowsAsWritten) {
    const std::string markup = "<img src=\"x.png\"><b>Berlin</b>";
    appPreferences->setRecommendedServer(
        std::optional(server(catalogue::ServerType::Country, "DE", markup)));
    auto widget = connectScreen();
    widget->show();
    QCoreApplication::processEvents();
    auto* name = child<QLabel>(widget.get(), "recommendedName");
    ASSERT_NE(name, nullptr);
    // A label returns its text as it was set even when it draws it as markup, so this check needs
    // the format check below to prove what the user sees.
    EXPECT_EQ(name->text().toStdString(), markup);
    // Every text of the screen that outside data can fill stays plain.
    for (const char* label : {"recommendedName", "connectedName", "lbldataIn", "lbldataOut"}) {
        auto* found = child<QLabel>(widget.get(), label);
        ASSERT_NE(found, nullptr);
        // The default, Qt::AutoText, would take a name with tags for rich text. Labels that are
        // hidden at the moment are found and checked too.
        EXPECT_EQ(found->textFormat(), Qt::PlainText) << label;
    }
    grab(widget.get(), QStringLiteral("markup_location_name"));
}

TEST_F(HostileTextTest, NoLocationToOfferShowsTheEmptyState) {
    // Both passes share one fixture, so the body ends by removing the stored location; otherwise
    // the second language would start with Germany on offer.
    for (const char* language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(localizer->setLanguage(language));
        auto widget = connectScreen();
        widget->show();
        // The first location list answered with nothing.
        stores.center.post(core::AppPreferences::kEngineRecommendedServerUpdated);
        QCoreApplication::processEvents();
        auto* name = child<QLabel>(widget.get(), "recommendedName");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text().toStdString(), localizer->string("dashboard.location.none"));
        // The check above would also pass if the bare key came back on both sides; this one rules
        // that out.
        EXPECT_NE(name->text().toStdString(), "dashboard.location.none");
        // Nothing to dial: the card's button waits and the favourite star is gone.
        EXPECT_FALSE(child<QAbstractButton>(widget.get(), "btnRecommendedLocation")->isEnabled());
        EXPECT_FALSE(child<QAbstractButton>(widget.get(), "btnFav")->isVisible());
        grab(widget.get(), QStringLiteral("empty_locations_%1").arg(language));

        // The big connect button has nothing to dial either: it says so instead of staying mute.
        presenter->shown.clear();
        ConnectButtonController button(services, gate);
        button.show();
        QTest::keyClick(&button, Qt::Key_Space);
        ASSERT_EQ(presenter->shown.size(), 1u);
        // This refers into the presenter's list, so it must not be read after the list is cleared
        // below.
        const auto& said = presenter->shown[0].spec;
        EXPECT_EQ(said.message.value, localizer->string("dashboard.location.none"));
        EXPECT_EQ(said.informative.value, localizer->string("dashboard.location.none.message"));
        EXPECT_NE(said.informative.value, "dashboard.location.none.message");
        kit::AlertDialog dialog(said, *localizer);
        grab(&dialog, QStringLiteral("empty_locations_connect_%1").arg(language));
        presenter->shown.clear();

        // A location arriving later fills the card and wakes the button.
        appPreferences->setRecommendedServer(
            std::optional(server(catalogue::ServerType::Country, "DE", "Germany")));
        stores.center.post(core::AppPreferences::kEngineRecommendedServerUpdated);
        QCoreApplication::processEvents();
        // The label was looked up while the card was empty, so this also shows that the card
        // refills the same label instead of replacing it.
        EXPECT_EQ(name->text(), QStringLiteral("Germany"));
        EXPECT_TRUE(child<QAbstractButton>(widget.get(), "btnRecommendedLocation")->isEnabled());
        (void)stores.defaults->removeObject("AppPreference.recommendedServer");
    }
}

// A recent location's name too long for the "Recently connected" row or the recent tile ends in
// "…" where the row ends; the button is still named by the whole of it.
TEST_F(HostileTextTest, ALongRecentNameEndsInAnEllipsisInTheRowAndTheTile) {
    // With no space in its 39 letters the name has nowhere to wrap.
    const QString name = QStringLiteral("Verylongcountrynamethatgoesonandonandon");
    preferences->setRecents(
        std::vector{server(catalogue::ServerType::Country, "VL", name.toStdString())});
    // Compares the whole name in text() with the shortened one in shownText(), then checks that
    // the shortened one fits the button and the button fits its parent. A failed ASSERT in here
    // leaves only the lambda, not the test.
    auto expectElided = [&](QWidget* root, const char* objectName) {
        auto* button = child<kit::ElidingButton>(root, objectName);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible()) << objectName;
        EXPECT_EQ(button->text(), name);
        const QString shown = button->shownText();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
        EXPECT_LE(button->fontMetrics().horizontalAdvance(shown), button->width());
        // The button's position is relative to its own parent, so it is mapped to the root before
        // the two rectangles are compared.
        const QRect box(button->mapTo(root, QPoint()), button->size());
        EXPECT_TRUE(root->rect().contains(box)) << objectName << " leaves its row";
    };
    for (const char* language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(localizer->setLanguage(language));
        auto widget = connectScreen();
        // Replaces the 680 set by connectScreen(), so that the row is tested where space is short.
        widget->resize(364, kHeight);
        widget->show();
        // The status is set before the event is posted, so code that reads it while handling the
        // event finds the new value.
        vpn->currentStatus = 3;
        postState(StateEvent::State::Connected);
        QCoreApplication::processEvents();
        test::finishSlides(widget.get());
        // Delivers the layout requests still queued for any widget, so the button's width is final
        // before it is measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        expectElided(widget.get(), "btn_recently_connected");
        grab(widget.get(), QStringLiteral("long_recent_row_%1").arg(language));

        DashboardRecentController tile(services, gate, {});
        tile.resize(226, tile.sizeHint().height());
        // Must come before the check: grab() shows the tile, and the check asserts that the button
        // is visible.
        grab(&tile, QStringLiteral("long_recent_tile_%1").arg(language));
        expectElided(&tile, "recentButton");
    }
}

TEST_F(HostileTextTest, AHugeNotificationTitleEndsAtTheRowsWidth) {
    NotificationsController::registerTransformers();
    core::AppNotification huge;
    huge.id = "1";
    huge.title = std::string(100'000, 'W');
    huge.message = "Your plan renews soon.";
    huge.category = "general";
    // Copied from the huge one, so the two rows differ only in id and title.
    core::AppNotification plain = huge;
    plain.id = "2";
    plain.title = "Welcome";
    NotificationsController centre(
        services,
        [&] {
            return Result<std::vector<core::AppNotification>>({huge, plain});
        },
        {});
    centre.resize(kWidth, kHeight);
    // Shows the list and lays it out first; the scroll bar and widths below mean nothing before
    // that.
    grab(&centre, QStringLiteral("huge_notification_title"));
    auto* scroll = child<QScrollArea>(&centre, "notificationList");
    ASSERT_NE(scroll, nullptr);
    // No row is wider than the list: nothing scrolls sideways.
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    // A layout normally holds its window to this minimum, so a title counted at its full 100,000
    // letters would force the window far beyond 680.
    EXPECT_LT(centre.minimumSizeHint().width(), kWidth);
}

TEST_F(HostileTextTest, AHugeVersionDoesNotWidenTheWindow) {
    MainViewController page(services, std::string(10'000, '9'));
    page.resize(kWidth, kHeight);
    grab(&page, QStringLiteral("huge_version"));
    // Checked apart from the label's width below: the page was resized to 680 by hand, and the
    // hint tells whether its content would demand more.
    EXPECT_LT(page.minimumSizeHint().width(), kWidth);
    auto* version = child<QLabel>(&page, "versionString");
    ASSERT_NE(version, nullptr);
    EXPECT_LE(version->width(), kWidth);
}

}  // namespace
}  // namespace qox::dashboard
