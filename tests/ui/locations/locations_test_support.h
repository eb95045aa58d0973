/*
 * Builds the country list state on the catalogue's model and favourites store, with a fake
 * inventory, a recording engine and a hand-driven main queue. A test changes flags or the
 * inventory first, then calls appear() and drains the queue before it reads rows.
 */
#pragma once

#include "catalogue/sdk_inventory_source.h"
#include "catalogue_test_support.h"
#include "platform/manual_main_queue.h"
#include "platform/memory_keychain.h"
#include "ui/locations/country_list_state.h"

#include <fstream>

namespace qox::locations::test {

using catalogue::Server;
using catalogue::ServerType;

using catalogue::test::sdkCountry;

// The country list state over the catalogue's real CountriesModel and favourites store.
struct ListFixture : catalogue::test::CatalogueFixture {
    // The members below are already built when this body runs, so the queue, the JSON and the
    // inventory list serve work begun after construction, such as appear().
    ListFixture() {
        platform::MainQueue::setBackend(queue);
        std::ofstream(stores.folder + "/countries.json")
            << R"({"DE": {"priority": 5, "is_p2p": true}, "IT": {"priority": 9, "is_p2p": false}})";
        sdk::City berlin;
        berlin.id = 11;
        berlin.name = "Berlin";
        berlin.countryCode = "DE";
        // The order is deliberately not alphabetical, so a test of sorting by name can fail.
        // Germany alone has a city.
        inventory->list =
            std::vector{sdkCountry("DE", "Germany", {berlin}), sdkCountry("IT", "W\xC5\x82ochy"),
                        sdkCountry("FR", "France")};
    }
    // The state goes before the model it was built on. The drain then runs what is still queued
    // while the backend is set; the backend is static and would otherwise outlast the fixture.
    ~ListFixture() {
        state.reset();
        model.reset();
        queue->drain();
        platform::MainQueue::setBackend(nullptr);
    }

    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& row : state->rows.get()) out.push_back(row.title);
        return out;
    }
    // count may be 0 to 4, one for each code. The codes differ from DE, IT and FR, so no listed
    // country gains a star.
    void addFavorites(int count) {
        const char* codes[] = {"AA", "BB", "CC", "DD"};
        for (int i = 0; i < count; ++i) {
            Server record(codes[i], codes[i], ServerType::Country, codes[i]);
            store->addFavorite(record, catalogue::FavoriteVia::Location);
        }
        queue->drain();
    }

    // Members initialise in the order declared, and later ones take earlier ones: store, fetcher,
    // model, then state. Keep that order.
    std::shared_ptr<platform::ManualMainQueue> queue =
        std::make_shared<platform::ManualMainQueue>();
    std::shared_ptr<catalogue::test::FakeInventory> inventory =
        std::make_shared<catalogue::test::FakeInventory>();
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
    std::shared_ptr<catalogue::FavoritesStore> store = std::make_shared<catalogue::FavoritesStore>(
        preferences, appPreferences, tracker, lock, stores.center);
    std::shared_ptr<catalogue::EngineDataFetcher> fetcher =
        std::make_shared<catalogue::EngineDataFetcher>(store, tracker, inventory, stores.bundle,
                                                       clock);
    std::shared_ptr<catalogue::test::RecordingEngine> engine =
        std::make_shared<catalogue::test::RecordingEngine>();
    std::shared_ptr<catalogue::test::RecordingAlerts> alerts =
        std::make_shared<catalogue::test::RecordingAlerts>();
    std::shared_ptr<api::AppManager> appManager = std::make_shared<api::AppManager>(
        stores.defaults, std::make_shared<platform::MemoryKeychain>("AppManager"));
    std::shared_ptr<catalogue::CountriesModel> model =
        catalogue::CountriesModel::create({nullptr, engine, fetcher, preferences, tracker,
                                           appManager, alerts, &stores.center, clock});
    std::shared_ptr<CountryListState> state =
        CountryListState::create({model, fetcher, appManager, tracker, &stores.center});
};

}  // namespace qox::locations::test
