// Drives the engine for the kill-switch test, as the application would: a signed copy of this
// program is the helper's client. Reads commands from stdin ("connect", "disconnect", "quit")
// and prints one line per state announced ("state <raw> <1 when it carries an error>").
//
//   kill_switch_driver SOCKET INVENTORY STATE_DIR PLAN_JSON KILL_SWITCH(0|1) AUTO_RECONNECT(0|1)
#include "../support/null_tracking.h"
#include "catalogue/favorites_store.h"
#include "core/core_data_service.h"
#include "engine/engine.h"
#include "platform/fake_timer_scheduler.h"
#include "platform/fakes.h"
#include "platform/manual_main_queue.h"
#include "platform/memory_keychain.h"
#include "sdk/vpn_sdk.h"
#include "sdk/xpc_helper_connection.h"

#include <poll.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

using namespace qox;

namespace {

std::mutex outputMutex;
void say(const std::string& line) {
    std::lock_guard lock(outputMutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s SOCKET INVENTORY STATE_DIR PLAN KILL_SWITCH RECONNECT\n",
                     argv[0]);
        return 2;
    }
    const std::string socket = argv[1], inventory = argv[2], dir = argv[3];
    auto plan = sdk::FaultPlan::fromJson(nlohmann::json::parse(argv[4]));
    if (!plan) return 2;

    auto mainQueue = std::make_shared<platform::ManualMainQueue>();
    platform::MainQueue::setBackend(mainQueue);
    platform::FakeClock timerClock;
    auto timers = std::make_shared<platform::FakeTimerScheduler>(timerClock);

    std::ofstream(dir + "/Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>Release Code</key><string>PRODUCTION</string>
<key>Application Bundle identifier</key><string>com.qox.vpn.test</string>
</dict></plist>)";
    auto bundle = std::make_shared<platform::Bundle>(dir, dir);
    auto defaults = std::make_shared<platform::UserDefaults>(dir + "/defaults.json");
    platform::NotificationCenter center;
    auto user = std::make_shared<core::User>(
        defaults, std::make_shared<platform::MemoryKeychain>(core::User::kKeychainPrefix), center,
        bundle);
    auto appPreferences = std::make_shared<core::AppPreferences>(
        defaults, std::make_shared<platform::MemoryKeychain>(core::AppPreferences::kKeychainPrefix),
        center, bundle);
    auto preferences = std::make_shared<core::PreservedPreferences>(defaults, user, center);
    (void)defaults->set("UserPreferences.vpnUsername", std::string("alice"));
    user->setLoggedIn(true);
    (void)user->setVpnPassword("secret");
    preferences->setAutomaticProtocol(false);
    preferences->setSelectedProtocol(core::PreservedPreferences::VPNProtocol::IKEv2);
    preferences->setEnableIKS(std::string(argv[5]) == "1");
    preferences->setAutoReconnectOnConnectionDrop(std::string(argv[6]) == "1");
    auto clock = std::make_shared<platform::SystemClock>();
    auto tracker = std::make_shared<core::EventTracker>(
        std::make_shared<test_support::NullTracking>(), defaults, "PRODUCTION", "GroupA", clock);

    sdk::SdkEnvironment environment;
    environment.backend = std::make_shared<sdk::FileSdkBackend>(inventory, plan.value());
    environment.timings = sdk::SdkTimings::immediate();
    environment.timings.trafficInterval = std::chrono::milliseconds(200);
    environment.helper = std::make_shared<sdk::XpcHelperConnection>(socket);

    engine::Engine::Services services;
    services.sdk = std::make_shared<sdk::VpnSdk>(environment);
    services.runtime = std::make_shared<engine::EngineRuntime>();
    services.engineDataFetcher = std::make_shared<catalogue::EngineDataFetcher>(
        std::make_shared<catalogue::FavoritesStore>(
            preferences, appPreferences, tracker, std::make_shared<std::recursive_mutex>(), center),
        tracker, nullptr, bundle, clock);
    services.user = user;
    services.appPreference = appPreferences;
    services.eventTracker = tracker;
    services.preservedPreferences = preferences;
    services.coreData = std::make_shared<core::CoreDataService>(
        core::CoreDataService::Options{dir + "/QoxVPN.sqlite", {}, {}});
    services.clock = clock;
    services.timers = timers;
    services.settings = {std::string(40, 'a'), "com.qox.vpn.openvpn-tunnel",
                         "com.qox.vpn.wireguard-tunnel", "group.com.qox.vpn"};
    services.center = center;

    auto observer = center.addScopedObserver(
        engine::notification::kVPNStateNotification, [](const platform::Notification& note) {
            if (const auto* info = std::any_cast<engine::ConnectionInfo>(&note.object)) {
                say("state " + std::to_string(static_cast<int>(info->state)) + " " +
                    (info->error ? "1" : "0"));
            }
        });
    engine::Engine::initializeSDK(services);
    auto engine = std::make_shared<engine::Engine>(services);
    say("ready");

    std::string buffer;
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 10) > 0) {
            char chunk[256];
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(got));
            std::size_t end;
            while ((end = buffer.find('\n')) != std::string::npos) {
                const std::string command = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                if (command == "connect") {
                    catalogue::LastConnection record;
                    record.server =
                        catalogue::Server("QX", "Testland", catalogue::ServerType::Country, "QX");
                    sdk::Country country;
                    country.code = "QX";
                    engine->connect(
                        engine->applyConnectionPreferences(
                            sdk::ConnectionProperties::forCountry(country), record),
                        core::ConnectVia::Country, record, true,
                        [](const std::optional<Error>& error) {
                            say(error ? "refused " + error->localizedDescription : "accepted");
                        });
                } else if (command == "disconnect") {
                    engine->disconnect();
                } else if (command == "quit") {
                    return 0;
                }
            }
        }
        // The main thread's work and the timers, in real time.
        mainQueue->drain();
        const auto now = std::chrono::steady_clock::now();
        timers->advance(now - last);
        last = now;
    }
    return 0;
}
