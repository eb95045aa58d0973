#pragma once

#include <atomic>
#include <mutex>
#include <utility>

namespace qox::platform {

// Runs a block at most once per Once object, even when several threads race to run it; the
// losers wait until the winner's block has finished.
class Once {
  public:
    Once() = default;
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    template <typename Block>
    void call(Block&& block) {
        std::call_once(flag_, [&] {
            std::forward<Block>(block)();
            done_.store(true, std::memory_order_release);
        });
    }

    bool done() const { return done_.load(std::memory_order_acquire); }

  private:
    std::once_flag flag_;
    std::atomic<bool> done_{false};
};

}  // namespace qox::platform
