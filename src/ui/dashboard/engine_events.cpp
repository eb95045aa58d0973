/*
 * A posted object becomes a typed event here: a plugged-in reader decides alone when set,
 * otherwise the object must hold exactly the record type or the result is empty.
 */
#include "ui/dashboard/engine_events.h"

namespace qox::dashboard {

namespace {

template <typename T>
std::optional<T> cast(const std::any& object) {
    if (const auto* value = std::any_cast<T>(&object)) return *value;
    return std::nullopt;
}

}  // namespace

std::optional<StateEvent> EngineEvents::state(const std::any& object) const {
    return readState ? readState(object) : cast<StateEvent>(object);
}

std::optional<TrafficSample> EngineEvents::traffic(const std::any& object) const {
    return readTraffic ? readTraffic(object) : cast<TrafficSample>(object);
}

}  // namespace qox::dashboard
