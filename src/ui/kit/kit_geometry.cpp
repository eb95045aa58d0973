/*
 * Centres a text vertically within its drawing rectangle.
 */
#include "ui/kit/kit_geometry.h"

namespace qox::kit {

Rect centredTextRect(const Rect& drawing, double naturalHeight) {
    const double spare = drawing.height - naturalHeight;
    if (spare <= 0) return drawing;
    // A rectangle at y 10, 30 high, with text 20 high has 10 spare and gives y 15, height 20.
    return {drawing.x, drawing.y + spare / 2, drawing.width, drawing.height - spare};
}

}  // namespace qox::kit
