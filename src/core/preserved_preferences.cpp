/*
 * Reads and writes one VPN account's settings in the defaults store, building the key from the
 * current user name at each access. Small typed accessors sit on a few shared readers that decide
 * what an absent or unusable value means. Two tables translate protocols and auto-connect choices
 * to and from their stored or displayed texts. Some setters also post a notification, after the
 * new value has been written. A reset deletes the listed keys first, and then announces itself and
 * queues the change to the dark appearance.
 */
#include "core/preserved_preferences.h"

#include "core/localizer.h"
#include "platform/main_queue.h"

#include <array>
#include <mutex>
#include <random>
#include <utility>

namespace qox::core {
namespace {

using platform::UserDefaults;

// Each row pairs a protocol with its SDK name and then its title. The two can differ, as in "IKEV"
// and "IKEv2", so a text must be looked up on the side it came from. A new protocol needs a row
// here, an entry in allProtocols() and a higher bound in both range checks.
constexpr std::array<
    std::pair<PreservedPreferences::VPNProtocol, std::pair<const char*, const char*>>, 5>
    kProtocols{{
        {PreservedPreferences::VPNProtocol::IPSec, {"IPSEC", "IPSec"}},
        {PreservedPreferences::VPNProtocol::IKEv2, {"IKEV", "IKEv2"}},
        {PreservedPreferences::VPNProtocol::TCP, {"TCP", "TCP"}},
        {PreservedPreferences::VPNProtocol::UDP, {"UDP", "UDP"}},
        {PreservedPreferences::VPNProtocol::WireGuard, {"WireGuard", "WireGuard"}},
    }};

// Each row holds the stored raw name and then the localization key of the title. The first two
// rows share a key, so their order decides which one a lookup by title returns.
constexpr std::array<
    std::pair<PreservedPreferences::AutoConnectVia, std::pair<const char*, const char*>>, 4>
    kAutoConnectVia{{
        {PreservedPreferences::AutoConnectVia::AutoSelect,
         {"AutoSelect", "general.recommendedlocation.title"}},
        {PreservedPreferences::AutoConnectVia::Recommended,
         {"Recommended", "general.recommendedlocation.title"}},
        {PreservedPreferences::AutoConnectVia::LastConnected,
         {"LastConnected", "general.recentlyconnectedlocation.title"}},
        {PreservedPreferences::AutoConnectVia::Location,
         {"Location", "general.specificlocation.title"}},
    }};

// Settings a reset clears, in order. Nothing writes "connectedServer" and "vpnAccounts" under the
// user-name prefix; a reset clears them all the same, so a store that holds them keeps nothing.
constexpr const char* kResetNames[] = {
    "recents",
    "favorites",
    "allowVPNNotifications",
    "connectedServer",
    "launchOnStartUp",
    "reconnectOnLaunch",
    "autoReconnectOnConnectionDrop",
    "onDemandRulesEnabled",
    "connectOnDemandMatchDomains",
    "preventSleep",
    "autoConnectFromSleep",
    "automaticallyCheckForUpdate",
    "enablePing",
    "autoConnectServer",
    "autoConnectVia",
    "automaticProtocol",
    "enablePersonaliseServer",
    "personalizeServer",
    "enableIKS",
    // The tracker blocker is a switch of the settings pages like the others.
    "allowTrackerBlocker",
    "connectToFallback",
    "vpnAccounts",
    "selectedProtocol",
};

// Guards the handler below, which may be installed on one thread while the main queue reads it for
// a reset.
std::mutex darkAppearanceMutex;
std::function<void()> darkAppearanceHandler;

}  // namespace

// Listed in the order of the raw values 0 to 4. The vector is static, so the returned reference
// stays valid between calls.
const std::vector<PreservedPreferences::VPNProtocol>& PreservedPreferences::allProtocols() {
    static const std::vector<VPNProtocol> all = {VPNProtocol::IPSec, VPNProtocol::IKEv2,
                                                 VPNProtocol::TCP, VPNProtocol::UDP,
                                                 VPNProtocol::WireGuard};
    return all;
}

std::optional<PreservedPreferences::VPNProtocol> PreservedPreferences::protocolFromRaw(
    std::int64_t raw) {
    // The range is checked before the cast, because a cast would accept 7 just as readily and
    // yield a value that no switch or table here knows.
    if (raw < 0 || raw > 4) {
        return std::nullopt;
    }
    return static_cast<VPNProtocol>(raw);
}

// Scans the table for the protocol; a value without a row gives an empty string.
std::string PreservedPreferences::sdkName(VPNProtocol protocol) {
    for (const auto& [value, names] : kProtocols) {
        if (value == protocol) {
            return names.first;
        }
    }
    return {};
}

std::string PreservedPreferences::title(VPNProtocol protocol) {
    for (const auto& [value, names] : kProtocols) {
        if (value == protocol) {
            return names.second;
        }
    }
    return {};
}

// No name and an unknown name both give none, so a caller can pass an optional value straight on.
std::optional<PreservedPreferences::VPNProtocol> PreservedPreferences::protocolFromSdkName(
    const std::optional<std::string>& name) {
    if (!name) {
        return std::nullopt;
    }
    for (const auto& [value, names] : kProtocols) {
        if (*name == names.first) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<PreservedPreferences::VPNProtocol> PreservedPreferences::protocolFromTitle(
    const std::string& text) {
    for (const auto& [value, names] : kProtocols) {
        if (text == names.second) {
            return value;
        }
    }
    return std::nullopt;
}

std::string PreservedPreferences::rawValue(AutoConnectVia via) {
    for (const auto& [value, texts] : kAutoConnectVia) {
        if (value == via) {
            return texts.first;
        }
    }
    return {};
}

// Matches the raw name exactly, so "autoselect" gives none. The caller picks the fallback.
std::optional<PreservedPreferences::AutoConnectVia> PreservedPreferences::autoConnectViaFromRaw(
    const std::string& raw) {
    for (const auto& [value, texts] : kAutoConnectVia) {
        if (raw == texts.first) {
            return value;
        }
    }
    return std::nullopt;
}

std::string PreservedPreferences::titleKey(AutoConnectVia via) {
    for (const auto& [value, texts] : kAutoConnectVia) {
        if (value == via) {
            return texts.second;
        }
    }
    return {};
}

// Goes through the key on every call, so the text is whatever the localizer returns at that
// moment.
std::string PreservedPreferences::title(AutoConnectVia via) {
    return localizedString(titleKey(via));
}

const std::vector<std::string>& PreservedPreferences::allAutoConnectTitles() {
    // Built by the first caller; C++ makes other threads wait until a function's static is ready.
    // There is one title per table row in table order, so the first two entries read the same.
    static const std::vector<std::string> titles = [] {
        std::vector<std::string> list;
        for (const auto& entry : kAutoConnectVia) {
            list.push_back(title(entry.first));
        }
        return list;
    }();
    return titles;
}

PreservedPreferences::AutoConnectVia PreservedPreferences::autoConnectViaFromTitle(
    const std::string& text) {
    // The first row that matches wins. The title shared by the first two rows therefore gives
    // AutoSelect and never Recommended.
    for (const auto& entry : kAutoConnectVia) {
        if (title(entry.first) == text) {
            return entry.first;
        }
    }
    return AutoConnectVia::AutoSelect;
}

std::string PreservedPreferences::rawValue(TestGroup group) {
    return group == TestGroup::GroupA ? "GroupA" : "GroupB";
}

std::span<const char* const> PreservedPreferences::resetSettingNames() {
    // The span points into a constant array with static storage, so it may be kept for as long as
    // the caller likes.
    return kResetNames;
}

// Replaces the handler installed before; an empty function removes it, and a reset then only
// stores the appearance.
void PreservedPreferences::setDarkAppearanceHandler(std::function<void()> handler) {
    std::lock_guard lock(darkAppearanceMutex);
    darkAppearanceHandler = std::move(handler);
}

PreservedPreferences::PreservedPreferences(std::shared_ptr<UserDefaults> defaults,
                                           std::shared_ptr<User> userPreference,
                                           platform::NotificationCenter& center)
    : defaults_(std::move(defaults)), userPreference_(std::move(userPreference)), center_(center) {}

// The user name is asked for each time and not kept, which is how the whole set follows an account
// switch. For the user name "anna", "recents" becomes "anna.recents".
std::string PreservedPreferences::key(const std::string& name) const {
    return userPreference_->vpnUsername() + "." + name;
}

// Uses the client id and not the VPN user name, so the list stays reachable when another of the
// customer's accounts is selected. Client 42 gives "42.vpnAccounts".
std::string PreservedPreferences::accountListKey() const {
    return std::to_string(userPreference_->clientId()) + ".vpnAccounts";
}

bool PreservedPreferences::readBool(const std::string& name) const {
    return defaults_->boolForKey(key(name));
}

void PreservedPreferences::writeBool(const std::string& name, bool value) {
    (void)defaults_->set(key(name), value);
}

// Asks whether the key exists, because a stored false must stay false and only an absent value
// becomes true. The first read writes that true, so even a const getter changes the store, and
// code that checks for the key finds it from then on.
bool PreservedPreferences::defaultTrueBool(const std::string& name) const {
    if (!defaults_->hasKey(key(name))) {
        (void)defaults_->set(key(name), true);
    }
    return defaults_->boolForKey(key(name));
}

PreservedPreferences::VPNProtocol PreservedPreferences::readProtocol(
    const std::string& name) const {
    auto value = defaults_->objectForKey(key(name));
    // Text, fractions and other types skip this branch and end as IPSec.
    if (value && value->is_number_integer()) {
        // Unsigned storage of a huge number would wrap; it is out of range either way.
        if (value->is_number_unsigned() && value->get<std::uint64_t>() > 4) {
            return VPNProtocol::IPSec;
        }
        // The signed read is safe to make now, as a large unsigned number has already returned. A
        // negative number, such as -1, is refused by protocolFromRaw() and becomes IPSec.
        return protocolFromRaw(value->get<std::int64_t>()).value_or(VPNProtocol::IPSec);
    }
    return VPNProtocol::IPSec;
}

bool PreservedPreferences::allowVPNNotifications() const {
    return defaultTrueBool("allowVPNNotifications");
}
void PreservedPreferences::setAllowVPNNotifications(bool value) {
    writeBool("allowVPNNotifications", value);
}
bool PreservedPreferences::enablePing() const {
    return readBool("enablePing");
}
void PreservedPreferences::setEnablePing(bool value) {
    writeBool("enablePing", value);
}
void PreservedPreferences::setIsFromDetail(bool value) {
    writeBool("isFromDetail", value);
}
bool PreservedPreferences::isInstallNow() const {
    return readBool("isInstallNow");
}
void PreservedPreferences::setIsInstallNow(bool value) {
    writeBool("isInstallNow", value);
}
std::optional<UserDefaults::Date> PreservedPreferences::pingedAt() const {
    return defaults_->dateForKey(key("pingedAt"));
}
void PreservedPreferences::setPingedAt(const std::optional<UserDefaults::Date>& date) {
    if (date) {
        (void)defaults_->set(key("pingedAt"), *date);
    } else {
        (void)defaults_->removeObject(key("pingedAt"));
    }
}
bool PreservedPreferences::launchOnStartUp() const {
    return defaultTrueBool("launchOnStartUp");
}
void PreservedPreferences::setLaunchOnStartUp(bool value) {
    writeBool("launchOnStartUp", value);
}
void PreservedPreferences::setIsAlreadyShownDetailScreen(bool value) {
    writeBool("isAlreadyShownDetailScreen", value);
}
bool PreservedPreferences::reconnectOnLaunch() const {
    return readBool("reconnectOnLaunch");
}
void PreservedPreferences::setReconnectOnLaunch(bool value) {
    writeBool("reconnectOnLaunch", value);
}
bool PreservedPreferences::allowByPass() const {
    return readBool("allowByPass");
}
void PreservedPreferences::setAllowByPass(bool value) {
    writeBool("allowByPass", value);
}
bool PreservedPreferences::allowStreaming() const {
    return readBool("allowStreaming");
}
void PreservedPreferences::setAllowStreaming(bool value) {
    writeBool("allowStreaming", value);
}
bool PreservedPreferences::preventSleep() const {
    return readBool("preventSleep");
}
void PreservedPreferences::setPreventSleep(bool value) {
    writeBool("preventSleep", value);
}
bool PreservedPreferences::autoConnectFromSleep() const {
    return readBool("autoConnectFromSleep");
}
void PreservedPreferences::setAutoConnectFromSleep(bool value) {
    writeBool("autoConnectFromSleep", value);
}
bool PreservedPreferences::enablePersonaliseServer() const {
    return readBool("enablePersonaliseServer");
}
void PreservedPreferences::setEnablePersonaliseServer(bool value) {
    writeBool("enablePersonaliseServer", value);
}
bool PreservedPreferences::automaticallyCheckForUpdate() const {
    return defaultTrueBool("automaticallyCheckForUpdate");
}
void PreservedPreferences::setAutomaticallyCheckForUpdate(bool value) {
    writeBool("automaticallyCheckForUpdate", value);
}
bool PreservedPreferences::manuallyCheckForUpdate() const {
    return readBool("manuallyCheckForUpdate");
}
void PreservedPreferences::setManuallyCheckForUpdate(bool value) {
    writeBool("manuallyCheckForUpdate", value);
}
bool PreservedPreferences::automaticProtocol() const {
    return defaultTrueBool("automaticProtocol");
}
void PreservedPreferences::setAutomaticProtocol(bool value) {
    // The protocol is stored before the switch and the notification, so an observer that reads
    // both settings sees the new pair. Switching off leaves the selected protocol as it was.
    if (value) {
        setSelectedProtocol(VPNProtocol::IPSec);
    }
    writeBool("automaticProtocol", value);
    center_.post(kAutomaticProtocolChanged, std::any(value));
}
PreservedPreferences::VPNProtocol PreservedPreferences::selectedProtocol() const {
    return readProtocol("selectedProtocol");
}
// Stores the enumerator's number, for example 3 for UDP. The numbers in the enum are thus part of
// the stored format, and renumbering them would change what existing settings mean.
void PreservedPreferences::setSelectedProtocol(VPNProtocol protocol) {
    (void)defaults_->set(key("selectedProtocol"), static_cast<std::int64_t>(protocol));
}
// Kept under its own key, so choosing another protocol does not alter it. A reset leaves it in
// place, since its name is not in the reset list.
PreservedPreferences::VPNProtocol PreservedPreferences::dialedProtocol() const {
    return readProtocol("dialedProtocol");
}
void PreservedPreferences::setDialedProtocol(VPNProtocol protocol) {
    (void)defaults_->set(key("dialedProtocol"), static_cast<std::int64_t>(protocol));
}

bool PreservedPreferences::firstLogin() const {
    // Any stored string counts, whatever its text. The getter itself does the marking, so a caller
    // that needs the answer twice must keep the first result.
    if (defaults_->stringForKey(key("firstLogin"))) {
        return false;
    }
    (void)defaults_->set(key("firstLogin"), "FALSE");
    return true;
}

PreservedPreferences::TestGroup PreservedPreferences::userTestGroup() const {
    auto stored = defaults_->stringForKey(key("userTestGroup"));
    // An empty optional equals neither text, so an absent group needs no separate check. Any other
    // stored text also falls through to a new draw, which overwrites it.
    if (stored == "GroupA") {
        return TestGroup::GroupA;
    }
    if (stored == "GroupB") {
        return TestGroup::GroupB;
    }
    // One generator per thread, seeded at that thread's first draw, so concurrent callers share no
    // generator state and need no lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    const int draw = std::uniform_int_distribution<int>(0, 100)(generator);
    const TestGroup group = draw < 50 ? TestGroup::GroupA : TestGroup::GroupB;
    (void)defaults_->set(key("userTestGroup"), rawValue(group));
    return group;
}

bool PreservedPreferences::desiredOutcomeAchieved() const {
    return readBool("desiredOutcomeAchieved");
}
void PreservedPreferences::setDesiredOutcomeAchieved(bool value) {
    writeBool("desiredOutcomeAchieved", value);
}
bool PreservedPreferences::ratedOnStore() const {
    return readBool("ratedOnStore");
}
void PreservedPreferences::setRatedOnStore(bool value) {
    writeBool("ratedOnStore", value);
}
bool PreservedPreferences::referredAFriend() const {
    return readBool("referredAFriend");
}
void PreservedPreferences::setReferredAFriend(bool value) {
    writeBool("referredAFriend", value);
}
bool PreservedPreferences::autoReconnectOnConnectionDrop() const {
    return defaultTrueBool("autoReconnectOnConnectionDrop");
}
void PreservedPreferences::setAutoReconnectOnConnectionDrop(bool value) {
    writeBool("autoReconnectOnConnectionDrop", value);
}
bool PreservedPreferences::onDemandRulesEnabled() const {
    return readBool("onDemandRulesEnabled");
}

std::optional<std::vector<std::string>> PreservedPreferences::connectOnDemandMatchDomains() const {
    auto array = defaults_->arrayForKey(key("connectOnDemandMatchDomains"));
    if (!array) {
        return std::nullopt;
    }
    std::vector<std::string> domains;
    for (const auto& element : *array) {
        // One element that is not text discards the whole list, so a caller never works with part
        // of the domains. A stored empty array is different: it gives an empty list and not none.
        if (!element.is_string()) {
            return std::nullopt;
        }
        domains.push_back(element.get<std::string>());
    }
    return domains;
}

bool PreservedPreferences::enableIKS() const {
    return readBool("enableIKS");
}
void PreservedPreferences::setEnableIKS(bool value) {
    writeBool("enableIKS", value);
}

PreservedPreferences::AutoConnectVia PreservedPreferences::autoConnectVia() const {
    auto stored = defaults_->stringForKey(key("autoConnectVia"));
    // An absent value and an unknown raw name both become none here, and the next line turns
    // either into AutoSelect.
    auto via = stored ? autoConnectViaFromRaw(*stored) : std::nullopt;
    return via.value_or(AutoConnectVia::AutoSelect);
}
// Stores the raw name and not a number, so the enumerators may be reordered, but changing a raw
// name in the table makes stored choices read as AutoSelect.
void PreservedPreferences::setAutoConnectVia(AutoConnectVia via) {
    (void)defaults_->set(key("autoConnectVia"), rawValue(via));
}

bool PreservedPreferences::passwordChanged() const {
    return readBool("passwordChanged");
}

bool PreservedPreferences::allowTrackerBlocker() const {
    return readBool("allowTrackerBlocker");
}
void PreservedPreferences::setAllowTrackerBlocker(bool value) {
    writeBool("allowTrackerBlocker", value);
}

bool PreservedPreferences::allowAdBlocker() const {
    return readBool("allowAdBlocker");
}
void PreservedPreferences::setAllowAdBlocker(bool value) {
    writeBool("allowAdBlocker", value);
}

// The value is written before the post, so an observer that calls passwordChanged() reads the new
// one. The post happens on every call, even when the value is unchanged.
void PreservedPreferences::setPasswordChanged(bool value) {
    writeBool("passwordChanged", value);
    center_.post(kPasswordChanged, std::any(value));
}

std::optional<PersonalizedServerMap> PreservedPreferences::personalizeServer() const {
    auto data = defaults_->dataForKey(key("personalizeServer"));
    if (!data) {
        return std::nullopt;
    }
    // Parsing and decoding can each fail: bytes that are not JSON stop here, and JSON of another
    // shape is refused by decodePersonalizedServers().
    auto json = records::parse(*data);
    return json ? decodePersonalizedServers(*json) : std::nullopt;
}

void PreservedPreferences::setPersonalizeServer(const std::optional<PersonalizedServerMap>& map) {
    // None is encoded as an empty map, so the key then holds "{}" and a later read gives an empty
    // map. The key is removed only if serializing yields no bytes, which keeps an older map from
    // passing for the new one.
    auto bytes =
        records::serialize(encodePersonalizedServers(map.value_or(PersonalizedServerMap{})));
    if (bytes) {
        (void)defaults_->set(key("personalizeServer"), *bytes);
    } else {
        (void)defaults_->removeObject(key("personalizeServer"));
    }
}

void PreservedPreferences::setDedicatedIpApiError(const std::optional<Error>& error) {
    // Stays empty both without an error and when serializing fails. Either way the key is removed,
    // so an earlier error does not linger.
    std::optional<UserDefaults::Bytes> bytes;
    if (error) {
        bytes = records::serialize({{"domain", error->domain},
                                    {"code", error->code},
                                    {"localizedDescription", error->localizedDescription}});
    }
    if (bytes) {
        (void)defaults_->set(key("dedicatedIpApiError"), *bytes);
    } else {
        (void)defaults_->removeObject(key("dedicatedIpApiError"));
    }
}

bool PreservedPreferences::isB2C() const {
    return defaultTrueBool("isB2C");
}
void PreservedPreferences::setReferralLink(const std::string& link) {
    (void)defaults_->set(key("referralLink"), link);
}
bool PreservedPreferences::connectToFallback() const {
    return defaultTrueBool("connectToFallback");
}
void PreservedPreferences::setConnectToFallback(bool value) {
    writeBool("connectToFallback", value);
}

bool PreservedPreferences::isSystemExtensionMissing() const {
    const char* statusKey = nullptr;
    // The cases cover the five protocols, and selectedProtocol() falls back to IPSec for anything
    // else stored, so a key has been chosen whenever the switch is left.
    switch (selectedProtocol()) {
        case VPNProtocol::IPSec:
        case VPNProtocol::IKEv2:
            return false;
        // TCP and UDP share one extension and so one status key.
        case VPNProtocol::TCP:
        case VPNProtocol::UDP:
            statusKey = AppPreferences::kOpenVPNSystemExtensionStatusKey;
            break;
        case VPNProtocol::WireGuard:
            statusKey = AppPreferences::kWgSystemExtensionStatusKey;
            break;
    }
    // The status keys are used without the user-name prefix, so the answer is the same for every
    // account with the same protocol. Any status other than 1 counts as missing.
    return defaults_->integerForKey(statusKey) != 1;
}

// Picks the servers of one code whose flag equals `liked`, in stored order. If "us" holds a
// (liked), b (disliked) and c (liked), true gives "a,c" and false gives "b". No code, no stored
// map and an unknown code all give an empty string, just like a code with no matching server.
std::string PreservedPreferences::joinedServers(const std::optional<std::string>& code,
                                                bool liked) const {
    if (!code) {
        return {};
    }
    auto map = personalizeServer();
    if (!map) {
        return {};
    }
    auto entry = map->find(*code);
    if (entry == map->end()) {
        return {};
    }
    std::string joined;
    for (const auto& server : entry->second) {
        if (server.liked != liked) {
            continue;
        }
        if (!joined.empty()) {
            joined += ',';
        }
        joined += server.identifier;
    }
    return joined;
}

std::string PreservedPreferences::dislikedServers(const std::optional<std::string>& code) const {
    return joinedServers(code, false);
}

std::string PreservedPreferences::likedServers(const std::optional<std::string>& code) const {
    return joinedServers(code, true);
}

// The first step of reset(), run inside its single store write. The result tells reset() whether
// to go on: on false nothing has been removed and nothing is posted.
bool PreservedPreferences::removeAccountSettings() {
    // Read from the user's own store and not through key(), because key() would build ".recents"
    // for a missing name and hide that there is no account.
    auto name = userPreference_->defaults()->stringForKey("UserPreferences.vpnUsername");
    if (!name) {
        return false;
    }
    // The name is read once and used for the whole loop, so every removal applies to the same
    // account even if the selection changes meanwhile.
    for (const char* setting : kResetNames) {
        (void)defaults_->removeObject(*name + "." + setting);
    }
    return true;
}

// The queued block holds its own reference to the store and does not use this object, so it can
// still run after the object is gone. It stores the dark appearance before it calls the handler,
// which can therefore read the new value.
void PreservedPreferences::finishReset() {
    // The appearance follows on the main queue, after "PreferencesRefreshed" has gone out.
    platform::MainQueue::async([defaults = defaults_] {
        (void)defaults->set(AppPreferences::kAppearanceKey,
                            static_cast<std::int64_t>(AppPreferences::Appearance::dark));
        // Copied under the lock and called after its release. A handler that itself calls
        // setDarkAppearanceHandler() would otherwise block on the mutex its own thread holds.
        std::function<void()> handler;
        {
            std::lock_guard lock(darkAppearanceMutex);
            handler = darkAppearanceHandler;
        }
        // Without an installed handler the stored appearance still changes.
        if (handler) {
            handler();
        }
    });
    center_.post(kPreferencesRefreshed);
}

}  // namespace qox::core
