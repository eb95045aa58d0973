/*
 * Turns two switches into a corner mask; with both on, pairedCornerRule() gives 15 and
 * topFirstCornerRule() gives 12.
 */
#include "ui/kit/corner_rules.h"

namespace qox::kit {

std::optional<int> pairedCornerRule(bool topCorners, bool bottomCorners) {
    if (topCorners && bottomCorners) return kAllCorners;
    if (topCorners) return kTopCorners;
    if (bottomCorners) return kBottomCorners;
    return std::nullopt;
}

std::optional<int> topFirstCornerRule(bool topCorners, bool bottomCorners) {
    if (topCorners) return kTopCorners;
    if (bottomCorners) return kBottomCorners;
    return std::nullopt;
}

}  // namespace qox::kit
