// Whole connection flows: the engine over the real SDK stand-in, which takes its inventory and
// a session per dial from the in-process stand-in provider over HTTP; dials are spoiled through
// the provider's control endpoints.
#include "catalogue/sdk_inventory_source.h"
#include "engine_test_support.h"
#include "provider/inventory_routes.h"
#include "provider/provider_server.h"
#include "provider_key.h"
#include "sdk/sdk_errors.h"
#include "sdk_test_support.h"

#include <httplib.h>

namespace qox::engine::test {
namespace {

using State = EngineConnectionState;
using VPNProtocol = core::PreservedPreferences::VPNProtocol;

// Puts a running provider behind the engine of EngineFixture. The SDK's transport and client_
// reach the same server, so a fault posted through client_ meets the next dial the engine makes.
// The waiter, stores and preferences used here are inherited.
class EngineE2ETest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        provider::ProviderOptions options;
        options.stateDir = stores_.folder + "/provider";
        options.rsaKeyFile = qox::testing::sharedProviderKeyFile();
        options.tls = false;
        server_ = std::make_unique<provider::ProviderServer>(options);
        // One inventory goes both to the file at inventoryPath_ and to the server's routes, so the
        // two agree. The temporary stream closes at the end of its statement, which leaves the
        // file complete before the next step.
        const auto inventory = provider::generateInventory({4, 8, 2, 0}, 5);
        std::ofstream(inventoryPath_) << inventory.dump();
        provider::registerInventoryRoutes(*server_,
                                          std::make_shared<provider::InventoryService>(inventory));
        ASSERT_TRUE(server_->start().ok());
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        idClock_ = std::make_shared<platform::SystemClock>();
        useApproval({});
    }
    // The server stops last, so the provider still answers while the base tears down its side.
    void TearDown() override {
        EngineFixture::TearDown();
        server_->stop();
    }

    // Builds a new SDK with the given approval behaviour, sets up over it, then clears what was
    // recorded so far. SetUp calls it once; tests that loop over cases call it again so that one
    // case's states do not run into the next. The server has to be running, because its base URL
    // is read here.
    void useApproval(sdk::ExtensionApproval approval) {
        makeSdk(std::make_shared<sdk::ProviderSdkBackend>(
                    std::make_shared<sdk::testing::HttplibTransport>(),
                    server_->baseUrl() + "/sdk/inventory"),
                approval);
        setUp();
        clearSeen();
    }

    void control(const std::string& path, const json& body) {
        auto result = client_->Post("/__control/sdk/" + path, body.dump(), "application/json");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << result->body;
    }
    // With times at 1 the plan is spent on a single dial. That is why, in the drop test, the first
    // connection drops and the automatic reconnect stays up.
    void spoilNextDial(const json& plan) { control("faults", {{"plan", plan}, {"times", 1}}); }

    // Asks the engine for the inventory's country; `outcome` gets the completion's answer.
    void connectCountry(std::optional<std::optional<Error>>& outcome) {
        engine()->connect(countryProperties(), core::ConnectVia::Country, countryRecord(), true,
                          [this, &outcome](const std::optional<Error>& e) {
                              // The outer optional says whether an answer has come, the inner one
                              // holds its error, so an engaged outcome with an empty inside means
                              // success. It is written under the waiter's mutex because the
                              // completion may run on another thread, and it is captured by
                              // reference, so the caller's variable must live until then.
                              std::lock_guard lock(waiter_.mutex());
                              outcome = e;
                              waiter_.notify();
                          });
    }

    // A country row of the location list, connected through the catalogue as the list models do.
    std::optional<Error> connectFromList() {
        auto fetcher = std::make_shared<catalogue::EngineDataFetcher>(
            favorites_, tracker_,
            std::make_shared<catalogue::SdkInventorySource>(engine()->vpnManager()), stores_.bundle,
            clock_);
        const std::string code = firstCountryCode();
        Server row(code, "Row " + code, ServerType::Country, code);
        auto record = countryRecord();
        record.server = row;
        std::optional<std::optional<Error>> outcome;
        fetcher->connectCountry(row, engine(), record, true, [&](const std::optional<Error>& e) {
            std::lock_guard lock(waiter_.mutex());
            outcome = e;
            waiter_.notify();
        });
        EXPECT_TRUE(waiter_.waitFor([&] { return outcome.has_value(); }));
        // If no answer came in time, a made-up error is returned, so that a caller's ASSERT_FALSE
        // cannot take silence for success.
        return outcome.value_or(Error{"test", -1, "no answer", {}});
    }

    // The states after the last Connecting, in order.
    std::vector<State> settled() {
        // Every Connecting is dropped and all other states are kept, including those before a
        // later attempt: Connecting, Connected, Disconnected, Connecting, Connected gives
        // Connected, Disconnected, Connected.
        auto all = states();
        std::vector<State> out;
        for (auto state : all) {
            if (state != State::Connecting) out.push_back(state);
        }
        return out;
    }

    std::unique_ptr<provider::ProviderServer> server_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(EngineE2ETest, AListRowConnectsAndIsRemembered) {
    ASSERT_FALSE(connectFromList());
    ASSERT_TRUE(waitForState(State::Connected));
    EXPECT_EQ(states().front(), State::Connecting);
    const auto tags = tracker_->tags();
    const auto ttc = std::find(tags.begin(), tags.end(), Event::appTtc);
    ASSERT_NE(ttc, tags.end());
    EXPECT_EQ(*(ttc + 1), Event::appConnected);
    ASSERT_TRUE(waiter_.waitUnlocked([&] { return !favorites_->recents().empty(); }));
    EXPECT_EQ(favorites_->recents()[0].id, firstCountryCode());
    const auto record = appPreferences_->lastConnection<Server>();
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->nasIdentifier && !record->nasIdentifier->empty());
    EXPECT_TRUE(waiter_.waitFor([&] { return !seen(notification::kFetchIP).empty(); }));
    const auto info = engine()->connectionInfo();
    EXPECT_EQ(info.state, State::Connected);
    EXPECT_EQ(info.connectionId, appPreferences_->onGoingConnectionId());

    // The user disconnects.
    appManager_->lastVPNStateConnected = true;
    // The flag was set by hand just before, and it is checked before any waiting, so disconnect()
    // itself must clear it by the time it returns.
    engine()->disconnect();
    EXPECT_FALSE(appManager_->lastVPNStateConnected);
    ASSERT_TRUE(waitForState(State::Disconnected));
    EXPECT_TRUE(seen(notification::kVPNStateNotification).back().info->manualDisconnection);
}

TEST_F(EngineE2ETest, ADropReconnectsWithANewAttempt) {
    spoilNextDial({{"drop_after_ms", 20}, {"disconnection_type", 0}});
    ASSERT_FALSE(connectAndWait());
    const auto firstId = appPreferences_->onGoingConnectionId();
    // The 2 asks for the second Connected; the first was already recorded by connectAndWait.
    ASSERT_TRUE(waitForState(State::Connected, 2));
    EXPECT_EQ(settled(),
              (std::vector<State>{State::Connected, State::Disconnected, State::Connected}));
    EXPECT_NE(appPreferences_->onGoingConnectionId(), firstId);
    EXPECT_EQ(appPreferences_->lastConnection<Server>()->connectionInitiatedBy,
              core::ConnectionInitiatedBy::AutoReconnect);
}

TEST_F(EngineE2ETest, ADropWithoutReconnectKeepsTheKillSwitchAndSaysSo) {
    preferences_->setEnableIKS(true);
    preferences_->setAutoReconnectOnConnectionDrop(false);
    spoilNextDial({{"drop_after_ms", 20}, {"disconnection_type", 0}});
    ASSERT_FALSE(connectAndWait());
    ASSERT_TRUE(waitForState(State::UnableToConnect));
    EXPECT_EQ(settled(),
              (std::vector<State>{State::Connected, State::Disconnected, State::UnableToConnect}));
    EXPECT_FALSE(seen(notification::kVPNStateNotification).back().info->error);
    EXPECT_EQ(tracker_->last(Event::appBlockInternetIks)["reason"], "Internet issue");
    // The helper's recorded calls show whether the block was lifted. They are read after the final
    // state, so a release on the way through Disconnected would be counted too.
    const auto calls = helper_->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "disableFirewall"), 0);
}

TEST_F(EngineE2ETest, SpoiledDialsEndInTheirStates) {
    struct Case {
        const char* name;
        json plan;
        std::vector<State> states;
        std::optional<long> reportedCode;  // "engine_inner_exception_code" of the last app_utc
    };
    // The states leave out Connecting, as settled() does. In the second case 2 redials give two
    // Redialing states before Connected, and 5201 is still reported although the connection
    // succeeds in the end.
    const Case cases[] = {
        {"dial error", {{"dial_error", 5200}}, {State::UnableToConnect}, 5200},
        {"redials, then connected",
         {{"redials", 2}, {"redial_error", 5201}},
         {State::Redialing, State::Redialing, State::Connected},
         5201},
        {"no internet",
         {{"no_internet", true}},
         {State::Connected, State::UnableToBrowse},
         std::nullopt},
        {"rejected credential",
         {{"reject_credentials", true}},
         {State::UnableToConnect},
         sdk::sdk_error::kAuthenticationFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useApproval({});
        // Without this, an app_utc event from an earlier case could satisfy the wait below and its
        // code would be compared instead.
        tracker_->clear();
        spoilNextDial(c.plan);
        std::optional<std::optional<Error>> outcome;
        connectCountry(outcome);
        ASSERT_TRUE(waiter_.waitFor([&] { return outcome.has_value(); }));
        EXPECT_FALSE(*outcome);  // the SDK took the request; the trouble comes later
        ASSERT_TRUE(waitForState(c.states.back()));
        ASSERT_TRUE(waiter_.waitFor([&] { return settled().size() >= c.states.size(); }));
        EXPECT_EQ(settled(), c.states);
        if (c.reportedCode) {
            ASSERT_TRUE(waiter_.waitFor([&] { return !tracker_->last(Event::appUtc).is_null(); }));
            EXPECT_EQ(tracker_->last(Event::appUtc)["engine_inner_exception_code"],
                      *c.reportedCode);
        }
    }
}

TEST_F(EngineE2ETest, BusyAnswersChangeNothingAndALostSetUpIsRepaired) {
    spoilNextDial({{"connect_error", 5043}});
    // A known marker makes an untouched id visible: a busy answer must neither replace it nor lead
    // to any state other than Connecting, and the completion still reports no error.
    appPreferences_->setOnGoingConnectionId("before");
    std::optional<std::optional<Error>> outcome;
    connectCountry(outcome);
    ASSERT_TRUE(waiter_.waitFor([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(appPreferences_->onGoingConnectionId(), "before");
    EXPECT_TRUE(settled().empty());

    const auto listenerBefore = listener();
    spoilNextDial({{"dial_error", sdk::sdk_error::kSessionLost}});
    outcome.reset();
    connectCountry(outcome);
    ASSERT_TRUE(waitForState(State::UnableToConnect));
    // Compared without a further wait, so the new listener has to be in place by the time
    // UnableToConnect is seen.
    EXPECT_NE(listener(), listenerBefore);
    // The new set-up answers the next dial.
    clearSeen();
    ASSERT_FALSE(connectAndWait());
}

TEST_F(EngineE2ETest, ExtensionRequestsEndInTheirStatuses) {
    struct Case {
        const char* name;
        sdk::ExtensionApproval approval;
        std::vector<std::int64_t> statuses;  // the stored OpenVPN status after each report
        std::int64_t errorCode;
    };
    using Mode = sdk::ExtensionApproval::Mode;
    // The order matters. The first case stores error code 8, and the other two expect to find that
    // same 8, since the loop resets only the status and the preferences are shared by all cases.
    // Run first, the reboot case would have no earlier failure to keep.
    const Case cases[] = {
        {"fail", {Mode::Fail, 8}, {4}, 8},
        {"reboot", {Mode::RebootRequired, 1}, {2}, 8},  // a failure's code is kept
        {"ask, then approve", {Mode::AskThenApprove, 1}, {3, 1}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        appPreferences_->setOpenVPNSystemExtensionStatus(0);
        useApproval(c.approval);
        // Shared with the observer: a post on the SDK's thread may outlive this iteration.
        auto statuses = std::make_shared<std::vector<std::int64_t>>();
        // Registered before activate() so that no report is missed. The status is read as each
        // notification arrives, which is how asking and then approving yields 3 followed by 1.
        auto observer = center_.addScopedObserver(
            notification::kExtensionStatusChanged,
            [this, statuses](const platform::Notification& note) {
                if (note.object.has_value()) {
                    std::lock_guard lock(waiter_.mutex());
                    statuses->push_back(appPreferences_->openVPNSystemExtensionStatus());
                    waiter_.notify();
                }
            });
        sdk_->systemExtensionManager().activate(kOpenVpnId);
        // Both conditions are awaited because the error code need not be stored yet when the last
        // status is reported.
        ASSERT_TRUE(waiter_.waitFor([&] {
            return statuses->size() >= c.statuses.size() &&
                   appPreferences_->openVPNSystemExtensionErrorCode() == c.errorCode;
        }));
        EXPECT_EQ(*statuses, c.statuses);
        EXPECT_EQ(appPreferences_->openVPNSystemExtensionErrorCode(), c.errorCode);
    }
    // Installed now: a TCP connection goes ahead instead of showing the notice.
    preferences_->setSelectedProtocol(VPNProtocol::TCP);
    // Relies on the approving case being last, which leaves the stored status at 1; ending on
    // another case would leave 2 or 4.
    ASSERT_FALSE(connectAndWait());
    EXPECT_EQ(engine()->vpnManager()->currentConnectionDetails()->protocol->sdkName(), "TCP");
}

}  // namespace
}  // namespace qox::engine::test
