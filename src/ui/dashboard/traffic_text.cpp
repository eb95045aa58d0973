/*
 * Turns a pair of traffic counters into display texts. Each counter is scaled to a value and a
 * unit index, and the two directions may end up in different units.
 */
#include "ui/dashboard/traffic_text.h"

#include "engine/engine_records.h"

#include <array>
#include <charconv>
#include <cmath>

namespace qox::dashboard {

TrafficText::Scaled TrafficText::scaled(std::uint64_t count) {
    return engine::DataTransmission::scaled(count);
}

const char* TrafficText::unit(int index) {
    static constexpr std::array<const char*, 5> kUnits = {"B", "KB", "MB", "GB", "TB"};
    return index >= 0 && index < 5 ? kUnits[static_cast<std::size_t>(index)] : "";
}

// Values that are not finite, or too long for the buffer, become "0".
std::string TrafficText::number(double value, char decimalMark) {
    if (!std::isfinite(value)) return "0";
    // to_chars ignores the C locale, which Qt sets from the environment.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, 2);
    if (result.ec != std::errc()) return "0";
    std::string text(buffer.data(), result.ptr);
    const auto point = text.find('.');
    // Zeros go first, then a bare point: "1.50" becomes "1.5" and "2.00" becomes "2". The point
    // stops the loop, so "100.00" keeps its whole zeros.
    if (point != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
        if (text.size() > point) text[point] = decimalMark;
    }
    // A tiny negative such as -0.001 is written "-0.00" and trimmed to "-0".
    return text == "-0" ? "0" : text;
}

std::optional<TrafficTexts> TrafficText::format(const TrafficSample& sample, char decimalMark) {
    const auto in = scaled(sample.bitsIn);
    // Only the incoming unit decides; outgoing traffic may still be in B.
    if (in.second == 0) return std::nullopt;
    const auto out = scaled(sample.bitsOut);
    return TrafficTexts{number(in.first, decimalMark), unit(in.second),
                        number(out.first, decimalMark), unit(out.second)};
}

}  // namespace qox::dashboard
