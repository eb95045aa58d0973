// The connect entries and pages a signed-in user reaches around the dashboard: the tray's
// one-click connect and the favourites panel when the SDK has no credential, the devices page,
// and a thumbs-up on the feedback prompt that the next connection's personalised servers use.
// The app runs in this process with its real wiring against the stand-in provider and the SDK
// stand-in; the desktop's opener is a recorder on PATH.
#include "catalogue/server.h"
#include "platform/log.h"
#include "provider/analytics_sink.h"
#include "provider_desktop_fixture.h"
#include "sdk/connection_manager.h"
#include "sdk/vpn_sdk.h"
#include "ui/account/setup_devices_controller.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/status_menu.h"
#include "ui/kit/row_list_view.h"
#include "ui/kit/window_registry.h"
#include "ui/locations/left_panel_view.h"
#include "ui/support/dashboard_feedback_controller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace qox::app {
namespace {

using namespace std::chrono_literals;

using testing::findScreen;
using testing::pumpUntil;
using testing::readLines;

class ConnectEntriesE2E
    : public testing::ProviderDesktopFixture<::testing::TestWithParam<const char*>> {
  protected:
    void TearDown() override {
        // Like main(), the running app outlives its test: its window leaves the registry, so
        // the next test's alerts find that test's window first.
        if (running_) {
            window().hide();
            kit::WindowRegistry::shared().remove(&window());
        }
        ProviderDesktopFixture::TearDown();
    }
    std::string language() const { return GetParam(); }
    void startSignedIn() { ProviderDesktopFixture::startSignedIn(language()); }
    std::string text(const std::string& key) const { return graph_->localizer()->string(key); }
    static std::string messageOf(QWidget* alert) {
        return alert->findChild<QLabel*>(QStringLiteral("alertMessage"))->text().toStdString();
    }
    void grab(QWidget* widget, const char* name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QString file = QStringLiteral(QOX_GRABS_DIR "/%1-%2.png")
                                 .arg(QLatin1String(name), QString::fromStdString(language()));
        EXPECT_TRUE(widget->grab().save(file)) << file.toStdString();
    }
};

// Without a VPN credential the SDK refuses every dial (5002). The tray's one-click connect
// still says why on the window it brings up; the favourites panel drops the refusal, as it
// drops a changed password.
TEST_P(ConnectEntriesE2E, AMissingCredentialIsSaidByTheTrayButNotByTheFavouritesPanel) {
    startSignedIn();
    auto* appMain = findScreen<dashboard::AppMainViewController>(window());
    ASSERT_TRUE(appMain && appMain->statusMenu());
    graph_->sdk()->sharedManager()->clearCredential();

    std::unique_ptr<QMenu> menu(appMain->statusMenu()->buildMenu());
    menu->actions().value(0)->trigger();
    ASSERT_TRUE(pumpUntil([&] { return alerts().size() == 1; }, 10s));
    EXPECT_EQ(messageOf(alerts()[0]), text("cannot.connect"));
    EXPECT_TRUE(window().isVisible());
    grab(alerts()[0], "tray-missing-credential");
    alerts()[0]->findChild<QPushButton*>(QStringLiteral("alertButton0"))->click();
    ASSERT_TRUE(pumpUntil([&] { return alerts().empty(); }));

    // The location card's star puts the offered location in the favourites panel beside it.
    QAbstractButton* star = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        // A tab the app picked on its own is left the way a user leaves it, for home.
        if (!card_->isVisible()) find<QAbstractButton>("tab0")->click();
        star = find<QAbstractButton>("btnFav");
        return star && star->isVisible();
    }));
    star->click();
    auto* panel =
        dynamic_cast<locations::LeftPanelViewController*>(find<QWidget>("LeftPanelViewController"));
    ASSERT_NE(panel, nullptr);
    auto* favourites = panel->list();
    const auto offered = graph_->makeAppPreferences()->recommendedServer<catalogue::Server>();
    ASSERT_TRUE(offered);
    ASSERT_TRUE(pumpUntil([&] {
        const auto& rows = favourites->rows()->rows();
        return rows.size() == 2 && rows[1].id == offered->id;
    }));
    std::mutex lock;
    bool refused = false;
    std::vector<std::string> lines;
    auto previous = platform::Log::setSink([&](std::string_view line) {
        std::lock_guard<std::mutex> hold(lock);
        lines.emplace_back(line);
        refused |= line.find("connection refused with code 5002") != std::string_view::npos;
    });
    QTest::mouseClick(favourites->viewport(), Qt::LeftButton, {},
                      favourites->visualRect(favourites->model()->index(1, 0)).center());
    const bool heard = pumpUntil([&] {
        std::lock_guard<std::mutex> hold(lock);
        return refused;
    });
    platform::Log::setSink(previous);
    ASSERT_TRUE(heard) << "the panel's dial was never refused";
    QCoreApplication::processEvents();
    EXPECT_TRUE(alerts().empty());
}

// The devices page: six platform buttons open the provider's set-up pages; no device list is
// fetched, and a list given to the page shows one row per device, each opening its own page.
TEST_P(ConnectEntriesE2E, TheDevicesPageOpensEachPlatformAndShowsAGivenList) {
    startSignedIn();
    auto* appMain = findScreen<dashboard::AppMainViewController>(window());
    ASSERT_NE(appMain, nullptr);
    appMain->dashboardController()->open(kit::AppMainViewController::Tab::SetupOtherDevices);
    ui::account::SetupDevicesController* page = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        page = findScreen<ui::account::SetupDevicesController>(window());
        return page && page->isVisible();
    }));
    const std::string host =
        "https://" + graph_->config().value(platform::DeploymentConfig::kWebHost);
    const std::vector<std::string> paths{"/windows",    "/android", "/ios",
                                         "/android-tv", "/chrome",  "/firefox"};
    for (int tag = 0; tag < 6; ++tag) {
        page->findChild<QPushButton*>(QStringLiteral("platform%1").arg(tag))->click();
    }
    ASSERT_TRUE(pumpUntil([&] { return readLines(opened()).size() == 6; }, 20s));
    // Each page opens through a process of its own, so they may reach the record in any order.
    const auto pages = readLines(opened());
    for (const auto& path : paths) {
        EXPECT_EQ(std::count_if(pages.begin(), pages.end(),
                                [&](const std::string& page) {
                                    return page.rfind(host + path + "?", 0) == 0;
                                }),
                  1)
            << path;
    }
    auto* list = page->findChild<QWidget*>(QStringLiteral("deviceList"));
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isVisible()) << "nothing fetches a device list";
    grab(&window(), "devices-page");

    page->content.set(std::vector<ui::account::SetupDevicesController::Device>{
        {host + "/linux", "Linux", "", ""}, {host + "/smart-tv", "Smart TV", "", ""}});
    const auto rows = list->findChildren<QWidget*>(QStringLiteral("setupDevicesRow"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(list->isVisible());
    grab(&window(), "devices-page-listed");
    rows[1]->findChild<QPushButton*>(QStringLiteral("deviceOpen"))->click();
    ASSERT_TRUE(pumpUntil([&] { return readLines(opened()).size() == 7; }, 20s));
    EXPECT_EQ(readLines(opened())[6].rfind(host + "/smart-tv?", 0), 0u);
}

// A thumbs-up on the feedback prompt, with personalised servers on, keeps a verdict for the
// connection's server; the next connection to that location asks for the liked server.
TEST_P(ConnectEntriesE2E, AThumbsUpIsTheNextConnectionsPreferredServer) {
    startSignedIn();
    auto preferences = graph_->makePreferences();
    preferences->setEnablePersonaliseServer(true);
    // The desired-outcome question is answered: the prompt waits for its button.
    preferences->setDesiredOutcomeAchieved(true);
    card_->click();
    ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kConnected; }));
    QToolButton* button = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        button = find<QToolButton>("feedbackButton");
        return button && button->isVisible();
    }));
    button->click();
    support::DashboardFeedbackController* prompt = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        prompt = findScreen<support::DashboardFeedbackController>(window());
        return prompt && prompt->isVisible();
    }));
    prompt->findChild<QPushButton*>(QStringLiteral("thumbsUpButton"))->click();
    for (auto* alert : alerts()) alert->findChild<QPushButton*>("alertButton0")->click();

    const auto last = graph_->makeAppPreferences()->lastConnection<catalogue::Server>();
    ASSERT_TRUE(last && last->nasIdentifier && !last->nasIdentifier->empty());
    const auto verdicts = preferences->personalizeServer();
    ASSERT_TRUE(verdicts && verdicts->count(last->server.code));
    EXPECT_EQ(verdicts->at(last->server.code),
              (std::vector<core::PersonalizeServer>{{*last->nasIdentifier, true}}));

    card_->click();
    ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kDisconnected; }));
    ASSERT_TRUE(pumpUntil([&] { return card_->isEnabled(); }));
    card_->click();
    ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kConnected; }));
    const auto requested = sentEvents("app_connect");
    ASSERT_GE(requested.size(), 2u);
    EXPECT_EQ(requested.back()["is_filtered_server_requested"], true);
    EXPECT_EQ(requested.back()["included_nas_identifiers"], *last->nasIdentifier);
}

INSTANTIATE_TEST_SUITE_P(Languages, ConnectEntriesE2E, ::testing::Values("en", "pl"));

}  // namespace
}  // namespace qox::app
