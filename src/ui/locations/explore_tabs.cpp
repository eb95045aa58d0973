#include "ui/locations/explore_tabs.h"

#include "ui/kit/nib_loadable.h"
#include "ui/kit/scene_registry.h"
#include "ui/locations/country_list_screen.h"
#include "ui/locations/sort_view.h"

namespace qox::locations {

ExploreTabViewController::ExploreTabViewController(const LocationServices& services,
                                                   QWidget* parent)
    : QStackedWidget(parent) {
    setObjectName(QStringLiteral("ExploreTabViewController"));
    auto state = CountryListState::create(
        {catalogue::CountriesModel::create(services.countries),
         services.countries.engineDataFetcher, services.countries.appManager,
         services.countries.eventTracker, services.countries.center});
    countries_ = new CountryListScreen(std::move(state), services.gate, services.center(),
                                       LocationTexts(services.localizer), {}, this);
    addWidget(countries_);
    connect(this, &QStackedWidget::currentChanged, this, [this](int page) {
        if (pageChanged_) pageChanged_(page);
    });
}

void registerLocationScenes(std::function<LocationServices()> makeServices) {
    auto& registry = kit::SceneRegistry::shared();
    registry.add("Main", "CountriesViewController", [makeServices](QWidget* parent) -> QWidget* {
        return new ExploreTabViewController(makeServices(), parent);
    });
    registry.add(kit::kNibStoryboard, "SortView", [makeServices](QWidget* parent) -> QWidget* {
        const auto services = makeServices();
        return new SortView(services.countries.appManager, services.center(),
                            LocationTexts(services.localizer), parent);
    });
}

}  // namespace qox::locations
