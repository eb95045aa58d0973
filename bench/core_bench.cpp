// What the stores add on top of the defaults writes they make: a preferences reset and a
// sign-out on a realistic store, each against the same writes issued straight to the store.
// Every write reaches the disk (fsync), so the raw writes set the floor.

#include "core/app_preferences.h"
#include "core/preserved_preferences.h"
#include "core/user.h"
#include "platform/manual_main_queue.h"
#include "platform/memory_keychain.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;
using qox::core::AppPreferences;
using qox::core::PreservedPreferences;
using qox::core::User;
using qox::platform::MemoryKeychain;
using qox::platform::NotificationCenter;
using qox::platform::UserDefaults;

// The record type given to the stores' templates. The two friend functions are found by
// argument-dependent lookup, which is how the JSON library converts it in both directions.
struct Server {
    std::string id;
    std::string name;
    std::string host;
    bool favorite = false;
    friend void to_json(json& value, const Server& s) {
        value = {{"id", s.id}, {"name", s.name}, {"host", s.host}, {"favorite", s.favorite}};
    }
    // at() throws when a key is absent, so a stored record must hold all four fields that to_json
    // writes.
    friend void from_json(const json& value, Server& s) {
        s.id = value.at("id").get<std::string>();
        s.name = value.at("name").get<std::string>();
        s.host = value.at("host").get<std::string>();
        s.favorite = value.at("favorite").get<bool>();
    }
};

// The account that signIn leaves current. The raw reset builds its key names from it, so the two
// must agree or the raw removals would miss the settings.
const char* const kAccount = "vpnuser01";
// Makes predictable records: servers(10) gives c0 to c9, with c0, c3, c6 and c9 as favourites.
// Zero or a negative count gives an empty list.
std::vector<Server> servers(int count) {
    std::vector<Server> list;
    for (int i = 0; i < count; ++i) {
        list.push_back({"c" + std::to_string(i), "Country " + std::to_string(i),
                        "host" + std::to_string(i) + ".example.net", i % 3 == 0});
    }
    return list;
}

// A store as a signed-in user's machine has it: the user record, app preferences, a cached
// country list, and the settings of three accounts.
class Environment {
  public:
    // Builds the world in dependency order: folder, property list, bundle, defaults, queue
    // backend, user, and then the contents. fill comes last because it uses all of the others.
    Environment() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qoxvpn-bench-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder_ = pattern;
        // The temporary stream closes at the end of this statement, so the property list is
        // complete on disk before the Bundle is made from the folder. Its identifier,
        // com.bench.app, is also the prefix of the keychain names used further down.
        std::ofstream(folder_ + "/Info.plist")
            << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
            << R"(<key>Application Bundle identifier</key><string>com.bench.app</string>)"
            << R"(</dict></plist>)";
        bundle = std::make_shared<qox::platform::Bundle>(folder_, folder_);
        defaults = std::make_shared<UserDefaults>(folder_ + "/defaults.json");
        // The backend is shared by the whole process and the destructor clears it, so two
        // Environments must not be alive at the same time.
        qox::platform::MainQueue::setBackend(queue);
        user = std::make_shared<User>(defaults, keychain, center, bundle);
        fill();
    }
    ~Environment() {
        qox::platform::MainQueue::setBackend(nullptr);
        std::filesystem::remove_all(folder_);
    }

    // Run once per Environment. It writes the application-wide data, then the settings of three
    // accounts, and finishes by signing in as the first of them.
    void fill() {
        AppPreferences app(defaults, std::make_shared<MemoryKeychain>("AppPreferences"), center,
                           bundle);
        app.setCountries(std::optional(servers(90)));
        app.setRecommendedServer(std::optional(servers(1).front()));
        app.setLastConnection<Server>(std::nullopt);
        // Forty more keys that the raw-write benchmarks never touch, so the store holds more than
        // the keys being measured.
        for (int i = 0; i < 40; ++i) {
            (void)defaults->set("AppPreference.setting" + std::to_string(i), i);
        }
        // Account settings are stored under the account's name, so the current username is changed
        // before each fillAccount. The loop ends on vpnuser03; signIn then makes vpnuser01 current
        // again.
        for (const char* account : {"vpnuser01", "vpnuser02", "vpnuser03"}) {
            (void)defaults->set("UserPreferences.vpnUsername", std::string(account));
            fillAccount();
        }
        signIn();
    }

    // Writes the settings of whichever account is current. The reset benchmarks also call it
    // before each iteration to put back what the last one removed, so it must be repeatable.
    void fillAccount() {
        PreservedPreferences prefs(defaults, user, center);
        prefs.setRecents(servers(10));
        prefs.setFavorites(servers(5));
        // servers(2).back() is c1, the same id that the personalised map below uses as its key.
        prefs.setAutoConnectServer(std::optional(servers(2).back()));
        prefs.setPersonalizeServer(
            qox::core::PersonalizedServerMap{{"c1", {{"a", true}, {"b", false}}}});
        prefs.setSelectedProtocol(PreservedPreferences::VPNProtocol::WireGuard);
        prefs.setAutoConnectVia(PreservedPreferences::AutoConnectVia::Location);
        for (const char* flag :
             {"allowVPNNotifications", "launchOnStartUp", "reconnectOnLaunch",
              "autoReconnectOnConnectionDrop", "preventSleep", "autoConnectFromSleep",
              "automaticallyCheckForUpdate", "enablePing", "automaticProtocol",
              "enablePersonaliseServer", "enableIKS", "connectToFallback", "ratedOnStore"}) {
            (void)defaults->set(prefs.key(flag), true);
        }
    }

    // Puts back the signed-in state that a sign-out clears. The sign-out benchmarks call it before
    // each iteration, so a value that sign-out removes has to be set here, or later iterations
    // would find nothing to remove.
    void signIn() {
        user->setLoggedIn(true);
        user->setVpnUsername(std::string(kAccount));
        user->setLoginUsername("someone@example.com");
        // The same number prefixes the 4242.vpnAccounts key, here and in the raw sign-out; change
        // them together.
        user->setClientId(4242);
        user->setUuid("0f3c7a8e-uuid");
        user->setEmail("someone@example.com");
        user->setBillingCycle("yearly");
        user->setBillingPlan("plan-2y");
        user->setPaymentGateway("card");
        user->setSignUpDate("2024-02-01");
        user->setExpiryDate("2026-02-01");
        user->setStatus(User::Status::Active);
        user->setClientType(User::ClientType::Paid);
        user->setLoginMethod("email");
        (void)user->setVpnPassword("vpn-password");
        (void)keychain->set("com.bench.app.firestoreToken", "token");
        (void)defaults->set("4242.vpnAccounts", json::array());
        (void)defaults->set("UserPreferences.activeAddons", json::array());
        // The raw sign-out leaves this flag true, so it is set back to false for each iteration to
        // start from the same state.
        user->setRememberMe(false);
    }

    std::string folder_;
    std::shared_ptr<qox::platform::Bundle> bundle;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>("UserPreferences");
    // Initialised here, so it exists before the constructor body installs it as the backend.
    std::shared_ptr<qox::platform::ManualMainQueue> queue =
        std::make_shared<qox::platform::ManualMainQueue>();
    // Declared before user, so it is destroyed after it.
    NotificationCenter center;
    std::shared_ptr<User> user;
};

void BM_PreservedPreferencesReset(benchmark::State& state) {
    Environment env;
    PreservedPreferences prefs(env.defaults, env.user, env.center);
    for (auto _ : state) {
        // Refilling makes many durable writes of its own, which would swamp the reset if they were
        // timed. Without the refill, the second iteration would find the settings already gone.
        state.PauseTiming();
        env.fillAccount();
        state.ResumeTiming();
        prefs.reset<Server>();
        // Kept inside the timed part, so work the reset leaves on the main queue counts towards
        // its cost and does not pile up across iterations.
        env.queue->drain();
    }
}
// Wall time is needed because a thread waiting for fsync uses almost no CPU time.
BENCHMARK(BM_PreservedPreferencesReset)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same removals, the recommended server written back and the appearance, straight to the
// store one durable write each (the reset batches them into one).
void BM_PreservedPreferencesResetRawWrites(benchmark::State& state) {
    Environment env;
    const Server recommended = servers(1).front();
    // The record is turned into bytes once, before the loop, so the raw figure holds store writes
    // and no JSON encoding.
    const std::string text = json(recommended).dump();
    const UserDefaults::Bytes bytes(text.begin(), text.end());
    for (auto _ : state) {
        state.PauseTiming();
        env.fillAccount();
        state.ResumeTiming();
        // The names come from PreservedPreferences itself, so this list follows the class when a
        // setting is added. Each becomes a key such as vpnuser01.name.
        for (const char* name : PreservedPreferences::resetSettingNames()) {
            (void)env.defaults->removeObject(std::string(kAccount) + "." + name);
        }
        (void)env.defaults->set("AppPreference.recommendedServer", bytes);
        (void)env.defaults->set("AppPreference.appearance", 2);
    }
}
BENCHMARK(BM_PreservedPreferencesResetRawWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

// The timed part is the signOut call alone; signing in again is paused out, as it writes to the
// same store.
void BM_UserSignOut(benchmark::State& state) {
    Environment env;
    for (auto _ : state) {
        state.PauseTiming();
        env.signIn();
        state.ResumeTiming();
        env.user->signOut();
    }
}
BENCHMARK(BM_UserSignOut)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sign-out's writes and keychain deletions (remember-me off), straight to the stores one durable
// write each (the sign-out batches them into one).
void BM_UserSignOutRawWrites(benchmark::State& state) {
    Environment env;
    // Short aliases for the stores that env owns; they are valid as long as env is.
    UserDefaults& d = *env.defaults;
    MemoryKeychain& k = *env.keychain;
    // The four characters of a JSON null, stored as a value. The key therefore stays present,
    // unlike those cleared with removeObject.
    const UserDefaults::Bytes null{'n', 'u', 'l', 'l'};
    for (auto _ : state) {
        state.PauseTiming();
        env.signIn();
        state.ResumeTiming();
        (void)d.removeObject("UserPreferences.vpnUsername");
        (void)k.remove("com.bench.app.vpnPassword");
        (void)d.removeObject("UserPreferences.loginUsername");
        (void)k.remove("com.bench.app.loginPassword");
        (void)d.set("UserPreferences.rememberMe", true);
        (void)d.removeObject("4242.vpnAccounts");
        (void)d.removeObject("UserPreferences.apiToken");
        (void)d.set("UserPreferences.clientId", 0);
        (void)d.removeObject("UserPreferences.uuid");
        (void)d.removeObject("UserPreferences.email");
        (void)d.set("UserPreferences.billingCycle", "");
        (void)d.removeObject("UserPreferences.billingPlan");
        (void)d.set("UserPreferences.paymentGateway", "");
        (void)d.set("UserPreferences.recurringGateway", false);
        (void)d.set("UserPreferences.autoRecurring", 2);
        (void)d.removeObject("UserPreferences.signUpDate");
        (void)d.removeObject("UserPreferences.expiryDate");
        (void)d.set("UserPreferences.expiryReason", "");
        (void)d.set("UserPreferences.gracePeriodExpiry", "");
        (void)d.set("UserPreferences.graceDaysRemaining", 0);
        (void)d.set("UserPreferences.gracePeriod", false);
        (void)d.set("UserPreferences.status", "unknown");
        (void)d.set("UserPreferences.clientType", "");
        (void)d.removeObject("UserPreferences.activeAddons");
        (void)d.set("UserPreferences.loggedIn", false);
        (void)k.remove("com.bench.app.firestoreToken");
        (void)d.set("UserPreferences.readNotificationsFromFirestoreCache", true);
        (void)d.removeObject("UserPreferences.loginMethod");
        (void)d.set("UserPreferences.unreadNotificationCount", 0);
        (void)d.set("UserPreferences.isUserNotMigratedToFA", true);
        (void)d.set("UserPreferences.isUserNotMigratedToEmail", true);
        (void)d.set("UserPreferences.dedicatedIPDetail", null);
    }
}
BENCHMARK(BM_UserSignOutRawWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
