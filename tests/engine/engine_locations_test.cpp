#include "engine_test_support.h"
#include "sdk/connection_manager.h"
#include "sdk/sdk_errors.h"

namespace qox::engine::test {
namespace {

class EngineLocationsTest : public EngineFixture {
  protected:
    Result<ConnectedInfo> connectedLocation() {
        std::optional<Result<ConnectedInfo>> answer;
        engine()->getConnectedLocation([&](Result<ConnectedInfo> result) {
            EXPECT_TRUE(platform::MainQueue::isCurrentThread());
            answer.emplace(std::move(result));
        });
        EXPECT_TRUE(mainQueue_->drainUntil([&] { return answer.has_value(); }));
        return answer.value_or(Result<ConnectedInfo>(Error{"test", -1, "no answer", {}}));
    }
};

TEST_F(EngineLocationsTest, TheConnectedLocationIsNamedAndRepairsTheRecord) {
    setUp();
    // Not connected: the SDK's error, on the main queue, with event 71.
    auto none = connectedLocation();
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().code, sdk::sdk_error::kNotConnected);
    EXPECT_FALSE(tracker_->last(Event::appFailGetConnectedLocation).is_null());

    ASSERT_FALSE(connectAndWait());
    const auto details = engine()->vpnManager()->currentConnectionDetails();
    ASSERT_TRUE(details && details->city);
    auto record = *appPreferences_->lastConnection<Server>();
    record.nasIdentifier = "nas-old";
    appPreferences_->setLastConnection<Server>(record);

    auto located = connectedLocation();
    ASSERT_TRUE(located.ok()) << located.error().localizedDescription;
    EXPECT_EQ(located.value().locationName,
              *details->city->name + ", " + *details->city->countryCode);
    EXPECT_EQ(located.value().isoCode, details->city->countryCode);
    EXPECT_EQ(located.value().ip, details->serverIp);
    const auto repaired = appPreferences_->lastConnection<Server>();
    EXPECT_EQ(repaired->server.name, details->countryName);
    EXPECT_EQ(repaired->nasIdentifier, details->nasId);
    EXPECT_EQ(tracker_->last(Event::appDetectIpMismatch)["connected_NAS"], "nas-old");

    // The account's dedicated IP is named by its address.
    user_->setDedicatedIPDetail<json>(
        json{{"ip", *details->serverIp}, {"iso", "ZZ"}, {"hosts", json::array()}});
    located = connectedLocation();
    ASSERT_TRUE(located.ok());
    EXPECT_EQ(located.value().locationName, details->serverIp);
    EXPECT_EQ(located.value().isoCode, "ZZ");

    // Shortcut targets are never rewritten.
    record.server.type = ServerType::Shortcut;
    appPreferences_->setLastConnection<Server>(record);
    ASSERT_TRUE(connectedLocation().ok());
    EXPECT_EQ(appPreferences_->lastConnection<Server>()->server.type, ServerType::Shortcut);
    EXPECT_EQ(appPreferences_->lastConnection<Server>()->nasIdentifier, "nas-old");

    const auto info = engine()->connectionInfo();
    EXPECT_EQ(info.state, EngineConnectionState::Connected);
    EXPECT_EQ(info.connectedTo, *details->city->name + ", " + *details->city->countryCode);
    EXPECT_EQ(info.dialedProtocol, "IKEV");
    EXPECT_EQ(info.selectedProtocol, "IKEV");
}

TEST_F(EngineLocationsTest, DamagedOrMissingInputCostsNothing) {
    // A stored last connection that does not decode reads as none.
    (void)stores_.defaults->set("AppPreference.lastConnection", std::string("{not json"));
    setUp();
    listener()->didConnect(sdk::ConnectionDetails{});
    const auto record = appPreferences_->lastConnection<Server>();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->connectVia, core::ConnectVia::Country);
    EXPECT_EQ(record->server.id, "");

    // Personalised-server data of the wrong shape leaves the filters alone.
    (void)stores_.defaults->set(preferences_->key("personalizeServer"), std::string("garbage"));
    preferences_->setEnablePersonaliseServer(true);
    auto favourite = countryRecord();
    favourite.selectedInterface = core::SelectedInterface::Favorite;
    EXPECT_TRUE(
        engine()
            ->applyConnectionPreferences(sdk::ConnectionProperties::forCountry({}), favourite)
            .serverFilters.empty());

    // No dedicated server stored: no ping and no completion.
    bool pinged = false;
    engine()->pingDedicatedIP([&](const std::optional<Error>&) { pinged = true; });
    EXPECT_FALSE(pinged);

    // An invalid SDK key: the set-up says so, and connecting fails with the SDK's error.
    auto services = this->services();
    services.settings.secretKey = "not-a-key";
    Engine::initializeSDK(services);
    std::optional<std::optional<Error>> outcome;
    Engine(services).connect(countryProperties(), core::ConnectVia::Country,
                             std::optional<LastConnection>(countryRecord()), true,
                             recordOutcome(outcome));
    ASSERT_TRUE(waiter_.waitFor([&] { return outcome.has_value(); }));
    ASSERT_TRUE(*outcome);
    EXPECT_EQ((*outcome)->code, sdk::sdk_error::kNotConfigured);
}

// The engine's newest recommendation and a ping pass that measured the one before it write
// the same record. With the catalogue busy, whichever order the two arrive in, the newest
// recommendation is the one stored and announced last.
TEST_F(EngineLocationsTest, ANewerRecommendationIsNeverUndoneByAPassOfTheOlderOne) {
    using namespace std::chrono_literals;
    setUp();
    auto worker = std::make_shared<platform::SerialQueue>("engine.test.catalogue");
    auto catalogue = std::make_shared<catalogue::EngineDataFetcher>(favorites_, tracker_, nullptr,
                                                                    stores_.bundle, clock_, worker);
    auto services = this->services();
    services.engineDataFetcher = catalogue;
    auto engine = std::make_shared<Engine>(services);
    auto manager = engine->vpnManager();
    ASSERT_TRUE(manager);
    // Answered on the SDK's queue after everything asked before it.
    auto sdkIdle = [&manager] {
        auto idle = std::make_shared<std::promise<void>>();
        manager->countries([idle](const auto&) { idle->set_value(); },
                           [idle](const auto&) { idle->set_value(); });
        return idle->get_future().wait_for(5s) == std::future_status::ready;
    };
    ASSERT_TRUE(sdkIdle());  // the inventory is loaded

    const Server older("999001", "Berlin", ServerType::City, "DE");
    auto measureOlder = [&] {
        sdk::City measured;
        measured.id = 999001;
        measured.latency = 40;
        catalogue->latencyResults().applyOptimizedCities(
            std::vector{measured}, {std::make_shared<Server>(older)},
            appPreferences_->recommendedServer<Server>(), nullptr);
    };
    for (const bool passFirst : {true, false}) {
        SCOPED_TRACE(passFirst ? "measured before the engine's answer" : "measured after it");
        appPreferences_->setRecommendedServer(std::optional(older));
        clearSeen();
        std::promise<void> gate;
        worker->async([held = gate.get_future().share()] { held.wait(); });
        if (passFirst) measureOlder();
        engine->refreshRecommendedLocation();
        ASSERT_TRUE(sdkIdle());
        if (!passFirst) measureOlder();
        gate.set_value();
        ASSERT_TRUE(worker->drain(5s));

        const auto stored = appPreferences_->recommendedServer<Server>();
        ASSERT_TRUE(stored);
        EXPECT_NE(stored->id, older.id);
        const auto announced = seen(notification::kEngineRecommendedServerUpdated);
        ASSERT_FALSE(announced.empty());
        EXPECT_EQ(std::any_cast<Server>(announced.back().object).id, stored->id);
    }
}

}  // namespace
}  // namespace qox::engine::test
