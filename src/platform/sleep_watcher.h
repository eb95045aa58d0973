#pragma once

#include <functional>

namespace qox::platform {

// Reports the machine going to sleep and waking up. Handlers run on the thread that owns the
// watcher (the main thread in the application).
class SleepWatcher {
  public:
    using Handler = std::function<void()>;

    virtual ~SleepWatcher() = default;
    virtual void setHandlers(Handler willSleep, Handler didWake) = 0;
    // False when the system offers no sleep events (the watcher then stays silent), or before
    // anyone set handlers.
    virtual bool isWatching() const = 0;
};

}  // namespace qox::platform
