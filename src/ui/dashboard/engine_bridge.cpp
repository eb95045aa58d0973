/*
 * Translates the engine's types into the dashboard's own, so that its models need not know them.
 * One half unpacks event payloads, the other fills the service entries with calls to the engine.
 */
#include "ui/dashboard/engine_bridge.h"

namespace qox::dashboard {

EngineEvents engineEvents() {
    EngineEvents events;
    events.readState = [](const std::any& object) -> std::optional<StateEvent> {
        // The pointer form of any_cast yields null for another payload type instead of throwing,
        // so a foreign object reads as nullopt.
        const auto* info = std::any_cast<engine::ConnectionInfo>(&object);
        if (!info) return std::nullopt;
        return StateEvent{info->state, info->error, info->cancelled};
    };
    events.readTraffic = [](const std::any& object) -> std::optional<TrafficSample> {
        const auto* totals = std::any_cast<engine::DataTransmission>(&object);
        if (!totals) return std::nullopt;
        return TrafficSample{totals->bitsIn, totals->bitsOut};
    };
    return events;
}

void connectEngine(DashboardServices& services, std::shared_ptr<engine::Engine> engine) {
    services.events = engineEvents();
    // Without an engine the events are still set, but the entries below stay as they were.
    if (!engine) return;
    services.clock = engine->services().clock;
    // Each lambda holds a shared pointer, so copies of the services keep the engine alive.
    services.refreshRecommendedLocation = [engine] { engine->refreshRecommendedLocation(); };
    services.watchTraffic = [engine](bool watching) { engine->watchTraffic(watching); };
    services.killSwitchHold = [engine] { return engine->killSwitchHold(); };
    services.getConnectedLocation = [engine](auto completion) {
        engine->getConnectedLocation([completion](Result<engine::ConnectedInfo> answer) {
            if (!answer) {
                completion(answer.error());
                return;
            }
            completion(ConnectedLocation{answer.value().locationName, answer.value().isoCode});
        });
    };
}

}  // namespace qox::dashboard
