/*
 * Replaces the SDK inventory, the connection engine, the event tracker, the alerts and the screen
 * delegates with fakes that write what they were told into public members for a test to read back.
 * FakeInventory also feeds data in: a test sets its list, error or latencies and gets the answer
 * inside the call or, with `deferred` set, when it calls answer() or measure(). RecordingEngine
 * completes before its connect call returns, with success or with the `refusal` code set
 * beforehand. CatalogueFixture supplies the stores, preferences, tracker and lock these work with,
 * and builds them in declaration order because later members take earlier ones.
 */
#pragma once

#include "../support/null_tracking.h"
#include "catalogue/engine_data_fetcher.h"
#include "catalogue/favorites_store.h"
#include "catalogue/list_model_services.h"
#include "catalogue/server.h"
#include "core/event_tracker.h"
#include "platform/fakes.h"
#include "store_test_support.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qox::catalogue::test {

// An inventory country offering one protocol, as the SDK lists it.
inline sdk::Country sdkCountry(const std::string& code, const std::string& name,
                               std::vector<sdk::City> cities = {}) {
    sdk::Country country;
    country.code = code;
    country.name = name;
    country.cities = std::move(cities);
    // The name is assigned as well as passed to the constructor, so code that looks a protocol up
    // by name finds "IPSEC" whatever the constructor fills in.
    sdk::ProtocolRecord record("IPSEC");
    record.name = "IPSEC";
    country.protocols = std::vector{record};
    return country;
}

using test_support::NullTracking;

// Keeps every tracked event with the caller's own properties.
class RecordingTracker : public core::EventTracker {
  public:
    // The defaults come from the caller, so the tracker sees the same stored values as the test's
    // other objects, while sending and time are faked.
    explicit RecordingTracker(std::shared_ptr<platform::UserDefaults> defaults)
        : EventTracker(std::make_shared<NullTracking>(), std::move(defaults), "PRODUCTION",
                       "GroupA", std::make_shared<platform::FakeClock>()) {}
    // The base implementation is not called, so the event ends here. Missing properties are kept
    // as JSON null, which does not compare equal to an empty object: an event without properties
    // has to be compared with nlohmann::json().
    void track(Event event, const std::optional<nlohmann::json>& properties) override {
        events.emplace_back(event, properties.value_or(nlohmann::json()));
    }
    std::vector<std::pair<Event, nlohmann::json>> events;

  private:
};

// The SDK's inventory calls, answered at once or, when `deferred`, by answer() and
// measure(). Measurements give every record its latency from `latencies` (by country code or
// city id), 0 for the others. Single-threaded, like the tests that use it.
class FakeInventory : public InventorySource {
  public:
    // The request is counted before the deferred check, so one that still waits for its answer
    // counts too.
    void countries(CountriesSuccess success, Failure failure) override {
        ++countryRequests;
        if (deferred) {
            pending.emplace_back(std::move(success), std::move(failure));
            return;
        }
        // A set error wins over the list. With neither set, success runs with an empty optional,
        // which is how a test plays an answer that carries no list.
        if (error) {
            failure(*error);
        } else {
            success(list);
        }
    }
    void optimizedCountries(std::vector<sdk::Country> countries,
                            CountriesMeasured completion) override {
        // Latencies are stamped when the measurement is requested, not when measure() releases it.
        // Changing `latencies` in between affects later requests but not one already waiting. A
        // country without a code is looked up under the empty key.
        for (auto& country : countries) country.latency = latencyOf(country.code.value_or(""));
        ++measurements;
        if (deferred) {
            pendingCountries.emplace_back(std::move(countries), std::move(completion));
            return;
        }
        // The second argument is empty here and in measure(), so a failed ping is played through a
        // latency of 0 rather than through an error.
        completion(countries, std::nullopt);
    }
    void optimizedCities(std::vector<sdk::City> cities, CitiesMeasured completion) override {
        // City ids are numbers in the SDK record but text keys in `latencies`: id 101 is looked up
        // as "101".
        for (auto& city : cities) city.latency = latencyOf(std::to_string(city.id));
        ++measurements;
        if (deferred) {
            pendingCities.emplace_back(std::move(cities), std::move(completion));
            return;
        }
        completion(cities, std::nullopt);
    }
    int status() const override { return connectionStatus; }

    int connectionStatus = 3;  // 3 connected, 2 setting up a connection

    // Answers the oldest deferred country-list request with the list or the error set now.
    void answer() {
        // Needs a waiting request, since front() of an empty vector is undefined. The pair is
        // moved out and erased before a callback runs, so a callback that asks for the countries
        // again can append to `pending` without disturbing the one being answered.
        auto [success, failure] = std::move(pending.front());
        pending.erase(pending.begin());
        if (error) {
            failure(*error);
        } else {
            success(list);
        }
    }
    // Answers the oldest deferred measurement of countries, then of cities.
    void measure() {
        // One call releases one measurement, and waiting countries go before cities even if the
        // cities were requested first. Something must be waiting in one of the two vectors.
        if (!pendingCountries.empty()) {
            auto [records, completion] = std::move(pendingCountries.front());
            pendingCountries.erase(pendingCountries.begin());
            completion(records, std::nullopt);
            return;
        }
        auto [records, completion] = std::move(pendingCities.front());
        pendingCities.erase(pendingCities.begin());
        completion(records, std::nullopt);
    }

    std::optional<std::vector<sdk::Country>> list;
    std::optional<Error> error;
    std::map<std::string, long> latencies;
    // Read at the moment of each request: clearing it later does not release what already waits,
    // which still needs answer() or measure().
    bool deferred = false;
    int countryRequests = 0;
    int measurements = 0;
    std::vector<std::pair<CountriesSuccess, Failure>> pending;
    std::vector<std::pair<std::vector<sdk::Country>, CountriesMeasured>> pendingCountries;
    std::vector<std::pair<std::vector<sdk::City>, CitiesMeasured>> pendingCities;

  private:
    long latencyOf(const std::string& key) const {
        auto found = latencies.find(key);
        return found == latencies.end() ? 0 : found->second;
    }
};

// Records every connect; completes with the error code `refusal` when one is set.
class RecordingEngine : public EngineFacade {
  public:
    sdk::ConnectionProperties applyConnectionPreferences(sdk::ConnectionProperties properties,
                                                         const LastConnection&) override {
        // Returned unchanged, so the properties a test finds recorded are the ones the caller
        // built.
        return properties;
    }
    void connect(sdk::ConnectionProperties, core::ConnectVia via,
                 const LastConnection& lastConnection, bool refuseIfConnected,
                 Completion completion) override {
        // Recorded before completing, so a completion that looks at `dials` already finds its own
        // entry, and a refused connect is listed as well.
        dials.push_back({via, lastConnection, refuseIfConnected});
        complete(completion);
    }
    void connectDedicatedIP(std::vector<DedicatedIPHost> hosts,
                            const LastConnection& lastConnection, bool, bool refuseIfConnected,
                            Completion completion) override {
        dedicatedHosts.push_back(std::move(hosts));
        // The call has no `via` parameter, so the entry is given DedicatedIp here. The unnamed
        // flag is not kept.
        dials.push_back({core::ConnectVia::DedicatedIp, lastConnection, refuseIfConnected});
        complete(completion);
    }
    void pingDedicatedIP(Completion completion) override {
        ++dedicatedPings;
        // Succeeds even when `refusal` is set, and adds to `dedicatedPings` instead of `dials`.
        if (completion) completion(std::nullopt);
    }
    void connectRecommended(sdk::ConnectionProperties properties,
                            const LastConnection& lastConnection, bool refuseIfConnected,
                            Completion completion) override {
        recommendedProperties.push_back(std::move(properties));
        // Entered as SmartConnect for want of a `via` parameter. The properties go to a vector of
        // their own, which tells this call apart from a quickConnect made with the same `via`.
        dials.push_back({core::ConnectVia::SmartConnect, lastConnection, refuseIfConnected});
        complete(completion);
    }
    void quickConnect(sdk::ConnectionProperties properties, core::ConnectVia via,
                      const LastConnection& lastConnection, bool refuseIfConnected,
                      Completion completion) override {
        quickProperties.push_back(std::move(properties));
        dials.push_back({via, lastConnection, refuseIfConnected});
        complete(completion);
    }

    // Holds its own copy of the last connection, so a later change to the caller's object does not
    // alter what was recorded.
    struct Dial {
        core::ConnectVia via;
        LastConnection lastConnection;
        bool refuseIfConnected;
    };
    std::vector<Dial> dials;
    std::vector<sdk::ConnectionProperties> quickProperties;
    std::vector<sdk::ConnectionProperties> recommendedProperties;
    std::vector<std::vector<DedicatedIPHost>> dedicatedHosts;
    int dedicatedPings = 0;
    // Read when a connect completes, so it has to be set before the connect. It stays in force for
    // later ones until it is reset.
    std::optional<long> refusal;

  private:
    // An empty completion is skipped, as callers may pass none. With `refusal` at 998 the
    // completion gets an Error of domain "Engine" and code 998; otherwise it gets no error.
    void complete(const Completion& completion) const {
        if (!completion) return;
        if (refusal) {
            completion(Error{"Engine", *refusal, "refused", {}});
        } else {
            completion(std::nullopt);
        }
    }
};

// Each alert raised, as its name and details.
class RecordingAlerts : public ConnectionAlerts {
  public:
    void showNoSubscription() override { shown.push_back("noSubscription"); }
    void showUserExpired(int source) override {
        shown.push_back("userExpired " + std::to_string(source));
    }
    void showUserDisabled() override { shown.push_back("userDisabled"); }
    void showPasswordChanged(AppScreen from) override {
        // Screens other than Cities are recorded as Countries.
        shown.push_back(from == AppScreen::Cities ? "passwordChanged Cities"
                                                  : "passwordChanged Countries");
    }
    void showChangeOfConnection(const Server& server, core::ConnectVia via,
                                core::SelectedInterface interface,
                                core::SelectedInterfaceScreen screen) override {
        // Names the server by id, while showSameLocation is given a name. For city 101 picked from
        // a search the entry reads "changeOfConnection 101 City Search Location".
        shown.push_back("changeOfConnection " + server.id + describe(via, interface, screen));
    }
    void showSameLocation(core::ConnectVia via, core::SelectedInterface interface,
                          core::SelectedInterfaceScreen screen,
                          const std::string& serverName) override {
        shown.push_back("sameLocation " + serverName + describe(via, interface, screen));
    }
    void showDedicatedProtocolNotSupported() override {
        shown.push_back("dedicatedProtocolNotSupported");
    }
    void showMissingCredential() override { shown.push_back("missingCredential"); }
    std::vector<std::string> shown;

  private:
    static std::string describe(core::ConnectVia via, core::SelectedInterface interface,
                                core::SelectedInterfaceScreen screen) {
        // Starts with a space so that callers can append it directly to the id or name.
        return " " + core::rawValue(via) + " " + core::rawValue(interface) + " " +
               core::rawValue(screen);
    }
};

// Keeps single-row reloads apart from full ones, so a test can tell that a change touched one row
// and did not redraw the list. Ids stay in call order, repeats included.
class RecordingContentDelegate : public ContentUpdateDelegate {
  public:
    void reloadRow(const std::string& id) override { rows.push_back(id); }
    void reloadContent() override { ++reloads; }
    std::vector<std::string> rows;
    int reloads = 0;
};

// Counts instead of setting a flag, so a notice shown twice does not pass for one.
class RecordingNotice : public ProtocolNoticeDelegate {
  public:
    void showWireGuardBetaInformation() override { ++shown; }
    int shown = 0;
};

// The code doubles as the server's id, so a country is found by the same text in either role.
inline Server country(const std::string& code, const std::string& name) {
    return Server(code, name, ServerType::Country, code);
}

// Unlike a country, a city has its own id, and `code` is that of the country it belongs to.
inline Server city(const std::string& id, const std::string& name, const std::string& code) {
    return Server(id, name, ServerType::City, code);
}

// Keeps order and duplicates, so comparing the result checks the sorting as well as the members.
inline std::vector<std::string> ids(const std::vector<Server>& servers) {
    std::vector<std::string> out;
    for (const auto& server : servers) out.push_back(server.id);
    return out;
}

// The same for shared pointers, which must not be null.
inline std::vector<std::string> ids(const std::vector<ServerPtr>& servers) {
    std::vector<std::string> out;
    for (const auto& server : servers) out.push_back(server->id);
    return out;
}

// Stores in a temp folder, signed in as "alice", with a shared list lock.
struct CatalogueFixture {
    // Runs after the members below are built, so `favorites` already exists when the user name is
    // written.
    CatalogueFixture() {
        (void)stores.defaults->set("UserPreferences.vpnUsername", std::string("alice"));
    }
    // Must stay the first member: the preferences, the tracker and `favorites` are initialised
    // from it and are destroyed before it.
    core::store_test::StoreFixture stores;
    std::shared_ptr<core::PreservedPreferences> preferences =
        std::make_shared<core::PreservedPreferences>(stores.preserved());
    std::shared_ptr<core::AppPreferences> appPreferences =
        std::make_shared<core::AppPreferences>(stores.appPreferences());
    std::shared_ptr<RecordingTracker> tracker = std::make_shared<RecordingTracker>(stores.defaults);
    // Recursive, so a thread that already holds it can enter another locked call. It is shared by
    // pointer so that a second store can be built on the same lock.
    std::shared_ptr<std::recursive_mutex> lock = std::make_shared<std::recursive_mutex>();
    FavoritesStore favorites{preferences, appPreferences, tracker, lock, stores.center};

    // Counts posts since the fixture was built, matching the whole name. To check a single step,
    // compare the count before and after it.
    std::size_t count(const std::string& name) const {
        std::size_t n = 0;
        for (const auto& note : stores.posts) n += note.name == name ? 1 : 0;
        return n;
    }
};

}  // namespace qox::catalogue::test
