#pragma once

namespace qox::kit {

// A frame in widget coordinates: y grows downwards, (x, y) is the top-left corner.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const Rect&) const = default;
};

// The text rectangle of a field cell: a text that needs less than the drawing rectangle's
// height is moved to its vertical middle at its natural height; otherwise the rectangle stays.
Rect centredTextRect(const Rect& drawing, double naturalHeight);

}  // namespace qox::kit
