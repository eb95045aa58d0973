/*
 * Exercises the workspace against a real session bus, Qt's URL handler table and real child
 * processes. Tests that don't need the bus pass `noBus()`. Results that arrive from outside the
 * process, such as a released bus name, a child's output or an opener's exit, are awaited by
 * turning the event loop until they show.
 */
#include "platform/qt/qt_workspace.h"

#include "../log_capture.h"
#include "dbus_test_service.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qox::platform {
namespace {

using testing::LogCapture;
using testing::noBus;
using testing::uniqueBusName;

// Qt calls the handler by its slot name, "open", so this class needs Q_OBJECT and the moc include
// at the end.
class UrlRecorder : public QObject {
    Q_OBJECT

  public:
    QList<QUrl> opened;

  public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

TEST(QtWorkspaceTest, RunningInstanceIsSeenByOtherProcessesAndCannotBeTakenTwice) {
    const std::string name = uniqueBusName("Instance").toStdString();
    // Two separately named connections are two clients to the bus, so one process can play both
    // instances.
    auto other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "qox-other");
    ASSERT_TRUE(other.isConnected()) << "tests need a session bus (dbus-run-session)";
    QtWorkspace otherProcess(other);
    EXPECT_FALSE(otherProcess.isApplicationRunning(name));
    {
        // The inner scope destroys the workspace and the connection it was given before the
        // disconnect below; a connection still referenced would stay open and keep the name.
        QtWorkspace running(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "qox-running"));
        ASSERT_TRUE(running.registerRunningInstance(name).ok());
        EXPECT_TRUE(otherProcess.isApplicationRunning(name));

        auto taken = otherProcess.registerRunningInstance(name);
        ASSERT_FALSE(taken.ok());
        EXPECT_EQ(taken.error().domain, "Workspace");
    }
    // The name goes with the instance's connection.
    QDBusConnection::disconnectFromBus("qox-running");
    // The bus handles the disconnect on its own time, so the name may still look taken at first.
    EXPECT_TRUE(
        testing::processBusEventsUntil([&] { return !otherProcess.isApplicationRunning(name); }));
    EXPECT_TRUE(otherProcess.registerRunningInstance(name).ok());
}

TEST(QtWorkspaceTest, WithoutABusNothingRunsAndRegistrationFails) {
    LogCapture log;
    QtWorkspace workspace(noBus());
    EXPECT_FALSE(workspace.isApplicationRunning("org.qoxtest.Any"));
    EXPECT_FALSE(workspace.registerRunningInstance("org.qoxtest.Any").ok());
    EXPECT_TRUE(log.contains("[Workspace] No session bus"));
}

TEST(QtWorkspaceTest, OpenUrlGoesToTheDesktopHandler) {
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("qoxtest", &recorder, "open");
    QtWorkspace workspace(noBus());
    EXPECT_TRUE(workspace.openUrl("qoxtest://host/page?mode=light"));
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.front(), QUrl("qoxtest://host/page?mode=light"));
    EXPECT_FALSE(workspace.openUrl("not a url"));
    EXPECT_EQ(recorder.opened.size(), 1);
    // Qt keeps a plain pointer to the recorder, which dies with this test, so the scheme is
    // unregistered first.
    QDesktopServices::unsetUrlHandler("qoxtest");
}

TEST(QtWorkspaceTest, LaunchPassesArgumentsWithoutAShell) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() /
                   ("qox-launch-" + std::to_string(QCoreApplication::applicationPid()));
    fs::create_directories(dir);
    fs::path output = dir / "out";
    QtWorkspace workspace(noBus());
    // A shell would expand the $HOME and run the injected command; startDetached must not.
    std::string script = "printf '%s|' \"$@\" > '" + output.string() + "'";
    // With `sh -c`, the argument after the script becomes $0, so "$@" starts at the literal $HOME.
    // Each argument is printed followed by a bar, which gives `$HOME|; touch x|a b|` when all
    // three arrive unsplit and unexpanded.
    ASSERT_TRUE(
        workspace.launchApplication("/bin/sh", {"-c", script, "sh", "$HOME", "; touch x", "a b"})
            .ok());
    // The child runs detached, so the file may be absent or still empty on early passes; it is
    // reopened each time until the full line is there.
    EXPECT_TRUE(testing::processBusEventsUntil([&] {
        std::ifstream file(output);
        std::string content;
        std::getline(file, content);
        return content == "$HOME|; touch x|a b|";
    }));
    EXPECT_FALSE(workspace.launchApplication(dir.string() + "/missing-program", {}).ok());
    fs::remove_all(dir);
}

// Where the desktop names no program for a folder, its opener complains on its standard error
// and fails: the complaint stays out of the app's output, the app logs its own line and hears
// of the failure.
TEST(QtWorkspaceTest, AWatchedOpenKeepsTheOpenersComplaintsOutOfTheAppsOutput) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() /
                         ("qox-opener-" + std::to_string(QCoreApplication::applicationPid()));
    fs::create_directories(dir);
    {
        // The block closes the script before it is run, which flushes it and avoids executing a
        // file still open for writing.
        std::ofstream opener(dir / "xdg-open");
        opener << "#!/bin/sh\necho opening \"$1\"\n"
                  "echo 'No applications found for mimetype: inode/directory' >&2\nexit 3\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    // The folder goes in front of the old PATH, so a lookup of `xdg-open` finds this script before
    // the system's.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.string() + ":" + path).c_str(), 1);
    const fs::path captured = dir / "stderr";
    // Children inherit descriptors 1 and 2, so the redirection is made at that level, where it
    // also catches what the opener itself prints. The duplicates allow both to be put back.
    const int savedErr = ::dup(STDERR_FILENO);
    const int savedOut = ::dup(STDOUT_FILENO);
    const int sink = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(sink, STDERR_FILENO);
    ::dup2(sink, STDOUT_FILENO);

    LogCapture log;
    QtWorkspace workspace(noBus());
    bool failed = false;
    // True here means only that the opener was started; its exit code 3 is reported later through
    // the callback, which needs the event loop.
    EXPECT_TRUE(workspace.openUrlWatched("file://" + dir.string(), [&] { failed = true; }));
    const bool heard = testing::processBusEventsUntil([&] { return failed; });

    ::dup2(savedErr, STDERR_FILENO);
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedErr);
    ::close(savedOut);
    ::close(sink);
    ::setenv("PATH", path.c_str(), 1);
    // Checked only after the streams are restored, so that a failure message reaches the real
    // output and not the captured file.
    EXPECT_TRUE(heard);
    std::ifstream written(captured);
    const std::string output(std::istreambuf_iterator<char>(written), {});
    EXPECT_EQ(output.find("No applications found"), std::string::npos) << output;
    // The script also prints "opening" on standard output, so this covers the second stream.
    EXPECT_EQ(output.find("opening"), std::string::npos) << output;
    EXPECT_TRUE(log.contains("[Workspace] The desktop's opener did not open the address"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qox::platform

#include "qt_workspace_test.moc"
