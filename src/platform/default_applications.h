#pragma once

#include <functional>
#include <string>

namespace qox::platform {

// The application the desktop names for a kind of file.
class DefaultApplications {
  public:
    virtual ~DefaultApplications() = default;
    // Starts the desktop's default application for the file's type with the file. `done` runs
    // on the main queue: true once it started; false when the desktop names none or it could
    // not start. No other program is ever tried.
    virtual void openFile(const std::string& path, std::function<void(bool started)> done) = 0;
};

}  // namespace qox::platform
