/*
 * Finds the desktop's default application for a file and starts it. Two queries to an external
 * program lead from path to file type and from type to desktop entry id; open() then loads that
 * entry, builds its command and launches it. openFile() runs this chain on a serial worker queue
 * and posts the result back through MainQueue, while the public defaultFor() blocks its caller.
 */
#include "platform/qt/xdg_default_applications.h"

#include "platform/desktop_entry.h"
#include "platform/log.h"
#include "platform/main_queue.h"

#include <QProcess>
#include <QStringList>

namespace qox::platform {

namespace {

constexpr const char* kDefaultAppsDomain = "DefaultApplications";

// The first line of what `program arguments…` prints; none when it fails or hangs.
std::optional<std::string> xdgFirstLine(const std::string& program, const QStringList& arguments,
                                        int timeoutMs) {
    QProcess query;
    query.start(QString::fromStdString(program), arguments);
    // Needs no event loop, so it works on the worker queue. It also returns false when the program
    // could not be started.
    if (!query.waitForFinished(timeoutMs)) {
        query.kill();
        // Waits for the killed process to end before `query` is destroyed, so a hanging call can
        // take up to twice `timeoutMs`.
        query.waitForFinished(timeoutMs);
        return std::nullopt;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return std::nullopt;
    const QByteArray line = query.readAllStandardOutput().split('\n').value(0).trimmed();
    if (line.isEmpty()) return std::nullopt;
    return line.toStdString();
}

}  // namespace

XdgDefaultApplications::XdgDefaultApplications(int timeoutMs, std::string program)
    : timeoutMs_(timeoutMs),
      program_(std::move(program)),
      worker_(std::make_shared<SerialQueue>("DefaultApplications.serial.queue")) {}

void XdgDefaultApplications::openFile(const std::string& path,
                                      std::function<void(bool started)> done) {
    // The answers come from other programs: never on the main thread.
    worker_->async([program = program_, timeoutMs = timeoutMs_, path, done = std::move(done)] {
        const bool started = open(program, timeoutMs, path);
        MainQueue::async([done, started] { done(started); });
    });
}

std::optional<std::string> XdgDefaultApplications::defaultFor(const std::string& path) const {
    return defaultFor(program_, timeoutMs_, path);
}

std::optional<std::string> XdgDefaultApplications::defaultFor(const std::string& program,
                                                              int timeoutMs,
                                                              const std::string& path) {
    // For example, "/tmp/a.txt" gives "text/plain", which the second query turns into an id such
    // as "editor.desktop". Each query has its own `timeoutMs`.
    const auto type = xdgFirstLine(
        program,
        {QStringLiteral("query"), QStringLiteral("filetype"), QString::fromStdString(path)},
        timeoutMs);
    if (!type) return std::nullopt;
    return xdgFirstLine(
        program,
        {QStringLiteral("query"), QStringLiteral("default"), QString::fromStdString(*type)},
        timeoutMs);
}

bool XdgDefaultApplications::open(const std::string& program, int timeoutMs,
                                  const std::string& path) {
    const auto id = defaultFor(program, timeoutMs, path);
    if (!id) {
        Log::line(kDefaultAppsDomain, "The desktop names no application for " + path);
        return false;
    }
    const auto file = DesktopEntry::find(*id);
    // A missing entry, one that fails to load and a hidden one all become an error in `entry`,
    // which passes on into `command`, so a single check below logs whichever came first.
    auto entry = file ? DesktopEntry::load(*file)
                      : Result<DesktopEntry>(Error{kDefaultAppsDomain, 1, *id + " was not found"});
    if (entry && entry.value().hidden) entry = Error{kDefaultAppsDomain, 2, *id + " is hidden"};
    auto command =
        entry ? entry.value().commandFor(path) : Result<std::vector<std::string>>(entry.error());
    if (!command) {
        Log::line(kDefaultAppsDomain,
                  "Cannot start " + *id + ": " + command.error().localizedDescription);
        return false;
    }
    QStringList arguments;
    // Starts at 1 because element 0 is the program: {"edit", "/tmp/a.txt"} runs "edit" with one
    // argument.
    for (std::size_t i = 1; i < command.value().size(); ++i) {
        arguments << QString::fromStdString(command.value()[i]);
    }
    // The application outlives this process; true means only that it started, not that it opened
    // the file.
    if (!QProcess::startDetached(QString::fromStdString(command.value().front()), arguments)) {
        Log::line(kDefaultAppsDomain, "Cannot start " + *id);
        return false;
    }
    return true;
}

}  // namespace qox::platform
