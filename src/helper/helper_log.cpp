/*
 * Sends text to standard output under a mutex, or to syslog, which does its own locking.
 */
#include "helper/helper_log.h"

#include "helper/helper_info.h"

#include <syslog.h>
#include <cstdio>

namespace qox::helper {

HelperLog::HelperLog(std::string subsystem) : ident_(std::move(subsystem)) {
    // openlog keeps the pointer: ident_ lives as long as this object.
    ::openlog(ident_.c_str(), LOG_PID, LOG_DAEMON);
}

// The syslog connection belongs to the process, so this closes it for other users too.
HelperLog::~HelperLog() {
    ::closelog();
}

void HelperLog::print(const std::string& text) {
    // Held over both writes, so another thread's text cannot land between a line and its newline.
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe or file is otherwise held in a buffer, which _exit would discard.
    std::fflush(stdout);
}

void HelperLog::printRaw(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void HelperLog::info(const std::string& text) {
    ::syslog(LOG_INFO, "[%s] %s", std::string(kHelperLogCategory).c_str(), text.c_str());
}

void HelperLog::error(const std::string& text) {
    ::syslog(LOG_ERR, "[%s] %s", std::string(kHelperLogCategory).c_str(), text.c_str());
}

}  // namespace qox::helper
