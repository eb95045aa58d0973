#pragma once

#include "api/app_manager.h"
#include "catalogue/countries_model.h"
#include "core/event_tracker.h"
#include "core/localizer.h"
#include "ui/kit/connect_gate.h"
#include "ui/locations/wireguard_notice.h"

#include <QStackedWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::locations {

class CityListScreen;
class CountryListScreen;
class ExploreController;

// What the location screens are built over; the app gives it once.
struct LocationServices {
    catalogue::CountriesModel::Services countries;
    std::shared_ptr<const kit::ConnectGate> gate;
    std::shared_ptr<const core::Localizer> localizer;  // none: the shared one
    std::shared_ptr<WireGuardNotice> wireGuardNotice;
    std::shared_ptr<core::AppPreferences> appPreferences;  // the left panel's recommended location

    platform::NotificationCenter& center() const {
        return countries.center ? *countries.center : platform::NotificationCenter::defaultCenter();
    }
};

// The explore page of the main window: the country list with the ping area first, a
// country's cities second.
class ExploreTabViewController : public QStackedWidget {
  public:
    enum Page { Countries = 0, Cities = 1 };

    explicit ExploreTabViewController(const LocationServices& services, QWidget* parent = nullptr);

    CountryListScreen* countries() const { return countries_; }
    CityListScreen* cities() const { return cities_; }
    ExploreController* pingArea() const { return ping_; }
    const std::optional<std::vector<catalogue::ServerPtr>>& citiesToShow() const {
        return citiesToShow_;
    }
    const std::optional<std::string>& citiesCountryName() const { return citiesCountryName_; }

    // The country's cities and the title "<cities> / <name>", then the city page.
    void showCities(const catalogue::Server& country);
    // The city page is filled from the last country handed over before it shows.
    void selectPage(int page);
    // Runs after every page change, with the page now shown.
    void setPageChanged(std::function<void(int page)> hook) { pageChanged_ = std::move(hook); }

  private:
    CountryListScreen* countries_;
    CityListScreen* cities_;
    ExploreController* ping_;
    std::shared_ptr<ScreenNoticeDelegate> countriesNotice_;
    std::shared_ptr<ScreenNoticeDelegate> citiesNotice_;
    std::optional<std::vector<catalogue::ServerPtr>> citiesToShow_;
    std::optional<std::string> citiesCountryName_;
    std::string citiesTitle_;
    std::function<void(int)> pageChanged_;
};

// Registers the explore page as the main window's Locations page, the left panel, the sort
// popover's content and the settings location picker. The services are made with each scene:
// the SDK's inventory exists only once the SDK has started, after sign-in.
void registerLocationScenes(std::function<LocationServices()> makeServices);

}  // namespace qox::locations
