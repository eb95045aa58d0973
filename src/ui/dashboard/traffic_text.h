#pragma once

#include "ui/dashboard/engine_events.h"

#include <optional>
#include <string>
#include <utility>

namespace qox::dashboard {

// The texts of the two traffic counters.
struct TrafficTexts {
    std::string dataIn;
    std::string dataInUnit;
    std::string dataOut;
    std::string dataOutUnit;
    bool operator==(const TrafficTexts&) const = default;
};

// Scales byte counters to B, KB, MB, GB or TB (steps of 1024) and writes them with up to two
// fraction digits, no trailing zeros, no grouping and the interface language's decimal mark.
class TrafficText {
  public:
    using Scaled = std::pair<double, int>;  // value, unit index 0...4
    static Scaled scaled(std::uint64_t count);
    static const char* unit(int index);
    static std::string number(double value, char decimalMark = '.');
    // Nothing while fewer than 1024 bytes came in: the counters keep their last texts.
    static std::optional<TrafficTexts> format(const TrafficSample& sample, char decimalMark = '.');
};

}  // namespace qox::dashboard
