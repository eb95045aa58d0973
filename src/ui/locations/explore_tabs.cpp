/*
 * Assembles the location pages and registers them as scenes that can be built by name. The tab
 * widget stacks two pages: the country list with the ping area below it, and the city list.
 * Choosing a country stores its servers and title, fills the city page and switches to it; the
 * city page's callback switches back. The registration function hands a services factory to the
 * scene builders, which call it when a scene is built.
 */
#include "ui/locations/explore_tabs.h"

#include "catalogue/cities_controller_model.h"
#include "ui/kit/nib_loadable.h"
#include "ui/kit/scene_registry.h"
#include "ui/locations/city_list_screen.h"
#include "ui/locations/country_list_screen.h"
#include "ui/locations/explore_controller.h"
#include "ui/locations/left_panel_view.h"
#include "ui/locations/second_design_screen.h"
#include "ui/locations/settings_location_view.h"
#include "ui/locations/sort_view.h"

#include <QVBoxLayout>

namespace qox::locations {

ExploreTabViewController::ExploreTabViewController(const LocationServices& services,
                                                   QWidget* parent)
    : QStackedWidget(parent) {
    setObjectName(QStringLiteral("ExploreTabViewController"));
    const auto& base = services.countries;
    const LocationTexts texts(services.localizer);
    // The one countries model serves both the list state and the notice delegate set further down,
    // so both work on the same data.
    auto model = catalogue::CountriesModel::create(base);
    auto state = CountryListState::create(
        {model, base.engineDataFetcher, base.appManager, base.eventTracker, base.center});
    auto* first = new QWidget(this);
    auto* column = new QVBoxLayout(first);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    countries_ = new CountryListScreen(
        std::move(state), services.gate, services.center(), texts,
        [this](const catalogue::ServerPtr& country) {
            // citiesOf returns null for rows without a city page, and showCities takes a
            // reference, so null is stopped here.
            if (country) showCities(*country);
        },
        first);
    column->addWidget(countries_, 1);
    // Falls back to the shared localizer, which may itself be null, hence the second check in the
    // callback. The callback holds its own copy of the pointer, so the localizer lasts as long as
    // the model can ask for the language.
    const auto localizer = services.localizer ? services.localizer : core::Localizer::shared();
    ping_ = new ExploreController(
        std::make_shared<ExploreModel>(
            base.preference,
            [localizer] { return localizer ? localizer->language() : std::nullopt; }),
        services.center(), texts, first);
    column->addWidget(ping_);
    // selectPage passes its number straight to setCurrentIndex, so the pages must be added in the
    // order of the Countries and Cities values.
    addWidget(first);

    auto cityModel = catalogue::CitiesControllerModel::create({base.engineDataFetcher, base.engine,
                                                               base.preference, base.eventTracker,
                                                               base.alerts, base.center});
    cities_ = new CityListScreen(
        CityListState::create({cityModel, base.engineDataFetcher, base.preference}), services.gate,
        services.center(), texts, [this] { selectPage(Countries); }, this);
    addWidget(cities_);
    citiesTitle_ = texts("cities").toStdString();

    // The delegates are made after the screens because they take the screen pointers. Holding them
    // in members gives them the lifetime of this widget.
    countriesNotice_ = std::make_shared<ScreenNoticeDelegate>(services.wireGuardNotice, countries_);
    model->setCountriesDelegate(countriesNotice_);
    citiesNotice_ = std::make_shared<ScreenNoticeDelegate>(services.wireGuardNotice, cities_);
    cityModel->setCitiesDelegate(citiesNotice_);

    // Connected after both pages are in. QStackedWidget also emits currentChanged when its first
    // page is added, and that signal is not passed on. pageChanged_ may be empty, so it is tested
    // before the call.
    connect(this, &QStackedWidget::currentChanged, this, [this](int page) {
        if (pageChanged_) pageChanged_(page);
    });
}

void ExploreTabViewController::showCities(const catalogue::Server& country) {
    // Stored before the switch because selectPage fills the page from these members. With the
    // title "Cities" and a country named "Poland", the heading becomes "Cities / Poland".
    citiesToShow_ = country.servers;
    citiesCountryName_ = citiesTitle_ + " / " + country.name;
    selectPage(Cities);
}

void ExploreTabViewController::selectPage(int page) {
    // Filled before the page is raised, so it does not appear with the former country's rows.
    // Selecting the page again refills it from the last country stored.
    if (page == Cities) cities_->state().fill(citiesToShow_, citiesCountryName_);
    setCurrentIndex(page);
}

void registerLocationScenes(std::function<LocationServices()> makeServices) {
    auto& registry = kit::SceneRegistry::shared();
    // This scene name opens the whole two-page tab widget, not the CountriesViewController1 design
    // registered next. The services are gathered inside the builder, so a scene gets what
    // makeServices returns at that moment, not at registration. As in the other builders, the new
    // widget is handed its parent, which owns it under Qt's rules; with a null parent the caller
    // does.
    registry.add("Main", "CountriesViewController", [makeServices](QWidget* parent) -> QWidget* {
        return new ExploreTabViewController(makeServices(), parent);
    });
    // No page of the app opens this single-table design; it stays a scene a layout may use.
    registry.add("Main", CountriesViewController1::kScene,
                 [makeServices](QWidget* parent) -> QWidget* {
                     return CountriesViewController1::make(makeServices(), parent);
                 });
    registry.add("Main", LeftPanelViewController::kScene,
                 [makeServices](QWidget* parent) -> QWidget* {
                     return new LeftPanelViewController(makeServices(), parent);
                 });
    registry.add(SettingsLocationViewController::kStoryboard,
                 SettingsLocationViewController::kScene,
                 [makeServices](QWidget* parent) -> QWidget* {
                     return new SettingsLocationViewController(makeServices(), parent);
                 });
    registry.add(kit::kNibStoryboard, "SortView", [makeServices](QWidget* parent) -> QWidget* {
        // Kept in a local because three of the arguments below come from it; calling makeServices
        // for each could mix separate sets of services.
        const auto services = makeServices();
        return new SortView(services.countries.appManager, services.center(),
                            LocationTexts(services.localizer), parent);
    });
}

}  // namespace qox::locations
