#pragma once

#include "platform/error.h"
#include "sdk/inventory_records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qox::sdk {

// The server inventory: {"version": 1, "countries": [country, ...]} with the record coding of
// inventory_records.h.
class Inventory {
  public:
    Inventory() = default;
    explicit Inventory(std::vector<Country> countries);

    // Parses and decodes the document; any fault is an error, never a partial inventory.
    static Result<Inventory> fromJsonText(std::string_view text);
    static Result<Inventory> fromJson(const nlohmann::json& document);
    nlohmann::json toJson() const;

    const std::vector<Country>& countries() const { return countries_; }
    bool empty() const { return countries_.empty(); }

    const Country* country(std::string_view code) const;
    // The city with that identifier and the country that holds it.
    std::optional<std::pair<const Country*, const City*>> city(long id) const;
    // The data centre whose host name or IP equals the address, and its country and city.
    struct Placement {
        const Country* country = nullptr;
        const City* city = nullptr;  // none for a country-level data centre
        const DataCenter* dataCenter = nullptr;
    };
    std::optional<Placement> findServer(std::string_view address) const;

  private:
    std::vector<Country> countries_;
};

}  // namespace qox::sdk
