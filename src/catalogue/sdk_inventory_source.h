#pragma once

#include "catalogue/engine_data_fetcher.h"
#include "sdk/connection_manager.h"

#include <functional>
#include <memory>

namespace qox::catalogue {

// The catalogue's inventory calls over the SDK's connection manager. Answers arrive on the
// SDK's queue.
class SdkInventorySource : public InventorySource {
  public:
    using ManagerLookup = std::function<std::shared_ptr<sdk::ConnectionManager>()>;

    explicit SdkInventorySource(std::shared_ptr<sdk::ConnectionManager> manager)
        : lookup_([manager = std::move(manager)] { return manager; }) {}
    // The launch sets the SDK's manager up while screens are already being built: a source
    // made before then finds the manager at its first call instead of holding none for good.
    explicit SdkInventorySource(ManagerLookup lookup) : lookup_(std::move(lookup)) {}

    void countries(CountriesSuccess success, Failure failure) override;
    void optimizedCountries(std::vector<sdk::Country> countries,
                            CountriesMeasured completion) override;
    void optimizedCities(std::vector<sdk::City> cities, CitiesMeasured completion) override;
    int status() const override;

  private:
    std::shared_ptr<sdk::ConnectionManager> manager() const {
        return lookup_ ? lookup_() : nullptr;
    }
    static Error noManager();

    ManagerLookup lookup_;
};

}  // namespace qox::catalogue
