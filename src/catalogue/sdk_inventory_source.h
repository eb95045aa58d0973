#pragma once

#include "catalogue/engine_data_fetcher.h"
#include "sdk/connection_manager.h"

#include <memory>

namespace qox::catalogue {

// The catalogue's inventory calls over the SDK's connection manager. Answers arrive on the
// SDK's queue.
class SdkInventorySource : public InventorySource {
  public:
    explicit SdkInventorySource(std::shared_ptr<sdk::ConnectionManager> manager)
        : manager_(std::move(manager)) {}

    void countries(CountriesSuccess success, Failure failure) override;
    void optimizedCountries(std::vector<sdk::Country> countries,
                            CountriesMeasured completion) override;
    void optimizedCities(std::vector<sdk::City> cities, CitiesMeasured completion) override;
    int status() const override;

  private:
    std::shared_ptr<sdk::ConnectionManager> manager_;
};

}  // namespace qox::catalogue
