#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace qox::platform {

// The application's main queue. Work posted here runs on the thread that drives the event
// loop: the Qt event loop in the app, a manually drained queue in unit tests. Which one it is
// depends on the installed backend; with none installed, posted work runs in a fallback
// manual queue so nothing is lost before start-up completes.
class MainQueue {
  public:
    using Task = std::function<void()>;

    class Backend {
      public:
        virtual ~Backend() = default;
        virtual void post(Task task) = 0;
        // True when the calling thread is the one that runs the posted work.
        virtual bool isCurrentThread() const = 0;
    };

    static void async(Task task);
    static bool isCurrentThread();
    // Runs the task at once when already on the main thread, else posts it.
    static void asyncOrNow(Task task);
    // Lets go of `value` in a later turn: freeing thousands of records would otherwise
    // lengthen the turn that replaced them, which the window spends without painting.
    template <typename T>
    static void releaseLater(T value) {
        auto held = std::make_shared<std::optional<T>>(std::move(value));
        async([held] { held->reset(); });
    }

    static void setBackend(std::shared_ptr<Backend> backend);
    static std::shared_ptr<Backend> backend();
};

}  // namespace qox::platform
