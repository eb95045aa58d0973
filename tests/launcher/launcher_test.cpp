/*
 * Checks the launcher's decisions in-process with a fake workspace and a fake notification center,
 * and then the loading of its configuration from an Info.plist. launchMainAppIfNeeded() either
 * returns an exit code, meaning the launcher is finished, or nullopt, meaning it stays until a
 * notice calls the quit callback. The fakes record launches and claimed names, so the tests can
 * tell what was done as well as what was returned.
 */
#include "launcher/launcher.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qox::launcher {
namespace {

constexpr const char* kApp = "com.qox.vpn.mac";
constexpr const char* kOwn = "com.qox.vpn.mac.launcher";

LauncherConfiguration configuration() {
    return {kApp, "QoxVPN", kOwn};
}

TEST(Launcher, ExitsBesideARunningApplicationWithoutObservingOrStarting) {
    platform::FakeWorkspace workspace;
    platform::FakeDistributedNotificationCenter distributed;
    workspace.runningNames.insert(kApp);
    // The quit callback may stay empty because this path ends through the return value.
    Launcher launcher(configuration(), workspace, &distributed, "/opt/qox", {});
    EXPECT_EQ(launcher.launchMainAppIfNeeded(), 0);
    EXPECT_TRUE(workspace.launches.empty());
    // The launcher's own name was not claimed, so it left before setting itself up to wait.
    EXPECT_EQ(workspace.runningNames.count(kOwn), 0u);
}

TEST(Launcher, StartsTheApplicationBesideItselfAndQuitsOnlyOnItsNotice) {
    platform::FakeWorkspace workspace;
    platform::FakeDistributedNotificationCenter distributed;
    std::vector<int> quits;
    Launcher launcher(configuration(), workspace, &distributed, "/opt/qox",
                      [&](int code) { quits.push_back(code); });
    // No exit code yet: from here on the launcher can end only through the callback, which is why
    // quits is checked around each notice.
    EXPECT_EQ(launcher.launchMainAppIfNeeded(), std::nullopt);
    ASSERT_EQ(workspace.launches.size(), 1u);
    // The path is the folder given to the constructor joined with the configured application name.
    EXPECT_EQ(workspace.launches[0].path, "/opt/qox/QoxVPN");
    EXPECT_TRUE(workspace.launches[0].arguments.empty());
    EXPECT_EQ(workspace.runningNames.count(kOwn), 1u);

    distributed.post("killQoxVPNLauncher", "com.other.app");  // another object: ignored
    // Right sender, wrong name. Together with the notice before it, this shows that both the name
    // and the object have to match.
    distributed.post("killSomethingElse", kApp);
    EXPECT_TRUE(quits.empty());
    distributed.post("killQoxVPNLauncher", kApp);
    EXPECT_EQ(quits, std::vector<int>{0});
}

TEST(Launcher, FailedStartAndMissingBus) {
    platform::FakeWorkspace workspace;
    platform::FakeDistributedNotificationCenter distributed;
    workspace.launchError = Error{"Workspace", 2, "no such file"};
    Launcher failing(configuration(), workspace, &distributed, "/opt/qox", {});
    EXPECT_EQ(failing.launchMainAppIfNeeded(), 1);  // never waits for a notice that cannot come

    platform::FakeWorkspace noBus;
    // Without a notification center no notice could ever arrive, so the launcher still starts the
    // application but returns 0 instead of waiting.
    Launcher alone(configuration(), noBus, nullptr, "/opt/qox", {});
    EXPECT_EQ(alone.launchMainAppIfNeeded(), 0);
    EXPECT_EQ(noBus.launches.size(), 1u);
}

TEST(LauncherConfiguration, EachKeyIsRequired) {
    const auto folder = std::filesystem::temp_directory_path() / "qox-launcher-config";
    std::filesystem::create_directories(folder);
    struct Case {
        const char* body;
        bool ok;
    };
    // Only the first body is complete. The second lacks both identifiers; the third gives the name
    // as an integer, which does not count as a string.
    const Case cases[] = {
        {"<key>CFBundleIdentifier</key><string>own</string>"
         "<key>Application Bundle identifier</key><string>app</string>"
         "<key>Application Name</key><string>QoxVPN</string>",
         true},
        {"<key>Application Name</key><string>QoxVPN</string>", false},
        {"<key>Application Bundle identifier</key><string>app</string>"
         "<key>Application Name</key><integer>3</integer>",
         false},
    };
    for (const auto& c : cases) {
        // Opening the file truncates the previous case's text, and the temporary stream closes at
        // the end of the statement, so the bundle below reads the finished file.
        std::ofstream(folder / "Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" << c.body
            << "</dict></plist>";
        const platform::Bundle bundle(folder.string());
        auto loaded = LauncherConfiguration::load(bundle);
        EXPECT_EQ(loaded.ok(), c.ok) << c.body;
        // The values are looked at only after a successful load, since a failed result has none.
        if (loaded) {
            EXPECT_EQ(loaded.value().applicationBundleIdentifier, "app");
            EXPECT_EQ(loaded.value().ownIdentifier, "own");
        }
    }
    std::filesystem::remove_all(folder);
}

// The application's identifiers are kept in two property lists, the launcher's and the
// application's. Comparing them catches a change made in only one, after which the launcher would
// watch for the wrong name.
TEST(LauncherConfiguration, ShippedInfoPlistNamesTheApplication) {
    const platform::Bundle bundle(std::string(QOX_RESOURCES_DIR) + "/launcher");
    auto loaded = LauncherConfiguration::load(bundle);
    ASSERT_TRUE(loaded.ok());
    const platform::Bundle app(QOX_RESOURCES_DIR);
    EXPECT_EQ(loaded.value().applicationBundleIdentifier,
              app.string("Application Bundle identifier"));
    EXPECT_EQ(loaded.value().ownIdentifier, app.string("Launcher Bundle identifier"));
}

}  // namespace
}  // namespace qox::launcher
