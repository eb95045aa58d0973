/*
 * Pure functions for transitions: some place a panel's frame inside its presenting view, others
 * follow a damped spring over time. The placing functions keep the panel's size and choose its
 * origin, with y growing downward, so a y equal to the source height lies just below the bottom
 * edge. Nothing is stored between calls.
 */
#include "ui/kit/transition_geometry.h"

#include <cmath>

namespace qox::kit {

namespace {

// Both x values enter the result: a source at 0 of width 800 and a panel at 0 of width 300 give
// 400 - 150 = 250, and a panel x of 10 gives 240.
double centredX(const Rect& source, const Rect& panel) {
    return (source.x + source.width / 2) - (panel.x + panel.width / 2);
}

}  // namespace

Rect bottomEdgeFrame(const Rect& source, const Rect& panel) {
    return {centredX(source, panel), source.height - panel.height, panel.width, panel.height};
}

Rect belowBottomEdgeFrame(const Rect& source, const Rect& panel) {
    return {centredX(source, panel), source.height, panel.width, panel.height};
}

// Half of the last child's size is taken off the corner. With a source of 800 x 600, a panel of
// 200 x 100 and a last child of 40 x 20, the origin is (580, 490), so the panel's corner lands at
// (780, 590).
Rect feedbackFrame(const Rect& source, const Rect& panel, const std::optional<Rect>& last) {
    const double halfWidth = last ? last->width / 2 : 0;
    const double halfHeight = last ? last->height / 2 : 0;
    return {source.width - (panel.width + halfWidth), source.height - halfHeight - panel.height,
            panel.width, panel.height};
}

// Nothing is clamped: a frame narrower than twice `by` gets a negative width.
Rect insetFrame(const Rect& frame, double by) {
    return {frame.x + by, frame.y + by, frame.width - 2 * by, frame.height - 2 * by};
}

std::optional<std::size_t> detailInsertionIndex(std::size_t childCount) {
    // The count is unsigned, so subtracting 3 from a smaller one would wrap to a huge index. Five
    // children give index 2.
    if (childCount < 3) return std::nullopt;
    return childCount - 3;
}

// Closed-form step response, chosen by the damping ratio zeta. The defaults give omega 10 and zeta
// 0.5, the first branch, which overshoots 1 before it settles. Mass and stiffness must be above
// zero.
double springFraction(const Spring& spring, double seconds) {
    if (seconds <= 0) return 0;
    const double omega = std::sqrt(spring.stiffness / spring.mass);
    const double zeta = spring.damping / (2 * std::sqrt(spring.stiffness * spring.mass));
    if (zeta < 1) {
        const double omegaD = omega * std::sqrt(1 - zeta * zeta);
        const double envelope = std::exp(-zeta * omega * seconds);
        return 1 - envelope * (std::cos(omegaD * seconds) +
                               zeta * omega / omegaD * std::sin(omegaD * seconds));
    }
    // Critical damping needs its own formula: omegaD and r1 - r2 are both zero here, and the other
    // two branches divide by them.
    if (zeta == 1) return 1 - std::exp(-omega * seconds) * (1 + omega * seconds);
    const double root = std::sqrt(zeta * zeta - 1);
    const double r1 = -omega * (zeta - root);
    const double r2 = -omega * (zeta + root);
    const double a = r2 / (r1 - r2);
    return 1 + a * std::exp(r1 * seconds) - (1 + a) * std::exp(r2 * seconds);
}

// Time for the slowest decay factor, exp(-decay * t), to fall to 1/1000. The defaults give a decay
// of 5 and so about 1.38 s; damping must be above zero, since the decay is the divisor.
double springSettlingSeconds(const Spring& spring) {
    const double omega = std::sqrt(spring.stiffness / spring.mass);
    const double zeta = spring.damping / (2 * std::sqrt(spring.stiffness * spring.mass));
    const double decay = zeta < 1 ? zeta * omega : omega * (zeta - std::sqrt(zeta * zeta - 1));
    return std::log(1000.0) / decay;
}

}  // namespace qox::kit
