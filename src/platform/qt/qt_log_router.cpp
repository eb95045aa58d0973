/*
 * Hands log lines to Qt's logging categories and lets Qt decide which levels are written. Two
 * callbacks go into Log: one asks whether a level is on, the other writes a line. Both find their
 * category through the same mutex-guarded cache, so a name leads to one category in either.
 */
#include "platform/qt/qt_log_router.h"

#include "platform/log.h"

#include <QLoggingCategory>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qox::platform {
namespace {

// Categories live as long as the process: Qt keeps pointers to them. A plain run writes
// warnings and errors only; QT_LOGGING_RULES turns info and debug lines on.
QLoggingCategory& category(const std::string& name) {
    // The lock covers lookup and insertion; the returned reference stays good after its release,
    // because nothing erases entries and each category is held by pointer.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<QLoggingCategory>> categories;
    static std::map<std::string, std::unique_ptr<std::string>> names;
    std::lock_guard lock(mutex);
    auto found = categories.find(name);
    if (found == categories.end()) {
        auto& kept = names[name];
        // QLoggingCategory keeps the char pointer it is given without copying the text, so the
        // name is stored first, at an address that does not move.
        kept = std::make_unique<std::string>(name);
        found = categories
                    .emplace(name, std::make_unique<QLoggingCategory>(kept->c_str(), QtWarningMsg))
                    .first;
    }
    return *found->second;
}

}  // namespace

void routeLogToQtCategories() {
    Log::Router router;
    router.enabled = [](LogLevel level, const std::string& name) {
        const auto& target = category(name);
        switch (level) {
            case LogLevel::Debug:
                return target.isDebugEnabled();
            case LogLevel::Info:
                return target.isInfoEnabled();
            case LogLevel::Warning:
                return target.isWarningEnabled();
            case LogLevel::Error:
                return target.isCriticalEnabled();
        }
        return true;
    };
    router.write = [](LogLevel level, const std::string& name, std::string_view line) {
        const auto& target = category(name);
        // A string_view need not end in a null byte, so its length is passed along.
        const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
        switch (level) {
            case LogLevel::Debug:
                // Without noquote, QDebug would put the text in quotes and escape characters in
                // it.
                qCDebug(target).noquote() << text;
                break;
            case LogLevel::Info:
                qCInfo(target).noquote() << text;
                break;
            case LogLevel::Warning:
                qCWarning(target).noquote() << text;
                break;
            case LogLevel::Error:
                qCCritical(target).noquote() << text;
                break;
        }
    };
    Log::setRouter(std::move(router));
}

}  // namespace qox::platform
