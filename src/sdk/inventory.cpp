/*
 * Builds the list of countries from an inventory document and answers lookups over it. Both ways
 * in find the country list first and then hand it to the record decoders: text is parsed into a
 * local document that the decoders may empty, while a caller's document is only copied from. The
 * lookups scan the records in order and return pointers into the stored list, so a result must not
 * outlive it.
 */
#include "sdk/inventory.h"

#include "sdk/sdk_errors.h"

namespace qox::sdk {

namespace {

// The country list of an inventory document, or why it has none.
template <typename Json>
Result<Json*> countryListOf(Json& document) {
    if (!document.is_object()) {
        return makeSdkError(sdk_error::kInventoryUnavailable,
                            "The server inventory is not a JSON object");
    }
    auto list = document.find("countries");
    if (list == document.end()) {
        return makeSdkError(sdk_error::kInventoryUnavailable,
                            "The server inventory has no country list");
    }
    // Points into the caller's document, which must stay alive while the list is in use.
    return &*list;
}

}  // namespace

Inventory::Inventory(std::vector<Country> countries) : countries_(std::move(countries)) {}

Result<Inventory> Inventory::fromJsonText(std::string_view text) {
    // The false argument makes a syntax fault yield a discarded value instead of an exception.
    auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        return makeSdkError(sdk_error::kInventoryUnavailable,
                            "The server inventory is not valid JSON");
    }
    auto list = countryListOf(document);
    if (!list) {
        return list.error();
    }
    // Moves the records out of the parsed document instead of copying them.
    auto countries = consumeCountries(*list.value());
    if (!countries) {
        return countries.error();
    }
    return Inventory(std::move(countries).value());
}

Result<Inventory> Inventory::fromJson(const nlohmann::json& document) {
    auto list = countryListOf(document);
    if (!list) {
        return list.error();
    }
    auto countries = countriesFromJson(*list.value());
    if (!countries) {
        return countries.error();
    }
    return Inventory(std::move(countries).value());
}

nlohmann::json Inventory::toJson() const {
    // Qualified because the member toJson hides the free functions of that name. The version is
    // written here but not looked at when reading.
    return {{"version", 1}, {"countries", sdk::toJson(countries_)}};
}

const Country* Inventory::country(std::string_view code) const {
    for (const auto& country : countries_) {
        // A country without a code is skipped whatever is asked for. The comparison is exact, so
        // case matters.
        if (country.code && *country.code == code) {
            return &country;
        }
    }
    return nullptr;
}

std::optional<std::pair<const Country*, const City*>> Inventory::city(long id) const {
    for (const auto& country : countries_) {
        if (!country.cities) {
            continue;
        }
        for (const auto& city : *country.cities) {
            // The first match in list order wins if an id occurs twice.
            if (city.id == id) {
                return std::make_pair(&country, &city);
            }
        }
    }
    return std::nullopt;
}

std::optional<Inventory::Placement> Inventory::findServer(std::string_view address) const {
    // Compares plain text, so two spellings of one IPv6 address do not match.
    auto matches = [&](const DataCenter& dc) {
        return (dc.hostName && *dc.hostName == address) || (dc.ip && *dc.ip == address);
    };
    for (const auto& country : countries_) {
        // Cities first: a country may list some of their servers again at its own level.
        if (country.cities) {
            for (const auto& city : *country.cities) {
                if (!city.dataCenters) {
                    continue;
                }
                for (const auto& dc : *city.dataCenters) {
                    if (matches(dc)) {
                        return Placement{&country, &city, &dc};
                    }
                }
            }
        }
        if (country.dataCenters) {
            for (const auto& dc : *country.dataCenters) {
                if (matches(dc)) {
                    return Placement{&country, nullptr, &dc};
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace qox::sdk
