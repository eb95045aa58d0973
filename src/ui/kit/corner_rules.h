#pragma once

#include <optional>

namespace qox::kit {

// Masked corners as bits: 1 bottom-left, 2 bottom-right, 4 top-left, 8 top-right (the
// layer's max-Y corners are the ones at the top of the screen).
enum CornerMask : int {
    kBottomLeftCorner = 1,
    kBottomRightCorner = 2,
    kTopLeftCorner = 4,
    kTopRightCorner = 8,
    kBottomCorners = 3,
    kTopCorners = 12,
    kAllCorners = 15,
};

// Box and image views: both switches round all four, one switch its pair; with neither the
// corners stay as they were (none).
std::optional<int> pairedCornerRule(bool topCorners, bool bottomCorners);

// Plain views and stacks: the top switch wins, then the bottom one; with neither the radius
// applies to whatever corners were masked before (none).
std::optional<int> topFirstCornerRule(bool topCorners, bool bottomCorners);

}  // namespace qox::kit
