/*
 * Does the arithmetic and text splitting of a segmented control as free functions without state or
 * widgets. Label and indicator frames share one width helper, so the indicator lines up with its
 * label for the same count and width.
 */
#include "ui/kit/segment_layout.h"

#include <algorithm>

namespace qox::kit {

namespace {

std::string trimmed(const std::string& piece) {
    const auto first = piece.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = piece.find_last_not_of(" \t");
    return piece.substr(first, last - first + 1);
}

// Three labels in a width of 300 get 100 each. A count of 0 is taken as 1 to avoid dividing by
// zero, and a width below 1 is taken as 1.
double segmentWidth(std::size_t count, double width) {
    return std::max(width, 1.0) / static_cast<double>(std::max<std::size_t>(count, 1));
}

}  // namespace

std::vector<std::string> splitSegmentTitles(const std::string& titles) {
    std::vector<std::string> result;
    std::size_t start = 0;
    // With "a,,b" the pieces are "a", "" and "b", and the empty one is dropped. Emptiness is
    // tested before trimming, which is why "a, ,b" keeps a blank middle title. The last piece ends
    // at size(), so start becomes size() + 1 and the loop stops.
    while (start <= titles.size()) {
        const auto comma = std::min(titles.find(',', start), titles.size());
        const std::string piece = titles.substr(start, comma - start);
        if (!piece.empty()) result.push_back(trimmed(piece));
        start = comma + 1;
    }
    return result;
}

std::int64_t clampSegmentIndex(std::int64_t requested, std::size_t count) {
    // Without this return the upper bound would be -1, below the lower one, which std::clamp does
    // not allow.
    if (count == 0) return 0;
    return std::clamp<std::int64_t>(requested, 0, static_cast<std::int64_t>(count) - 1);
}

Rect segmentLabelFrame(std::size_t index, std::size_t count, double width, double height) {
    const double w = segmentWidth(count, width);
    // In a bar 60 high the top is (60 - 40) / 2 + 10 = 20, so the label ends exactly at the bottom
    // edge.
    return {static_cast<double>(index) * w, (height - SegmentMetrics::kLabelHeight) / 2 + 10, w,
            SegmentMetrics::kLabelHeight};
}

std::optional<Rect> segmentIndicatorFrame(std::int64_t index, std::size_t count, double width,
                                          double height) {
    if (index < 0 || static_cast<std::size_t>(index) >= count) return std::nullopt;
    const double w = segmentWidth(count, width);
    return Rect{static_cast<double>(index) * w, (height - SegmentMetrics::kIndicatorHeight) / 2, w,
                SegmentMetrics::kIndicatorHeight};
}

std::string segmentSection(std::int64_t index) {
    return index == 0 ? "vpn" : "app";
}

}  // namespace qox::kit
