#pragma once

#include <QDBusConnection>

#include <functional>

namespace qox::platform {

// How a bus user gets its connection: asked at its first use, not when it is made, so nothing
// before the first frame waits for a bus; tests hand in a bus of their own.
using BusFactory = std::function<QDBusConnection()>;

}  // namespace qox::platform
