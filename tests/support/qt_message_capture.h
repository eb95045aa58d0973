/*
 * Installs a process-wide Qt message handler for the lifetime of one object and puts the earlier
 * handler back at the end. The handler is a plain function pointer with no object behind it, so
 * the collected texts sit in a static list guarded by a static mutex. That list is shared: a
 * second capture empties what the first has gathered.
 */
#pragma once

// Collects Qt's warnings while alive, so a test can show Qt saw no misuse of its objects.
#include <QString>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <vector>

namespace qox::test_support {

class QtMessageCapture {
  public:
    QtMessageCapture() {
        std::lock_guard lock(mutex());
        messages().clear();
        previous_ = qInstallMessageHandler(&QtMessageCapture::handle);
    }
    ~QtMessageCapture() { qInstallMessageHandler(previous_); }
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    std::vector<std::string> warnings() const {
        std::lock_guard lock(mutex());
        return messages();
    }

  private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        // What passes this check includes critical messages, so warnings() returns more than Qt's
        // warning level.
        if (type == QtDebugMsg || type == QtInfoMsg) {
            return;
        }
        std::lock_guard lock(mutex());
        messages().push_back(text.toStdString());
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& messages() {
        static std::vector<std::string> m;
        return m;
    }

    QtMessageHandler previous_ = nullptr;
};

}  // namespace qox::test_support
