#pragma once

#include <thread>

namespace qox::platform {

// Loads the system's font configuration on a short-lived thread while the main thread starts
// the application: the first text layout then finds it ready instead of loading it itself.
// wait() (or the destructor) joins the thread; call it before the first text is laid out, as
// a second load racing the first only repeats its work.
class FontConfigWarmup {
  public:
    FontConfigWarmup();
    ~FontConfigWarmup();
    FontConfigWarmup(const FontConfigWarmup&) = delete;
    FontConfigWarmup& operator=(const FontConfigWarmup&) = delete;

    void wait();

  private:
    std::thread thread_;
};

}  // namespace qox::platform
