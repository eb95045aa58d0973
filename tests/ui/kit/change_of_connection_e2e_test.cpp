// A change of connection end to end: connected to one country of the stand-in provider's
// inventory, the user asks for another from a list, accepts the alert with a click, and the SDK
// ends up connected to the new country.
#include "catalogue/connection_request.h"
#include "catalogue_test_support.h"
#include "engine/engine.h"
#include "engine/engine_records.h"
#include "engine/engine_runtime.h"
#include "platform/clock.h"
#include "platform/qt/qt_timer_scheduler.h"
#include "provider/inventory_generator.h"
#include "sdk/inventory.h"
#include "sdk/sdk_backend.h"
#include "typed_children.h"
#include "ui/kit/alert_dialog.h"
#include "ui/kit/kit_connection_alerts.h"
#include "ui/kit/widget_alert_presenter.h"
#include "ui/kit/window_registry.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>

namespace qox::kit {
namespace {

// An upper bound in milliseconds: each wait ends as soon as its condition holds, so the full time
// is spent only on failure.
constexpr int kWaitMs = 15000;

TEST(ChangeOfConnectionEndToEndTest, AcceptingTheAlertMovesTheTunnelToTheNewCountry) {
    // The engine posts from the SDK's thread; its center outlives everything else here.
    platform::NotificationCenter center;
    // Atomic because the observer below may run on the SDK's thread while the test reads the
    // count. It is declared before the observer's handle, so it is destroyed after it.
    std::atomic<int> disconnects{0};
    auto disconnected = center.addScopedObserver(
        engine::notification::kVPNStateNotification,
        [&disconnects](const platform::Notification& note) {
            // The pointer form of the cast gives null for any other payload, which is then skipped
            // instead of throwing.
            const auto* info = std::any_cast<engine::ConnectionInfo>(&note.object);
            if (info && info->state == engine::EngineConnectionState::Disconnected) ++disconnects;
        });
    catalogue::test::CatalogueFixture f;
    auto& stores = f.stores;
    (void)stores.defaults->set("UserPreferences.loggedIn", true);
    auto user = stores.user();
    ASSERT_TRUE(user->setVpnPassword("secret").ok());
    user->setStatus(core::User::Status::Active);
    // With the automatic choice off, both connections use the one protocol set here.
    f.preferences->setAutomaticProtocol(false);
    f.preferences->setSelectedProtocol(core::PreservedPreferences::VPNProtocol::IKEv2);

    const std::string inventoryPath = stores.folder + "/inventory.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the next one opens it for reading.
    std::ofstream(inventoryPath) << provider::generateInventory({3, 6, 2, 0}, 7).dump();
    const auto inventory =
        sdk::Inventory::fromJson(nlohmann::json::parse(std::ifstream(inventoryPath)));
    ASSERT_TRUE(inventory.ok());
    std::vector<sdk::Country> countries;
    for (const auto& country : inventory.value().countries()) {
        if (!country.isVirtual) countries.push_back(country);
    }
    // Guards the two fixed indexes below, since skipping virtual countries may shorten the list.
    ASSERT_GE(countries.size(), 2u);
    const sdk::Country from = countries[0];
    const sdk::Country to = countries[1];

    sdk::SdkEnvironment environment;
    // The backend gets the same file the countries were parsed from, so the test asks for places
    // that are in its inventory.
    environment.backend = std::make_shared<sdk::FileSdkBackend>(inventoryPath, sdk::FaultPlan{});
    environment.timings = sdk::SdkTimings::immediate();
    auto vpnSdk = std::make_shared<sdk::VpnSdk>(environment);

    // These timers run on the Qt event loop, so they advance only while it runs, as it does inside
    // the qWaitFor calls below.
    auto timers = std::make_shared<platform::QtTimerScheduler>(qApp);
    auto clock = std::make_shared<platform::SystemClock>();
    auto fetcher = std::make_shared<catalogue::EngineDataFetcher>(
        std::make_shared<catalogue::FavoritesStore>(f.preferences, f.appPreferences, f.tracker,
                                                    f.lock, stores.center),
        f.tracker, nullptr, stores.bundle, clock);
    fetcher->cacheCountries(countries);
    auto appManager = std::make_shared<api::AppManager>(
        stores.defaults, std::make_shared<platform::MemoryKeychain>("AppManager"));

    engine::Engine::Services services;
    services.sdk = vpnSdk;
    services.runtime = std::make_shared<engine::EngineRuntime>();
    // The engine, the alert context and the request all share this one fetcher, and with it the
    // countries cached above.
    services.engineDataFetcher = fetcher;
    services.user = user;
    services.appPreference = f.appPreferences;
    services.eventTracker = f.tracker;
    services.preservedPreferences = f.preferences;
    services.appManager = appManager;
    services.coreData = std::make_shared<core::CoreDataService>(
        core::CoreDataService::Options{stores.folder + "/QoxVPN.sqlite", {}, {}});
    services.clock = clock;
    services.timers = timers;
    services.settings = {std::string(40, 'a'), "com.qox.vpn.tunnel", "com.qox.vpn.wireguard",
                         "group.com.qox.vpn"};
    services.center = center;
    engine::Engine::initializeSDK(services);
    auto engine = std::make_shared<engine::Engine>(services);
    // Fetched after initializeSDK and from the same SDK object the engine was given, so the test
    // watches the very tunnel that the engine drives.
    auto manager = vpnSdk->sharedManager();
    ASSERT_TRUE(manager);

    // The country must have a code, which is read here unchecked; a missing name falls back to
    // that code.
    auto countryServer = [](const sdk::Country& country) {
        return catalogue::Server(*country.code, country.name.value_or(*country.code),
                                 catalogue::ServerType::Country, *country.code);
    };
    // Two levels tell three outcomes apart: outer empty means the completion has not run, inner
    // empty means it ran without an error, and a filled inner value is the error.
    std::optional<std::optional<Error>> first;
    fetcher->connectCountry(countryServer(from), engine,
                            catalogue::ConnectionRequest::lastConnection(countryServer(from), false,
                                                                         core::ConnectVia::Country),
                            true, [&first](const std::optional<Error>& error) { first = error; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->status() == 3; }, kWaitMs));
    ASSERT_TRUE(first.has_value() && !first->has_value());

    QWidget window;
    window.resize(760, 500);
    WindowRegistry windows;
    // The presenter is given this registry, and the search for the dialog below looks among this
    // window's children, so the window is registered and shown before the request is sent.
    windows.add(&window);
    window.show();
    AlertContext context;
    context.presenter = std::make_shared<WidgetAlertPresenter>(
        windows, std::make_shared<core::Localizer>(stores.bundle));
    context.eventTracker = f.tracker;
    context.user = user;
    context.preservedPreferences = f.preferences;
    context.appPreferences = f.appPreferences;
    context.appManager = appManager;
    context.timers = timers;
    context.center = &center;
    // Wraps the same SDK object as the engine, so what the alert does acts on the tunnel that is
    // already up.
    context.vpn = std::make_shared<SdkVpnControls>(vpnSdk);
    context.catalogue = fetcher;
    context.engine = engine;

    // The context is complete by this point, as the alerts object is built from it here.
    catalogue::ConnectionRequest request(
        {fetcher, engine, f.preferences, std::make_shared<KitConnectionAlerts>(context), &center});
    // This has to return while the alert is still open, because the click that answers it comes
    // from this same thread further down.
    request.send(countryServer(to), false, {}, nullptr);

    AlertDialog* alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (alert = qox::testing::childOfType<AlertDialog>(window)) != nullptr; },
        kWaitMs));
    // Compares the text's key, not the words shown, so a new translation does not break the test.
    EXPECT_EQ(alert->spec().message.value, "coc.alert.title");
    QTest::mouseClick(alert->button(0), Qt::LeftButton);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The status alone would not do: it was already 3 for the first country, so the wait
            // also needs details that name the new one. The details are tested before use, as
            // there may be none between the two tunnels.
            const auto details = manager->currentConnectionDetails();
            return manager->status() == 3 && details && details->countryName == to.name;
        },
        kWaitMs));
    // Read before the manual disconnect below, which raises the count to 2.
    EXPECT_EQ(disconnects.load(), 1);  // the old tunnel went first

    // Quiet the SDK before the stores go: the last disconnect is announced, then no delegate.
    manager->disconnect();
    EXPECT_TRUE(QTest::qWaitFor([&] { return disconnects.load() == 2; }, kWaitMs));
    // That manual disconnect asked the SDK's queue for a recommended location, whose answer posts
    // into this scope's center; a request queued behind it answers after it, so once this one
    // has, nothing posts into the center as it goes.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    // Both the answer and the error set the flag, so a failed request ends the wait too. The flag
    // is shared with the callbacks, so one that comes after the wait has timed out still writes to
    // live memory.
    manager->recommendedLocation(
        [drained](const std::optional<sdk::Location>&) { *drained = true; },
        [drained](const Error&) { *drained = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return drained->load(); }, kWaitMs));
    manager->setDelegate({});
}

}  // namespace
}  // namespace qox::kit
