/*
 * Turns the bundled JSON into a map by country code and copies its values onto server records.
 * load() finds the path, read() takes the bytes and decode() checks them; the first failure ends
 * the chain with a number for its kind: 1 not JSON, 2 not an object, 3 a bad entry, 4 unreadable.
 * The apply methods overwrite rather than merge, so a record without an entry loses the values it
 * had.
 */
#include "catalogue/countries_file.h"

#include <fstream>
#include <sstream>

namespace qox::catalogue {

namespace {

Error fileError(long code, std::string text) {
    return Error{std::string(CountriesFile::kErrorDomain), code, std::move(text), {}};
}

// The pointer leads into the map and is good only while the map and that entry exist; an unknown
// code gives null.
const LocalJsonCountry* entry(const LocalCountries& countries, const std::string& code) {
    auto found = countries.find(code);
    return found == countries.end() ? nullptr : &found->second;
}

}  // namespace

Result<LocalCountries> CountriesFile::decode(std::string_view text) {
    // The last argument turns parse exceptions off; bad text yields a discarded value instead.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        return fileError(1, "The countries file is not JSON.");
    }
    if (!json.is_object()) {
        return fileError(2, "The countries file is not a JSON object.");
    }
    LocalCountries countries;
    for (const auto& [code, value] : json.items()) {
        try {
            // A missing field or a wrong type throws here. Catching inside the loop lets the error
            // name the country, and returning drops the entries read so far.
            countries.emplace(code, value.get<LocalJsonCountry>());
        } catch (const nlohmann::json::exception& error) {
            return fileError(3, "Country \"" + code + "\" in the countries file: " + error.what());
        }
    }
    return countries;
}

Result<LocalCountries> CountriesFile::read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return fileError(4, "The countries file cannot be read: " + path);
    }
    std::ostringstream content;
    // An empty file inserts nothing, which sets failbit on `content` but not on `file`; decode()
    // then gets empty text and answers with error 1.
    content << file.rdbuf();
    if (file.bad()) {
        return fileError(4, "The countries file cannot be read: " + path);
    }
    return decode(content.str());
}

std::optional<Result<LocalCountries>> CountriesFile::load(const platform::Bundle& bundle) {
    auto path = bundle.path(kResourceName, kResourceType);
    if (!path) {
        return std::nullopt;
    }
    return read(*path);
}

void CountriesFile::applyToCountry(const LocalCountries& countries, Server& country) {
    const auto* local = entry(countries, country.code);
    country.priority = local ? local->priority : 0;
    country.p2p = local ? local->p2p : false;
    // The quantum and streaming flags are optional in an entry; one without them counts as false.
    country.quantumResistant = local ? local->quantumResistant.value_or(false) : false;
    country.isStreaming = local ? local->isStreaming.value_or(false) : false;
}

void CountriesFile::applyToStored(const LocalCountries& countries, Server& stored) {
    const auto* local = entry(countries, stored.id);
    stored.p2p = local ? local->p2p : false;
    stored.quantumResistant = local ? local->quantumResistant.value_or(false) : false;
}

}  // namespace qox::catalogue
