#pragma once

#include "api/app_manager.h"
#include "catalogue/countries_model.h"
#include "core/event_tracker.h"
#include "core/localizer.h"
#include "ui/kit/connect_gate.h"

#include <QStackedWidget>

#include <functional>
#include <memory>

namespace qox::locations {

class CountryListScreen;

// What the location screens are built over; the app gives it once.
struct LocationServices {
    catalogue::CountriesModel::Services countries;
    std::shared_ptr<const kit::ConnectGate> gate;
    std::shared_ptr<const core::Localizer> localizer;  // none: the shared one

    platform::NotificationCenter& center() const {
        return countries.center ? *countries.center : platform::NotificationCenter::defaultCenter();
    }
};

// The explore page of the main window: the country list first, a country's cities second.
class ExploreTabViewController : public QStackedWidget {
  public:
    enum Page { Countries = 0, Cities = 1 };

    explicit ExploreTabViewController(const LocationServices& services, QWidget* parent = nullptr);

    CountryListScreen* countries() const { return countries_; }
    // Runs after every page change, with the page now shown.
    void setPageChanged(std::function<void(int page)> hook) { pageChanged_ = std::move(hook); }

  private:
    CountryListScreen* countries_;
    std::function<void(int)> pageChanged_;
};

// Registers the explore page as the main window's Locations page, and the sort popover's
// content. The services are made with each page: the SDK's inventory exists only once the
// SDK has started, after sign-in.
void registerLocationScenes(std::function<LocationServices()> makeServices);

}  // namespace qox::locations
