/*
 * Builds a complete server inventory as JSON from a shape and a seed. Three nested loops go
 * through countries, their cities and the servers of each city, and each finished level is moved
 * into the one above it. Countries come from a fixed table until it runs out, then from random
 * syllables, which also name the cities after the first in each country. One random engine is
 * shared by the whole run, so an added, removed or reordered draw changes the names that follow
 * it. Server addresses don't use it; they are worked out from a running server number.
 */
#include "provider/inventory_generator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace qox::provider {

namespace {

// One table row; `city` becomes the first city of its country. A row's position matters too: it
// decides whether the country is used in a small inventory, gets an extra city or is marked
// virtual.
struct KnownCountry {
    const char* code;
    const char* name;
    const char* city;
};

// Real names make screens and logs read naturally; past this list names are made up.
constexpr KnownCountry kCountries[] = {
    {"US", "United States", "New York"},
    {"GB", "United Kingdom", "London"},
    {"DE", "Germany", "Berlin"},
    {"FR", "France", "Paris"},
    {"NL", "Netherlands", "Amsterdam"},
    {"CA", "Canada", "Toronto"},
    {"AU", "Australia", "Sydney"},
    {"JP", "Japan", "Tokyo"},
    {"SG", "Singapore", "Singapore"},
    {"CH", "Switzerland", "Zurich"},
    {"SE", "Sweden", "Stockholm"},
    {"NO", "Norway", "Oslo"},
    {"DK", "Denmark", "Copenhagen"},
    {"FI", "Finland", "Helsinki"},
    {"IE", "Ireland", "Dublin"},
    {"ES", "Spain", "Madrid"},
    {"IT", "Italy", "Milan"},
    {"PT", "Portugal", "Lisbon"},
    {"BE", "Belgium", "Brussels"},
    {"AT", "Austria", "Vienna"},
    {"PL", "Poland", "Warsaw"},
    {"CZ", "Czechia", "Prague"},
    {"HU", "Hungary", "Budapest"},
    {"RO", "Romania", "Bucharest"},
    {"BG", "Bulgaria", "Sofia"},
    {"GR", "Greece", "Athens"},
    {"TR", "Turkey", "Istanbul"},
    {"IL", "Israel", "Tel Aviv"},
    {"AE", "United Arab Emirates", "Dubai"},
    {"IN", "India", "Mumbai"},
    {"HK", "Hong Kong", "Hong Kong"},
    {"TW", "Taiwan", "Taipei"},
    {"KR", "South Korea", "Seoul"},
    {"MY", "Malaysia", "Kuala Lumpur"},
    {"TH", "Thailand", "Bangkok"},
    {"VN", "Vietnam", "Hanoi"},
    {"ID", "Indonesia", "Jakarta"},
    {"PH", "Philippines", "Manila"},
    {"NZ", "New Zealand", "Auckland"},
    {"ZA", "South Africa", "Johannesburg"},
    {"EG", "Egypt", "Cairo"},
    {"NG", "Nigeria", "Lagos"},
    {"KE", "Kenya", "Nairobi"},
    {"MA", "Morocco", "Casablanca"},
    {"BR", "Brazil", "Sao Paulo"},
    {"AR", "Argentina", "Buenos Aires"},
    {"CL", "Chile", "Santiago"},
    {"CO", "Colombia", "Bogota"},
    {"MX", "Mexico", "Mexico City"},
    {"PE", "Peru", "Lima"},
    {"UY", "Uruguay", "Montevideo"},
    {"CR", "Costa Rica", "San Jose"},
    {"PA", "Panama", "Panama City"},
    {"IS", "Iceland", "Reykjavik"},
    {"EE", "Estonia", "Tallinn"},
    {"LV", "Latvia", "Riga"},
    {"LT", "Lithuania", "Vilnius"},
    {"SK", "Slovakia", "Bratislava"},
    {"SI", "Slovenia", "Ljubljana"},
    {"HR", "Croatia", "Zagreb"},
    {"RS", "Serbia", "Belgrade"},
    {"UA", "Ukraine", "Kyiv"},
    {"MD", "Moldova", "Chisinau"},
    {"GE", "Georgia", "Tbilisi"},
    {"AM", "Armenia", "Yerevan"},
    {"KZ", "Kazakhstan", "Almaty"},
    {"LU", "Luxembourg", "Luxembourg"},
    {"MT", "Malta", "Valletta"},
    {"CY", "Cyprus", "Nicosia"},
    {"AL", "Albania", "Tirana"},
    {"MK", "North Macedonia", "Skopje"},
    {"BA", "Bosnia and Herzegovina", "Sarajevo"},
    {"ME", "Montenegro", "Podgorica"},
    {"PK", "Pakistan", "Karachi"},
    {"BD", "Bangladesh", "Dhaka"},
    {"LK", "Sri Lanka", "Colombo"},
    {"NP", "Nepal", "Kathmandu"},
    {"KH", "Cambodia", "Phnom Penh"},
    {"LA", "Laos", "Vientiane"},
    {"MN", "Mongolia", "Ulaanbaatar"},
    {"MO", "Macau", "Macau"},
    {"SA", "Saudi Arabia", "Riyadh"},
    {"QA", "Qatar", "Doha"},
    {"BH", "Bahrain", "Manama"},
    {"JO", "Jordan", "Amman"},
    {"DZ", "Algeria", "Algiers"},
    {"TN", "Tunisia", "Tunis"},
    {"GH", "Ghana", "Accra"},
    {"EC", "Ecuador", "Quito"},
    {"VE", "Venezuela", "Caracas"},
    {"BO", "Bolivia", "La Paz"},
    {"GT", "Guatemala", "Guatemala City"},
};

// Lower case throughout, because madeUpName capitalises only the first letter of the joined name.
constexpr std::array<const char*, 16> kSyllables = {"ber", "lan", "dor", "ven", "mar", "sol",
                                                    "tor", "kel", "ria", "mon", "cas", "vel",
                                                    "nor", "pal", "sen", "qua"};

// Callers ask for two or three syllables. Each one takes exactly one draw from the engine, so a
// different count also shifts the names made later.
std::string madeUpName(std::mt19937& random, int syllables) {
    std::string name;
    for (int i = 0; i < syllables; ++i) {
        // The engine's raw output is fixed by the C++ standard, while the results of the standard
        // distributions may differ between libraries. Taking the remainder directly keeps a seed's
        // names the same everywhere, and 16 syllables divide the 32-bit range evenly.
        name += kSyllables[random() % kSyllables.size()];
    }
    // std::toupper needs a value in the range of unsigned char, hence the inner cast.
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

// Turns a name into part of a host name: lower-case letters and digits only, cut to 8 characters.
// "New York" becomes "newyork" and "Mexico City" becomes "mexicoci".
std::string slug(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out.substr(0, 8);
}

std::string ipFor(long index) {
    // 198.18.0.0/15 holds 131,072 addresses; .0 and .255 are skipped for readability.
    const long host = index % 254 + 1;
    const long block = index / 254;
    return "198." + std::to_string(18 + (block / 256) % 2) + "." + std::to_string(block % 256) +
           "." + std::to_string(host);
}

}  // namespace

// The shape's counts are raised where needed so that the result has at least one country, a city
// in every country and a server in every city. Asking for 10 countries and 3 cities therefore
// gives 10 cities.
nlohmann::json generateInventory(const InventoryShape& shape, std::uint32_t seed) {
    std::mt19937 random(seed);
    const int countryCount = std::max(1, shape.countries);
    const int cityCount = std::max(countryCount, shape.cities);
    const nlohmann::json protocols =
        nlohmann::json::array({{{"protocol", "IPSEC"}, {"name", "IPSEC"}},
                               {{"protocol", "IKEV"}, {"name", "IKEV"}},
                               {{"protocol", "TCP"}, {"name", "TCP"}},
                               {{"protocol", "UDP"}, {"name", "UDP"}},
                               {{"protocol", "WireGuard"}, {"name", "WireGuard"}}});

    // Both numbers run on across all countries instead of restarting, so an id is unique in the
    // whole inventory and each server number can also supply the address.
    long cityId = 1;
    long serverId = 1;
    nlohmann::json countries = nlohmann::json::array();
    for (int c = 0; c < countryCount; ++c) {
        std::string code;
        std::string name;
        std::string firstCity;
        // The table has 92 rows, so the realistic shape with 90 countries uses only real ones,
        // while the large shape with 100 needs 8 made-up countries.
        if (c < static_cast<int>(std::size(kCountries))) {
            code = kCountries[c].code;
            name = kCountries[c].name;
            firstCity = kCountries[c].city;
        } else {
            // Two letters from the private-use range XA..XZ, then YA.. and so on.
            const int extra = c - static_cast<int>(std::size(kCountries));
            // Country index 92 is the first past the table and gives XA, index 118 gives YA, and
            // ZZ is reached at index 169.
            code = std::string(1, static_cast<char>('X' + extra / 26)) +
                   static_cast<char>('A' + extra % 26);
            name = madeUpName(random, 3) + "ia";
            firstCity = madeUpName(random, 2);
        }
        // Cities are spread evenly; the first countries take the remainder.
        const int cities = cityCount / countryCount + (c < cityCount % countryCount ? 1 : 0);
        nlohmann::json cityList = nlohmann::json::array();
        nlohmann::json countryServers = nlohmann::json::array();
        for (int k = 0; k < cities; ++k) {
            // The first city draws nothing here, as only the chosen branch runs. Each later one
            // takes one draw for its length, two or three syllables, and then one per syllable.
            const std::string cityName =
                k == 0 ? firstCity : madeUpName(random, 2 + static_cast<int>(random() % 2));
            nlohmann::json servers = nlohmann::json::array();
            for (int s = 0; s < std::max(1, shape.serversPerCity); ++s) {
                // The second server in London becomes "gb-london-2.gb.servers.qoxvpn.test".
                const std::string host = slug(code) + "-" + slug(cityName) + "-" +
                                         std::to_string(s + 1) + "." + slug(code) +
                                         ".servers.qoxvpn.test";
                servers.push_back({{"id", serverId},
                                   {"ip", ipFor(serverId)},
                                   {"latency", 0},
                                   {"host_name", host}});
                ++serverId;
            }
            // The country's own list holds the first server of each of its cities. This copy must
            // be made before `servers` is moved into the city below; front() is valid because each
            // city has at least one server.
            countryServers.push_back(servers.front());
            cityList.push_back({{"id", cityId++},
                                {"name", cityName},
                                {"country_code", code},
                                {"latency", 0},
                                {"data_centers", std::move(servers)}});
        }
        // With 12, the indexes 11, 23, 35 and so on are virtual. The test for a positive value
        // comes first, so 0 never reaches the remainder, where it would divide by zero.
        const bool isVirtual =
            shape.virtualEveryNth > 0 && c % shape.virtualEveryNth == shape.virtualEveryNth - 1;
        countries.push_back({{"code", code},
                             {"name", name},
                             {"is_virtual", isVirtual},
                             {"latency", 0},
                             {"protocols", protocols},
                             {"cities", std::move(cityList)},
                             {"data_centers", std::move(countryServers)}});
    }
    return {{"version", 1}, {"countries", std::move(countries)}};
}

}  // namespace qox::provider
