#pragma once

#include "catalogue/server.h"
#include "platform/bundle.h"
#include "platform/error.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qox::catalogue {

// Country code (exact, case-sensitive) to what the inventory does not say about a country.
using LocalCountries = std::map<std::string, LocalJsonCountry>;

// The countries file among the application's resources: popularity and the P2P, streaming and
// quantum-resistance flags of each country. Decoding is all or nothing, so one damaged entry
// never leaves half the countries ranked.
class CountriesFile {
  public:
    static constexpr std::string_view kErrorDomain = "CountriesFile";
    static constexpr std::string_view kResourceName = "countries";
    static constexpr std::string_view kResourceType = "json";

    static Result<LocalCountries> decode(std::string_view text);
    static Result<LocalCountries> read(const std::string& path);
    // Nothing when the bundle holds no such resource; else the file's content or its error.
    static std::optional<Result<LocalCountries>> load(const platform::Bundle& bundle);

    // A built country takes priority and all three flags (0 and false without an entry).
    static void applyToCountry(const LocalCountries& countries, Server& country);
    // A stored favourite or recent takes the P2P and quantum flags only; the lookup is by id,
    // so a stored city never finds an entry and gets both false.
    static void applyToStored(const LocalCountries& countries, Server& stored);
};

}  // namespace qox::catalogue
