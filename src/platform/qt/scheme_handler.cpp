/*
 * Makes the application the user's handler for one link scheme. registerForUser() writes a desktop
 * entry, then starts the tool that sets it as the default and keeps that process in registering_.
 * isDefault() and the destructor wait for the process, up to timeoutMs each.
 */
#include "platform/qt/scheme_handler.h"

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/xdg_paths.h"

#include <QProcess>
#include <QStringList>

namespace qox::platform {

SchemeHandler::SchemeHandler(Options options) : options_(std::move(options)) {
    if (options_.applicationsDir.empty())
        options_.applicationsDir = xdgDataHome() + "/applications";
}

// A process still running after the wait is killed when its QProcess is destroyed.
SchemeHandler::~SchemeHandler() {
    // A registration cut short would leave the desktop without a handler for the links.
    if (registering_) registering_->waitForFinished(options_.timeoutMs);
}

// The path /opt/a$b%c comes out as "/opt/a\\$b%%c": reading the file turns the two backslashes
// into one, and unquoting removes that one. A backslash in the path becomes four, for the same two
// passes.
std::string SchemeHandler::quotedExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        // Inside quotes these four take a backslash, which the file's own string escaping
        // doubles; "%" starts a field code everywhere.
        if (c == '\\') {
            quoted += "\\\\\\\\";
            continue;
        }
        if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string SchemeHandler::desktopEntry() const {
    // The %u stands outside the quotes, since field codes do not belong inside a quoted argument;
    // the desktop puts the link in its place.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=QoxVPN\n"
           "Exec=" +
           quotedExecArgument(options_.executable) +
           " %u\n"
           "Icon=qoxvpn\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=" +
           mimeType() + ";\n";
}

Status SchemeHandler::registerForUser() {
    // A line break would end the Exec line and make the rest of the path a line of its own.
    if (options_.executable.find('\n') != std::string::npos) {
        return Error{"SchemeHandler", 1, "The executable's path cannot go into a desktop entry."};
    }
    if (!makeDirectories(options_.applicationsDir, 0700)) {
        return Error{"SchemeHandler", 2, "Cannot create " + options_.applicationsDir};
    }
    const std::string path = options_.applicationsDir + "/" + options_.entryName;
    if (auto written = writeFileAtomically(path, desktopEntry(), 0600); !written) return written;
    // xdg-mime may take a moment; nothing at start waits for it, only a later query.
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QString::fromStdString(options_.program),
                   {QStringLiteral("default"), QString::fromStdString(options_.entryName),
                    QString::fromStdString(mimeType())});
    if (!process->waitForStarted(options_.timeoutMs)) {
        return Error{"SchemeHandler", 3, options_.program + " could not be started."};
    }
    registering_ = std::move(process);
    // Success means that the entry is written and the tool has started; whether the default took
    // effect is for isDefault() to tell.
    return success();
}

bool SchemeHandler::isDefault() const {
    if (registering_ && registering_->state() != QProcess::NotRunning) {
        registering_->waitForFinished(options_.timeoutMs);
    }
    // After a wait that timed out, the files are read as they stand.
    const MimeApps desktop(options_.folders.value_or(MimeApps::Folders::fromEnvironment()));
    return desktop.defaultFor(mimeType()) == options_.entryName;
}

}  // namespace qox::platform
