#include "catalogue/sdk_inventory_source.h"

namespace qox::catalogue {

void SdkInventorySource::countries(CountriesSuccess success, Failure failure) {
    manager_->countries(std::move(success), std::move(failure));
}

int SdkInventorySource::status() const {
    return manager_->status();
}

}  // namespace qox::catalogue
