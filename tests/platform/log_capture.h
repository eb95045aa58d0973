/*
 * Swaps the log's sink for one that stores each line, and puts the former sink back on
 * destruction, so nested captures must end in reverse order. The installed sink points at this
 * object, which is why it cannot be copied.
 */
#pragma once

#include "platform/log.h"

#include <mutex>
#include <string>
#include <vector>

namespace qox::platform::testing {

// Collects the log lines written while it lives.
class LogCapture {
  public:
    LogCapture() {
        previous_ = Log::setSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { Log::setSink(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Matches the start of a line only. lines() takes the lock and returns a copy, so mutex_ must
    // not be held here.
    bool contains(const std::string& prefix) {
        for (const auto& line : lines()) {
            if (line.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

  private:
    Log::Sink previous_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace qox::platform::testing
