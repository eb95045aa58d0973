/*
 * Checks that engineEvents() reads the engine's type-erased notification objects into the
 * dashboard's own state and traffic events, field by field, and gives nothing for an object of
 * another type.
 */
#include "ui/dashboard/engine_bridge.h"

#include <gtest/gtest.h>

namespace qox::dashboard {
namespace {

TEST(EngineBridgeTest, ReadsTheEnginesRecordsAndIgnoresOtherObjects) {
    const auto events = engineEvents();
    engine::ConnectionInfo info;
    info.state = engine::EngineConnectionState::UnableToConnect;
    auto error = std::make_shared<core::AppError>();
    error->code = 5028;
    info.error = error;
    info.cancelled = true;
    const auto state = events.state(std::any(info));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->state, StateEvent::State::UnableToConnect);
    EXPECT_EQ(state->error, error);
    EXPECT_TRUE(state->cancelled);
    // The cast compares bare numbers, so both enums must agree on 0 to 6; a state inserted into
    // one alone fails here.
    for (int raw = 0; raw <= 6; ++raw) {
        info.state = *engine::engineConnectionStateFromRaw(raw);
        EXPECT_EQ(static_cast<int>(events.state(std::any(info))->state), raw);
    }

    const auto traffic = events.traffic(std::any(engine::DataTransmission{2048, 7}));
    ASSERT_TRUE(traffic);
    EXPECT_EQ(traffic->bitsIn, 2048u);
    EXPECT_EQ(traffic->bitsOut, 7u);

    // Even the dashboard's own StateEvent and TrafficSample are refused, like an empty any.
    for (const auto& other :
         {std::any(), std::any(3), std::any(StateEvent{}), std::any(TrafficSample{})}) {
        EXPECT_FALSE(events.state(other));
        EXPECT_FALSE(events.traffic(other));
    }
}

}  // namespace
}  // namespace qox::dashboard
