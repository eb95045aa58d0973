// The general and VPN settings pages open the location picker, and the place picked there is
// stored as the auto-connect location and shown on the page; driven through the widgets.
#include "../../support/null_tracking.h"
#include "platform/fake_timer_scheduler.h"
#include "platform/fakes.h"
#include "store_test_support.h"
#include "ui/kit/fakes.h"
#include "ui/kit/row_list_view.h"
#include "ui/kit/scene_registry.h"
#include "ui/locations/settings_location_view.h"
#include "ui/settings/general_view_controller.h"
#include "ui/settings/settings_scenes.h"
#include "ui/settings/vpn_sdk_calls_fake.h"
#include "ui/settings/vpn_settings_view_controller.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qox::settings {
namespace {

using core::PreservedPreferences;

// The picker over two countries, listed at once.
class TwoCountries : public locations::SettingsLocationModel {
  public:
    TwoCountries() : SettingsLocationModel(nullptr) {}
    // Calls back before it returns, so the rows are already there when the picker appears and the
    // test needs no wait. France is row 0 and Germany row 1; the click in the test relies on that
    // order.
    void loadCountries(Completion completion) override {
        using catalogue::Server;
        completion(
            {std::make_shared<Server>("FR", "France", catalogue::ServerType::Country, "FR"),
             std::make_shared<Server>("DE", "Germany", catalogue::ServerType::Country, "DE")},
            false);
    }
};

// Holds the stores both pages share. A page and the test's checks each get their own preferences
// object, so a picked place can reach the check only through those stores.
class LocationPickerGlueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        (void)stores_.defaults->set("UserPreferences.vpnUsername", std::string("alice"));
        // The shared registry keeps this factory, and the factory captures the fixture. Each
        // opening builds a new picker with its own two-country model, but all of them post through
        // the same notification center as the pages.
        kit::SceneRegistry::shared().add(SettingsScenes::kSettingsLocation,
                                         SettingsScenes::kSettingsLocationScene,
                                         [this](QWidget* parent) -> QWidget* {
                                             return new locations::SettingsLocationViewController(
                                                 std::make_shared<TwoCountries>(), stores_.center,
                                                 locations::LocationTexts(localizer_), parent);
                                         });
        // Both values are stored before the test builds a page: reconnecting on launch is on and
        // goes by a chosen location, the state in which the test expects each change button to be
        // visible.
        auto preferences = prefs();
        preferences->setReconnectOnLaunch(true);
        preferences->setAutoConnectVia(PreservedPreferences::AutoConnectVia::Location);
    }
    void TearDown() override {
        // The registry outlives the fixture. Without this, the factory with its captured fixture
        // pointer would stay registered after the fixture is gone.
        kit::SceneRegistry::shared().clear();
        // Qt does not run deleteLater() requests from a plain processEvents() call outside an
        // event loop. They are run here by hand, while the stores that the closed pickers use
        // still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Returns a new object on each call, all over the same defaults, user and center.
    std::shared_ptr<PreservedPreferences> prefs() {
        return std::make_shared<PreservedPreferences>(stores_.defaults, stores_.user(),
                                                      stores_.center);
    }
    kit::AlertContext alerts() {
        kit::AlertContext context;
        context.presenter = std::make_shared<kit::RecordingAlertPresenter>();
        context.localizer = localizer_;
        // A plain pointer into the fixture, so a page built from this context must not outlive it.
        // The test keeps its pages in a local array, which is gone before the fixture's members.
        context.center = &stores_.center;
        context.preservedPreferences = prefs();
        return context;
    }
    std::unique_ptr<QWidget> generalPage() {
        GeneralModel::Services services;
        services.preference = prefs();
        services.appPreferences = std::make_shared<core::AppPreferences>(stores_.appPreferences());
        services.loginItem = std::make_shared<platform::FakeLoginItem>();
        services.sleepAssertion =
            std::make_shared<SleepAssertion>(std::make_shared<platform::FakePowerAssertion>());
        services.alerts = alerts();
        return std::make_unique<GeneralViewController>(std::make_shared<GeneralModel>(services),
                                                       std::vector<std::string>{"en"},
                                                       SettingsTexts(localizer_));
    }
    std::unique_ptr<QWidget> vpnPage() {
        VpnPageServices services;
        services.preferences = prefs();
        services.vpn = std::make_shared<FakeVpnSdkCalls>();
        services.eventTracker = std::make_shared<core::EventTracker>(
            std::make_shared<test_support::NullTracking>(), stores_.defaults, "PRODUCTION",
            "GroupA", std::make_shared<platform::FakeClock>());
        services.alerts = alerts();
        // The test does not advance this scheduler, so nothing it checks depends on one of the
        // page's timers running out.
        services.timers = std::make_shared<platform::FakeTimerScheduler>(clock_);
        services.localizer = localizer_;
        return std::make_unique<VPNSettingsViewController>(services);
    }

    // The picker the page opened, once it lists its places.
    static locations::SettingsLocationViewController* openPicker() {
        // Searches all widgets, not just top-level windows, so it finds the picker whether it is
        // embedded or a window of its own. The visibility check skips a picker that was closed but
        // is not yet deleted, such as the first page's during the second round.
        for (auto* widget : QApplication::allWidgets()) {
            auto* picker = dynamic_cast<locations::SettingsLocationViewController*>(widget);
            if (picker && picker->isVisible()) return picker;
        }
        return nullptr;
    }

    core::store_test::StoreFixture stores_;
    std::shared_ptr<core::Localizer> localizer_ =
        std::make_shared<core::Localizer>(std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
    platform::FakeClock clock_;
};

// For each page: its change button opens the picker, a click on "Germany" closes it, stores
// the place and shows its name.
TEST_F(LocationPickerGlueTest, PickedPlaceIsStoredAndShownOnBothPages) {
    // The pages show the picked name in different places: the general page in a separate label,
    // the VPN page on the change button itself. Hence the reader function for each page.
    struct Page {
        std::unique_ptr<QWidget> widget;
        const char* changeButton;
        std::function<QString(QWidget&)> shownName;
    };
    Page pages[] = {
        {generalPage(), "changeLocation",
         [](QWidget& page) {
             return page.findChild<QLabel*>(QStringLiteral("autoConnectLocation"))->text();
         }},
        {vpnPage(), "btnChangeLocation",
         [](QWidget& page) {
             return page.findChild<QPushButton*>(QStringLiteral("btnChangeLocation"))->text();
         }},
    };
    for (auto& page : pages) {
        SCOPED_TRACE(page.changeButton);
        // Both rounds pick the same place, so the stored location is emptied first. Otherwise the
        // second page would pass on the "DE" left by the first.
        prefs()->setAutoConnectServer(std::optional<catalogue::Server>());
        page.widget->resize(700, 520);
        page.widget->show();
        QApplication::processEvents();
        auto* change = page.widget->findChild<QPushButton*>(page.changeButton);
        ASSERT_NE(change, nullptr);
        ASSERT_TRUE(change->isVisible());
        change->click();
        // Lets the new picker show and lay itself out; the row rectangle used for the click below
        // depends on that layout.
        QApplication::processEvents();
        auto* picker = openPicker();
        ASSERT_NE(picker, nullptr);
        auto* table = picker->table();
        ASSERT_EQ(table->model()->rowCount(), 2);
        // visualRect() answers in viewport coordinates, so the click goes to the viewport and not
        // to the table around it. Row 1 is Germany.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(1, 0)).center());
        QApplication::processEvents();

        EXPECT_EQ(openPicker(), nullptr);
        // Read through a new preferences object, not the one the page wrote with.
        const auto stored = prefs()->autoConnectServer<catalogue::Server>();
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->id, "DE");
        EXPECT_EQ(page.shownName(*page.widget), QStringLiteral("Germany"));
        // Takes the first page off the screen before the second round looks for its own picker.
        page.widget->hide();
    }
}

}  // namespace
}  // namespace qox::settings
