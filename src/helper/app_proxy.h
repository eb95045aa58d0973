#pragma once

#include <string>

namespace qox::helper {

// The interface the client exports back over its connection (AppProtocol).
class AppProxy {
  public:
    virtual ~AppProxy() = default;
    virtual void logWithStdOut(const std::string& text) = 0;
    virtual void logWithStdErr(const std::string& text) = 0;
    // The client has closed its end or been disconnected: nobody waits for its answers.
    virtual bool gone() = 0;
};

}  // namespace qox::helper
