#include "catalogue/sdk_inventory_source.h"

namespace qox::catalogue {

void SdkInventorySource::countries(CountriesSuccess success, Failure failure) {
    manager_->countries(std::move(success), std::move(failure));
}

void SdkInventorySource::optimizedCountries(std::vector<sdk::Country> countries,
                                            CountriesMeasured completion) {
    manager_->optimizedCountries(std::move(countries), std::move(completion));
}

void SdkInventorySource::optimizedCities(std::vector<sdk::City> cities, CitiesMeasured completion) {
    manager_->optimizedCities(std::move(cities), std::move(completion));
}

int SdkInventorySource::status() const {
    return manager_->status();
}

}  // namespace qox::catalogue
