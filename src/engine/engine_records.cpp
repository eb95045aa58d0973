/*
 * Checks raw state numbers before casting them, and scales traffic counts to a value with its
 * unit.
 */
#include "engine/engine_records.h"

namespace qox::engine {

std::optional<EngineConnectionState> engineConnectionStateFromRaw(int raw) {
    if (raw < 0 || raw > 6) {
        return std::nullopt;
    }
    return static_cast<EngineConnectionState>(raw);
}

DataTransmission::Scaled DataTransmission::scaled(std::uint64_t count) {
    constexpr std::uint64_t kStep = 1024;
    std::uint64_t unitSize = 1;
    int unit = 0;
    // 1536 becomes 1.5 with unit 1; past unit 4 the value just keeps growing.
    while (unit < 4 && count >= unitSize * kStep) {
        unitSize *= kStep;
        ++unit;
    }
    return {static_cast<double>(count) / static_cast<double>(unitSize), unit};
}

}  // namespace qox::engine
