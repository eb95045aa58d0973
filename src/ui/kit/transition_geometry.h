#pragma once

#include "ui/kit/kit_geometry.h"

#include <cstddef>
#include <optional>

namespace qox::kit {

// Where the presentation transitions put a panel P inside the presenting view S. `source` is
// S's frame in its parent, `panel` P's frame in S; results are P's frames in S. The panels
// start and end on S's bottom edge.

// Centred on S's middle as the two frames measure it, resting on S's bottom edge.
Rect bottomEdgeFrame(const Rect& source, const Rect& panel);
// The same frame just below S's bottom edge, where the connection detail comes from and goes.
Rect belowBottomEdgeFrame(const Rect& source, const Rect& panel);
// The feedback panel: its bottom-right corner under the centre of S's topmost child `last`, in
// S's bottom-right corner without one.
Rect feedbackFrame(const Rect& source, const Rect& panel, const std::optional<Rect>& last);
// A frame shrunk by `by` on every side.
Rect insetFrame(const Rect& frame, double by);

// The child index (bottom first) the connection detail goes directly below so that the three
// topmost children stay above it; none when there are fewer than three (it goes below all).
std::optional<std::size_t> detailInsertionIndex(std::size_t childCount);

// A damped spring's way from 0 to 1 after `seconds`, starting at rest.
struct Spring {
    double mass = 1;
    double stiffness = 100;
    double damping = 10;
};
double springFraction(const Spring& spring, double seconds);
// Until the spring stays within a thousandth of its end.
double springSettlingSeconds(const Spring& spring);

}  // namespace qox::kit
