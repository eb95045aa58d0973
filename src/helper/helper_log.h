#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace qox::helper {

// The helper logs each step twice: a line on standard output and an info entry in the system
// log (journald through syslog), under the bundle identifier with category "HelperTOOL".
class HelperLog {
  public:
    explicit HelperLog(std::string subsystem);
    ~HelperLog();
    HelperLog(const HelperLog&) = delete;
    HelperLog& operator=(const HelperLog&) = delete;

    void print(const std::string& text);     // a line on standard output only
    void printRaw(const std::string& text);  // text as it is (tool output keeps its newlines)
    void info(const std::string& text);      // system log only, info level
    void error(const std::string& text);     // system log only, error level
    void printAndInfo(const std::string& text) {
        print(text);
        info(text);
    }

  private:
    std::mutex mutex_;
    std::string ident_;
};

}  // namespace qox::helper
