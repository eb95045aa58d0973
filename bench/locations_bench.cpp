// The location lists over the large inventory (100 countries, 2,000 cities), offscreen: one
// keystroke into the real search field until the list's viewport has repainted, against the
// model's own filtering for the same text; and a new country list to the repainted table,
// against assigning the model's content alone. Targets: each under one 16 ms frame; at most
// twice the model's own work where that is measurable (the 2,000-city list).
//
// 8-core box shared with seven other builds, medians: a country keystroke 0.28-0.49 ms against
// the model's 8-10 µs; a new country list 0.26-0.89 ms against assigning it 1.6 µs. A city
// keystroke was 0.78 ms against the model's 0.17 ms (4.6×; 4.3× in instructions under
// callgrind: 5.30 M against 1.24 M). Its rows are now drawn once per list, order and
// measurement and a keystroke hands the list only the matches' places, shared rather than
// copied: 2.39 M instructions against the model's 1.24 M (1.9×); 0.51 ms against 0.28 ms on
// the loaded box. In wall time that was still 0.78-0.80 ms against 0.29-0.32 ms (2.5-2.8×):
// each keystroke copied the filtered list out of the model twice and its 2,000 records once
// more, and the field's clear button, fading in and out, left objects to delete that piled
// up in this loop. The list's state now takes the published list as it comes and keeps
// places, not records, and the loop lets go of what the event loop would: 0.60-0.69 ms against
// 0.32-0.36 ms (1.9×). All far under 16 ms.
#include "catalogue/cities_controller_model.h"
#include "catalogue/countries_model.h"
#include "catalogue/location_list_builder.h"
#include "platform/main_queue.h"
#include "provider/inventory_generator.h"
#include "sdk/inventory.h"
#include "store_test_support.h"
#include "ui/kit/row_list_view.h"
#include "ui/kit/text_fields.h"
#include "ui/locations/city_list_screen.h"
#include "ui/locations/country_list_screen.h"

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace qox;

struct Catalogue {
    Catalogue() {
        auto app = stores.appPreferences();
        auto inventory = sdk::Inventory::fromJsonText(
            provider::generateInventory(provider::InventoryShape::large()).dump());
        catalogue::LocationListBuilder builder(app, stores.center);
        std::optional<catalogue::Server> recommended;
        countries = builder.buildServers(inventory.value().countries(), {}, recommended, {});
        for (const auto& country : countries) {
            for (const auto& city : country->servers.value_or(std::vector<catalogue::ServerPtr>{}))
                cities.push_back(city);
        }
    }
    core::store_test::StoreFixture stores;
    std::shared_ptr<core::PreservedPreferences> preferences =
        std::make_shared<core::PreservedPreferences>(stores.preserved());
    std::vector<catalogue::ServerPtr> countries;
    std::vector<catalogue::ServerPtr> cities;
};

Catalogue& large() {
    static Catalogue catalogue;
    return catalogue;
}

std::shared_ptr<catalogue::CountriesModel> countriesModel() {
    auto& c = large();
    catalogue::CountriesModel::Services services;
    services.preference = c.preferences;
    services.center = &c.stores.center;
    auto model = catalogue::CountriesModel::create(services);
    model->countriesContent.set(c.countries);
    model->content.set(c.countries);
    return model;
}

std::shared_ptr<catalogue::CitiesControllerModel> citiesModel() {
    auto& c = large();
    auto model = catalogue::CitiesControllerModel::create(
        {nullptr, nullptr, c.preferences, nullptr, nullptr, &c.stores.center});
    return model;
}

// Alternately types "a" and erases it, so each keystroke changes the list. Objects a keystroke
// lets go of later (the field's clear button fades in and out) go as the event loop lets them:
// kept, they would pile up and every later keystroke would walk them.
template <typename Screen>
void typeAndRepaint(benchmark::State& state, Screen& screen) {
    auto* field = screen.searchField();
    auto* viewport = screen.list()->viewport();
    bool typed = false;
    for (auto _ : state) {
        QTest::keyClick(field, typed ? Qt::Key_Backspace : Qt::Key_A);
        typed = !typed;
        QCoreApplication::sendPostedEvents();
        viewport->repaint();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_CountrySearchKeystrokeToRepaint(benchmark::State& state) {
    auto model = countriesModel();
    auto list = locations::CountryListState::create(
        {model, nullptr, nullptr, nullptr, &large().stores.center});
    locations::CountryListScreen screen(list, nullptr, large().stores.center,
                                        locations::LocationTexts(), {});
    screen.resize(460, 560);
    screen.show();
    QCoreApplication::processEvents();
    typeAndRepaint(state, screen);
}
BENCHMARK(BM_CountrySearchKeystrokeToRepaint)->Unit(benchmark::kMicrosecond);

void BM_CountryFilterContentAlone(benchmark::State& state) {
    auto model = countriesModel();
    bool typed = false;
    for (auto _ : state) {
        model->searchingValue.set(typed ? std::string() : std::string("a"));
        typed = !typed;
        model->filterContent();
    }
}
BENCHMARK(BM_CountryFilterContentAlone)->Unit(benchmark::kMicrosecond);

void BM_CitySearchKeystrokeToRepaint(benchmark::State& state) {
    auto model = citiesModel();
    auto list = locations::CityListState::create({model, nullptr, large().preferences});
    locations::CityListScreen screen(list, nullptr, large().stores.center,
                                     locations::LocationTexts(), {});
    list->fill(large().cities, std::string("Cities / All"));
    screen.resize(460, 560);
    screen.show();
    QCoreApplication::processEvents();
    typeAndRepaint(state, screen);
}
BENCHMARK(BM_CitySearchKeystrokeToRepaint)->Unit(benchmark::kMicrosecond);

void BM_CityFilterContentAlone(benchmark::State& state) {
    auto model = citiesModel();
    model->content.set(large().cities);
    model->contentWithCities.set(large().cities);
    bool typed = false;
    for (auto _ : state) {
        model->searchingValue.set(typed ? std::string() : std::string("a"));
        typed = !typed;
        model->filterContent();
    }
}
BENCHMARK(BM_CityFilterContentAlone)->Unit(benchmark::kMicrosecond);

void BM_NewCountryListToRepaint(benchmark::State& state) {
    auto model = countriesModel();
    auto list = locations::CountryListState::create(
        {model, nullptr, nullptr, nullptr, &large().stores.center});
    locations::CountryListScreen screen(list, nullptr, large().stores.center,
                                        locations::LocationTexts(), {});
    screen.resize(460, 560);
    screen.show();
    QCoreApplication::processEvents();
    auto* viewport = screen.list()->viewport();
    for (auto _ : state) {
        // A fresh vector each time, as a new fetch delivers it.
        model->content.set(std::vector<catalogue::ServerPtr>(large().countries));
        QCoreApplication::sendPostedEvents();
        viewport->repaint();
    }
}
BENCHMARK(BM_NewCountryListToRepaint)->Unit(benchmark::kMicrosecond);

void BM_AssignCountryContentAlone(benchmark::State& state) {
    auto model = countriesModel();
    for (auto _ : state) {
        model->content.set(std::vector<catalogue::ServerPtr>(large().countries));
    }
}
BENCHMARK(BM_AssignCountryContentAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
