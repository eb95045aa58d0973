#pragma once

#include "platform/default_applications.h"
#include "platform/serial_queue.h"

#include <memory>
#include <optional>
#include <string>

namespace qox::platform {

// The default application as `xdg-mime query filetype` and `xdg-mime query default` name it,
// started from its desktop entry without a shell. The questions run on a worker thread; a
// missing xdg-mime, an empty answer or one that hangs past `timeoutMs` names no application.
class XdgDefaultApplications : public DefaultApplications {
  public:
    explicit XdgDefaultApplications(int timeoutMs = 5000, std::string program = "xdg-mime");
    void openFile(const std::string& path, std::function<void(bool started)> done) override;

    // The desktop-file id the desktop names for the file's type; none when it names none.
    std::optional<std::string> defaultFor(const std::string& path) const;

  private:
    static std::optional<std::string> defaultFor(const std::string& program, int timeoutMs,
                                                 const std::string& path);
    static bool open(const std::string& program, int timeoutMs, const std::string& path);

    int timeoutMs_;
    std::string program_;
    std::shared_ptr<SerialQueue> worker_;
};

}  // namespace qox::platform
