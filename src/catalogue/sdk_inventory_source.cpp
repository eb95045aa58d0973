/*
 * Forwards inventory requests to the connection manager, which is looked up again at each call and
 * kept alive by a local shared pointer during the forwarding. Without a manager, the request
 * methods pass one common error to their callback and status() answers 0.
 */
#include "catalogue/sdk_inventory_source.h"

namespace qox::catalogue {

Error SdkInventorySource::noManager() {
    return Error{std::string(EngineDataFetcher::kErrorDomain),
                 EngineDataFetcher::kNoInventorySource,
                 "No VPN service inventory is available.",
                 {}};
}

void SdkInventorySource::countries(CountriesSuccess success, Failure failure) {
    auto held = manager();
    if (!held) {
        // This report comes before the method returns, on the caller's thread, so a caller must be
        // ready for its callback to run inside the call.
        if (failure) failure(noManager());
        return;
    }
    held->countries(std::move(success), std::move(failure));
}

void SdkInventorySource::optimizedCountries(std::vector<sdk::Country> countries,
                                            CountriesMeasured completion) {
    auto held = manager();
    if (!held) {
        if (completion) completion(std::nullopt, noManager());
        return;
    }
    held->optimizedCountries(std::move(countries), std::move(completion));
}

void SdkInventorySource::optimizedCities(std::vector<sdk::City> cities, CitiesMeasured completion) {
    auto held = manager();
    if (!held) {
        if (completion) completion(std::nullopt, noManager());
        return;
    }
    held->optimizedCities(std::move(cities), std::move(completion));
}

int SdkInventorySource::status() const {
    auto held = manager();
    return held ? held->status() : 0;
}

}  // namespace qox::catalogue
