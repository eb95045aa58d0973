#include "account/vpn_account.h"
#include "engine/connect_attempt.h"
#include "engine_test_support.h"
#include "platform/log.h"
#include "sdk/sdk_errors.h"

namespace qox::engine::test {
namespace {

using VPNProtocol = core::PreservedPreferences::VPNProtocol;

class EngineConnectTest : public EngineFixture {
  protected:
    // Runs one request and returns its one outcome (fails the test on none or two).
    std::optional<Error> request(LastConnection record, bool refuseIfConnected = true,
                                 core::ConnectVia via = core::ConnectVia::Country) {
        auto count = std::make_shared<std::atomic<int>>(0);
        std::optional<std::optional<Error>> outcome;
        engine()->connect(countryProperties(), via, std::move(record), refuseIfConnected,
                          [&, count](const std::optional<Error>& error) {
                              ++*count;
                              std::lock_guard lock(waiter_.mutex());
                              outcome = error;
                              waiter_.notify();
                          });
        EXPECT_TRUE(waiter_.waitFor([&] { return outcome.has_value(); }));
        EXPECT_EQ(count->load(), 1);
        return outcome.value_or(Error{"test", -1, "no answer", {}});
    }
};

TEST_F(EngineConnectTest, RefusesInOrderAndLetsOtherAccountsThrough) {
    setUp();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string domain;  // empty: none of our refusals
        long code;
    };
    const Case cases[] = {
        {"network before expiry",
         [&] {
             reachability_->setStatus(platform::ReachabilityStatus::notReachable);
             user_->setStatus(core::User::Status::Expired);
         },
         "Network", -1000},
        {"expired", [&] { user_->setStatus(core::User::Status::Expired); }, "UserStatus", 701},
        {"disabled", [&] { user_->setStatus(core::User::Status::Disabled); }, "UserStatus", 533},
        {"password changed after status",
         [&] {
             user_->setStatus(core::User::Status::Unpaid);
             preferences_->setPasswordChanged(true);
         },
         "UserStatus", 999},
        {"no user name and no account", [&] { user_->setVpnUsername(std::nullopt); },
         "No Subscription", 998},
        {"unreadable account entries are no accounts",
         [&] {
             user_->setVpnUsername(std::nullopt);
             (void)stores_.defaults->set(preferences_->accountListKey(),
                                         json::array({json::object({{"username", "bob"}})}));
         },
         "No Subscription", 998},
        {"unpaid", [&] { user_->setStatus(core::User::Status::Unpaid); }, "", 0},
        {"inactive", [&] { user_->setStatus(core::User::Status::Inactive); }, "", 0},
        {"in-active", [&] { user_->setStatus(core::User::Status::In_active); }, "", 0},
        {"unknown status", [&] { (void)stores_.defaults->removeObject("UserPreferences.status"); },
         "", 0},
        {"an account without a user name",
         [&] {
             user_->setVpnUsername(std::nullopt);
             account::VPNAccount bob;
             bob.username = "bob";
             bob.status = "active";
             preferences_->setVpnAccounts(std::vector{bob});
         },
         "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reachability_->setStatus(platform::ReachabilityStatus::reachable);
        user_->setVpnUsername("alice");
        user_->setStatus(core::User::Status::Active);
        preferences_->setPasswordChanged(false);
        (void)stores_.defaults->removeObject(preferences_->accountListKey());
        c.arrange();
        appPreferences_->setOnGoingConnectionId("before");
        const auto error = request(countryRecord());
        if (!c.domain.empty()) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain, c.domain);
            EXPECT_EQ(error->code, c.code);
            // A refusal leaves the attempt's trace alone, and no request reached the SDK yet
            // (every refusal comes before the first case let through).
            EXPECT_EQ(appPreferences_->onGoingConnectionId(), "before");
            EXPECT_FALSE(runtime_->connectionRequested());
        } else {
            EXPECT_NE(appPreferences_->onGoingConnectionId(), "before");
            EXPECT_TRUE(runtime_->connectionRequested());
            if (error) {
                // Past our checks; only the SDK may still fail it (no credential set for bob).
                EXPECT_EQ(error->domain, sdk::kSdkErrorDomain);
            } else {
                ASSERT_TRUE(waitForState(EngineConnectionState::Connected));
                engine()->disconnect();
                ASSERT_TRUE(waiter_.waitFor([&] {
                    return engine()->vpnManager()->status() == sdk::vpn_status::kDisconnected;
                }));
                clearSeen();
            }
        }
    }
}

TEST_F(EngineConnectTest, BusyRefusalsTellTheSameServerFromAnother) {
    setUp();
    auto stored = countryRecord("Alpha");
    stored.server.ip = "10.0.0.1";
    ASSERT_FALSE(connectAndWait("", stored));
    struct Case {
        const char* name;
        std::optional<LastConnection> record;
        long code;
    };
    const Case cases[] = {
        {"same name", countryRecord("Alpha"), -1002},
        {"other name", countryRecord("Beta"), -1001},
        {"no record while one is stored", std::nullopt, -1001},
        {"dedicated IP with the stored ip",
         countryRecord("Gamma", ServerType::DedicatedIp, "10.0.0.1"), -1002},
        {"dedicated IP with another ip",
         countryRecord("Alpha", ServerType::DedicatedIp, "10.0.0.9"), -1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::optional<Error>> outcome;
        engine()->connect(countryProperties(), core::ConnectVia::Country, c.record, true,
                          [&](const std::optional<Error>& error) { outcome = error; });
        ASSERT_TRUE(outcome && *outcome);  // refusals answer at once
        EXPECT_EQ((*outcome)->domain, "Connection");
        EXPECT_EQ((*outcome)->code, c.code);
    }
    // Without the busy check the request goes on to the SDK.
    clock_->advance(std::chrono::seconds(1));
    EXPECT_FALSE(request(countryRecord("Beta"), false));
}

TEST_F(EngineConnectTest, SdkAnswersRollTheTraceBackAsTheyMean) {
    setUp();
    ASSERT_FALSE(connectAndWait("", countryRecord("Alpha")));
    const auto firstId = appPreferences_->onGoingConnectionId();
    ASSERT_TRUE(firstId);

    // The same target again: "already connected" is not a failure; the identifier returns, the
    // new record stays.
    clock_->advance(std::chrono::seconds(5));
    EXPECT_FALSE(request(countryRecord("Again"), false));
    EXPECT_EQ(appPreferences_->onGoingConnectionId(), firstId);
    EXPECT_EQ(appPreferences_->lastConnection<Server>()->server.name, "Again");

    // A declined request is a failure: the previous record returns, the new identifier stays.
    makeSdk(sdk::FaultPlan::fromJson(json{{"connect_error", 5300}}).value());
    setUp();
    clock_->advance(std::chrono::seconds(5));
    const auto error = request(countryRecord("Declined"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 5300);
    EXPECT_EQ(appPreferences_->lastConnection<Server>()->server.name, "Again");
    EXPECT_NE(appPreferences_->onGoingConnectionId(), firstId);
}

// A start the SDK refuses fails the connection as a failed dial does, so every screen following
// the state shows it; "already connected" and a cancel are no failures and post nothing.
TEST_F(EngineConnectTest, ARefusedStartFailsTheConnectionAsADialErrorDoes) {
    struct Case {
        long code;
        bool fails;
    };
    const Case cases[] = {{sdk::sdk_error::kTunnelFailed, true},
                          {5300, true},
                          {sdk::sdk_error::kAlreadyConnected, false},
                          {sdk::sdk_error::kCancelled, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        makeSdk(sdk::FaultPlan::fromJson(json{{"connect_error", c.code}}).value());
        setUp();
        clearSeen();
        request(countryRecord("Refused"));
        if (c.fails) {
            ASSERT_TRUE(waitForState(EngineConnectionState::UnableToConnect));
            const auto posts = seen(notification::kVPNStateNotification);
            ASSERT_TRUE(posts.back().info->error);
            EXPECT_EQ(posts.back().info->error->code, c.code);
            EXPECT_TRUE(waiter_.waitFor(
                [&] { return !tracker_->last(core::EventTracker::Event::appUtc).is_null(); }));
        } else {
            const auto posted = states();
            EXPECT_EQ(
                std::count(posted.begin(), posted.end(), EngineConnectionState::UnableToConnect),
                0);
        }
        tracker_->clear();
    }
}

TEST_F(EngineConnectTest, AnAttemptAnswersItsCallerExactlyOnce) {
    struct Case {
        const char* name;
        std::function<void(ConnectAttempt&)> answer;
        std::optional<long> code;  // of the caller's error; none: no error
        const char* storedRecord;
        const char* storedId;
    };
    const Case cases[] = {
        {"accepted, then an error",
         [](ConnectAttempt& a) {
             a.accepted();
             a.failed(Error{});
         },
         std::nullopt, "New", "new-id"},
        {"error without error",
         [](ConnectAttempt& a) {
             a.failed(std::nullopt);
             a.accepted();
         },
         Engine::kSdkGaveNoError, "Old", "new-id"},
        {"attempt in progress",
         [](ConnectAttempt& a) {
             a.failed(sdk::makeSdkError(sdk::sdk_error::kAttemptInProgress, "busy"));
         },
         std::nullopt, "New", "old-id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        appPreferences_->setOnGoingConnectionId("new-id");
        appPreferences_->setLastConnection<Server>(countryRecord("New"));
        std::vector<std::optional<Error>> answers;
        tracker_->clear();
        ConnectAttempt attempt(
            appPreferences_, tracker_, {"old-id", countryRecord("Old"), countryRecord("New")},
            json{{"k", "v"}}, [&](const std::optional<Error>& error) { answers.push_back(error); });
        c.answer(attempt);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0] ? std::optional<long>(answers[0]->code) : std::nullopt, c.code);
        EXPECT_EQ(appPreferences_->lastConnection<Server>()->server.name, c.storedRecord);
        EXPECT_EQ(appPreferences_->onGoingConnectionId(), c.storedId);
    }
}

TEST_F(EngineConnectTest, AMissingExtensionShowsTheNoticeAndCompletesWithItsOwnError) {
    class Notice : public ProtocolNoticePresenter {
      public:
        void showProtocolNotice(const std::string& title, const std::string& message,
                                const std::string&) override {
            shown.push_back(title + "|" + message);
        }
        std::vector<std::string> shown;
    };
    auto notice = std::make_shared<Notice>();
    setUp();
    preferences_->setSelectedProtocol(VPNProtocol::WireGuard);
    auto withNotice = services();
    withNotice.protocolNotice = notice;
    std::vector<std::optional<Error>> answers;
    Engine(withNotice)
        .connect(countryProperties(), core::ConnectVia::Country,
                 std::optional<LastConnection>(countryRecord()), true,
                 [&](const std::optional<Error>& error) { answers.push_back(error); });
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->domain, Engine::kErrorDomain);
    EXPECT_EQ(answers[0]->code, Engine::kProtocolNoticeShown);
    EXPECT_EQ(notice->shown.size(), 1u);
    EXPECT_FALSE(appPreferences_->onGoingConnectionId());

    // A dedicated IP skips the check and goes on.
    const auto error = request(countryRecord(), true, core::ConnectVia::DedicatedIp);
    EXPECT_FALSE(error) << error->localizedDescription;
}

TEST_F(EngineConnectTest, AnAcceptedRequestTimesTheConnectionAndAsksForTheBlockers) {
    // Shared with the sink: the SDK's threads may still be logging when the test ends.
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    auto captured = std::make_shared<Lines>();
    auto previous = platform::Log::setSink([captured](std::string_view line) {
        std::lock_guard lock(captured->mutex);
        captured->lines.emplace_back(line);
    });
    preferences_->setAllowTrackerBlocker(true);
    preferences_->setAllowAdBlocker(true);
    setUp();
    ASSERT_FALSE(connectAndWait());
    {
        std::lock_guard lock(tracking_->mutex);
        EXPECT_EQ(tracking_->timings, std::vector<std::string>{"app_ttc"});
    }
    const json connect = tracker_->last(Event::appConnect);
    EXPECT_EQ(connect.size(), 17u);
    EXPECT_EQ(connect["connect_via"], "Country");
    EXPECT_EQ(connect["is_filtered_server"], "false");
    EXPECT_EQ(connect["nas_identifier"], "None");
    EXPECT_EQ(connect["selected_protocol_name"], "IKEV");
    ASSERT_TRUE(waiter_.waitFor([&] {
        std::lock_guard lock(captured->mutex);
        return std::any_of(captured->lines.begin(), captured->lines.end(),
                           [](const std::string& line) {
                               return line.find("Blocking trackers and ads") != std::string::npos;
                           });
    }));
    platform::Log::setSink(previous);
}

TEST_F(EngineConnectTest, PreferencesFillTheProtocolsAndFilters) {
    using Filters = std::vector<sdk::ServerFilter>;
    struct Case {
        const char* name;
        bool automatic;
        bool fallback;
        core::SelectedInterface interface;
        bool personalise;
        Filters expectedFilters;
    };
    core::PersonalizedServerMap personalised{{"Ge", {{"nas-1", true}, {"nas-2", false}}}};
    appPreferences_->setExculdedIdentifiersForSwitchServer(std::vector<std::string>{"nas-9"});
    preferences_->setSelectedProtocol(VPNProtocol::UDP);
    preferences_->setPersonalizeServer(personalised);
    const Filters preset{{"preset", false}};
    const Case cases[] = {
        {"automatic", true, true, core::SelectedInterface::List, false, preset},
        {"fallback off", false, false, core::SelectedInterface::List, false, preset},
        {"switch server",
         false,
         true,
         core::SelectedInterface::SwitchServer,
         true,
         {{"nas-9", true}}},
        {"favourite, personalised",
         false,
         true,
         core::SelectedInterface::Favorite,
         true,
         {{"nas-1", false}, {"nas-2", true}}},
        {"recent, personalisation off", false, true, core::SelectedInterface::Recent, false,
         preset},
        {"list, personalised", false, true, core::SelectedInterface::List, true, preset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preferences_->setAutomaticProtocol(c.automatic);
        preferences_->setSelectedProtocol(VPNProtocol::UDP);
        preferences_->setConnectToFallback(c.fallback);
        preferences_->setEnablePersonaliseServer(c.personalise);
        auto record = countryRecord("Germany");
        record.selectedInterface = c.interface;
        sdk::Country country;
        country.code = "DE";
        auto properties = sdk::ConnectionProperties::forCountry(country);
        properties.serverFilters = preset;
        const auto filled = engine()->applyConnectionPreferences(properties, record);
        EXPECT_EQ(filled.useLastSuccessfulProtocol, c.automatic);
        if (c.automatic) {
            EXPECT_FALSE(filled.protocol);
            EXPECT_FALSE(filled.enableProtocolSwitch);
        } else {
            EXPECT_EQ(filled.protocol, sdk::ProtocolRecord("UDP"));
            EXPECT_EQ(filled.enableProtocolSwitch, c.fallback);
            EXPECT_EQ(filled.secondaryProtocol.has_value(), !c.fallback);
            EXPECT_EQ(filled.tertiaryProtocol.has_value(), !c.fallback);
        }
        EXPECT_EQ(filled.serverFilters, c.expectedFilters);
    }
    // Switch server with nothing stored: an empty list, not the preset.
    appPreferences_->setExculdedIdentifiersForSwitchServer(std::nullopt);
    auto record = countryRecord("Germany");
    record.selectedInterface = core::SelectedInterface::SwitchServer;
    auto properties = sdk::ConnectionProperties::forCountry({});
    properties.serverFilters = preset;
    EXPECT_TRUE(engine()->applyConnectionPreferences(properties, record).serverFilters.empty());
}

TEST_F(EngineConnectTest, DedicatedHostsOfTheChosenProtocolGoFirst) {
    setUp();
    preferences_->setSelectedProtocol(VPNProtocol::IKEv2);
    std::vector<catalogue::DedicatedIPHost> hosts = {{"one.example", "UDP", "", ""},
                                                     {"two.example", "IKEV", "", ""},
                                                     {"three.example", "IKEV", "", ""}};
    // The SDK dials the first host it knows; unknown hosts are dialled by name.
    std::optional<std::optional<Error>> outcome;
    engine()->connectDedicatedIP(hosts, countryRecord("Dedicated", ServerType::DedicatedIp), false,
                                 true, recordOutcome(outcome));
    ASSERT_TRUE(waiter_.waitFor([&] { return outcome.has_value(); }));
    ASSERT_FALSE(*outcome);
    ASSERT_TRUE(waitForState(EngineConnectionState::Connected));
    EXPECT_EQ(engine()->vpnManager()->currentConnectionDetails()->serverAddress, "three.example");

    // No hosts at all still reaches the SDK, which finds no server.
    outcome.reset();
    engine()->connectDedicatedIP({}, countryRecord("Dedicated", ServerType::DedicatedIp), false,
                                 false, recordOutcome(outcome));
    ASSERT_TRUE(waiter_.waitFor([&] { return outcome.has_value(); }));
    ASSERT_TRUE(*outcome);
    EXPECT_EQ((*outcome)->code, sdk::sdk_error::kNoServerForLocation);
}

}  // namespace
}  // namespace qox::engine::test
