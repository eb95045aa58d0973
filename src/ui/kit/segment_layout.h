#pragma once

#include "ui/kit/kit_geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qox::kit {

// The segmented control's rules, in widget coordinates.
struct SegmentMetrics {
    static constexpr double kLabelHeight = 40;
    static constexpr double kIndicatorHeight = 30;
    static constexpr double kCornerRadius = 17;
};

// Titles split at commas; empty pieces dropped, the rest trimmed of spaces and tabs (a piece of
// spaces only stays, as an empty title).
std::vector<std::string> splitSegmentTitles(const std::string& titles);

// The index the control keeps for `requested` with `count` labels; 0 without labels.
std::int64_t clampSegmentIndex(std::int64_t requested, std::size_t count);

// Label i of n in a bar of width x height: equal widths over max(width, 1), 40 high, its top
// 10 below the vertically centred place.
Rect segmentLabelFrame(std::size_t index, std::size_t count, double width, double height);

// The indicator behind label `index`, 30 high and vertically centred; none for an index that
// has no label.
std::optional<Rect> segmentIndicatorFrame(std::int64_t index, std::size_t count, double width,
                                          double height);

// "section" of the switch announcement: "vpn" for the first segment, "app" for any other.
std::string segmentSection(std::int64_t index);

}  // namespace qox::kit
