/*
 * Tests the application bundle: its Info.plist dictionary, resource lookup inside its folder, the
 * private data folder, and the process-wide main bundle. Most tests lay out files in a temporary
 * folder first and then construct a Bundle on it. Failures come back as values: a missing key or
 * resource is nullopt, a bad property list is kept in infoError(), and a data folder that cannot
 * be made is an error result. The last test reads the resources that ship with the application.
 */
#include "platform/bundle.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace qox::platform {
namespace {

namespace fs = std::filesystem;

// One value is an integer and "Release Code" is left out, so that wrong types and absent keys can
// be tried on the same text.
constexpr const char* kInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>com.example.test</string>
  <key>CFBundleShortVersionString</key><string>3.4.0</string>
  <key>CFBundleVersion</key><string>57</string>
  <key>Data Store Version</key><integer>2</integer>
</dict>
</plist>)";

class BundleTest : public ::testing::Test {
  protected:
    testing::TempDir dir_;
};

TEST_F(BundleTest, ReadsInfoDictionaryKeys) {
    dir_.write("Info.plist", kInfo);
    Bundle bundle(dir_.str());
    EXPECT_FALSE(bundle.infoError());
    EXPECT_EQ(bundle.bundleIdentifier(), "com.example.test");
    EXPECT_EQ(bundle.shortVersion(), "3.4.0");
    EXPECT_EQ(bundle.buildVersion(), "57");
    EXPECT_EQ(bundle.object("Data Store Version"), nlohmann::json(2));
    // A number is not a string, and absent keys are nullopt.
    EXPECT_EQ(bundle.string("Data Store Version"), std::nullopt);
    EXPECT_EQ(bundle.string("Release Code"), std::nullopt);
    EXPECT_EQ(bundle.object("Release Code"), std::nullopt);
}

TEST_F(BundleTest, MissingOrMalformedInfoPlistLeavesAnEmptyDictionaryAndAnError) {
    Bundle missing(dir_.str());
    ASSERT_TRUE(missing.infoError());
    EXPECT_TRUE(missing.infoDictionary().empty());
    EXPECT_EQ(missing.shortVersion(), std::nullopt);

    // A key without a value makes the dictionary itself invalid.
    dir_.write("Info.plist", "<plist><dict><key>a</key></dict></plist>");
    Bundle malformed(dir_.str());
    ASSERT_TRUE(malformed.infoError());
    EXPECT_TRUE(malformed.infoDictionary().empty());

    // This list is well formed, but its root is a string. The bundle still has to offer an object,
    // so that lookups need no special case after an error.
    dir_.write("Info.plist", "<plist><string>not a dictionary</string></plist>");
    Bundle notADictionary(dir_.str());
    ASSERT_TRUE(notADictionary.infoError());
    EXPECT_TRUE(notADictionary.infoDictionary().is_object());
}

TEST_F(BundleTest, FindsResourcesAndRejectsPathsOutsideTheFolder) {
    auto countries = dir_.write("res/countries.json", "[]");
    auto script = dir_.write("res/scripts/relaunch.sh", "#!/bin/sh\n");
    dir_.write("res/LICENSE", "text");
    dir_.write("outside.json", "{}");
    // The bundle's root is the res folder, one level below outside.json. That file exists, so
    // refusing it below cannot be put down to a missing file.
    Bundle bundle(dir_.str() + "/res");

    EXPECT_EQ(bundle.path("countries", "json"), countries);
    // The third argument is a folder within the bundle. The lookup stays in that folder:
    // countries.json is not found through "scripts".
    EXPECT_EQ(bundle.path("relaunch", "sh", "scripts"), script);
    // An empty extension adds no dot to the name.
    EXPECT_EQ(bundle.path("LICENSE", ""), dir_.str() + "/res/LICENSE");
    EXPECT_EQ(bundle.path("dislike", "json"), std::nullopt);  // missing resource
    EXPECT_EQ(bundle.path("scripts", ""), std::nullopt);      // a folder is no resource
    EXPECT_EQ(bundle.path("countries", "json", "scripts"), std::nullopt);
    // A path may leave the folder through the name, through the subfolder, or by an absolute
    // subfolder; each way is refused.
    EXPECT_EQ(bundle.path("../outside", "json"), std::nullopt);
    EXPECT_EQ(bundle.path("outside", "json", ".."), std::nullopt);
    EXPECT_EQ(bundle.path("passwd", "", "/etc"), std::nullopt);
    EXPECT_EQ(bundle.path("", "json"), std::nullopt);
}

TEST_F(BundleTest, ApplicationSupportIsCreatedPrivateUnderTheDataHome) {
    // The second argument stands in for the user's data home, which does not exist yet, so the
    // parent folder has to be created too.
    Bundle bundle(dir_.str(), dir_.str() + "/data");
    auto folder = bundle.applicationSupportDirectory();
    ASSERT_TRUE(folder.ok()) << folder.error().localizedDescription;
    EXPECT_EQ(folder.value(), dir_.str() + "/data/QoxVPN");
    struct stat info {};
    ASSERT_EQ(::stat(folder.value().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask leaves the permission bits: full access for the owner, none for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A second call finds the existing folder.
    EXPECT_EQ(bundle.applicationSupportDirectory().value(), folder.value());
}

TEST_F(BundleTest, ApplicationSupportFailureIsAnError) {
    // A regular file in the way makes creating the folder below it fail.
    dir_.write("data", "a file where the data home should be");
    Bundle bundle(dir_.str(), dir_.str() + "/data");
    EXPECT_FALSE(bundle.applicationSupportDirectory().ok());
}

TEST_F(BundleTest, ApplicationSupportDefaultsToXdgDataHome) {
    ::setenv("XDG_DATA_HOME", (dir_.str() + "/xdg").c_str(), 1);
    Bundle bundle(dir_.str());
    // The folder is worked out while the variable is set. The checks come after it is unset, so a
    // failed assertion cannot leave it behind for other tests.
    auto folder = bundle.applicationSupportDirectory();
    ::unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(folder.value(), dir_.str() + "/xdg/QoxVPN");
}

TEST_F(BundleTest, MainCanBeReplaced) {
    dir_.write("Info.plist", kInfo);
    auto replacement = std::make_shared<const Bundle>(dir_.str());
    Bundle::setMain(replacement);
    EXPECT_EQ(Bundle::main(), replacement);
    EXPECT_EQ(Bundle::main()->shortVersion(), "3.4.0");
    // The main bundle is shared by the process. Passing null drops the replacement, which would
    // otherwise stay in use after its folder is gone.
    Bundle::setMain(nullptr);
    EXPECT_NE(Bundle::main(), replacement);
}

TEST_F(BundleTest, EnvironmentOverridesTheResourcesFolder) {
    ::setenv("QOXVPN_RESOURCES", dir_.str().c_str(), 1);
    // An expectation rather than an assertion, so the variable is unset even on a mismatch.
    EXPECT_EQ(Bundle::locateResources(), dir_.str());
    ::unsetenv("QOXVPN_RESOURCES");
    EXPECT_NE(Bundle::locateResources(), dir_.str());
}

// The shipped Info.plist carries every key the application requires, with the right types.
TEST(ShippedBundleTest, InfoPlistHasTheApplicationKeys) {
    ::unsetenv("QOXVPN_RESOURCES");
    // With the override removed, this finds the real resources instead of a folder from the
    // environment.
    Bundle bundle(Bundle::locateResources());
    ASSERT_FALSE(bundle.infoError()) << bundle.infoError()->localizedDescription;
    for (const char* key :
         {"CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleVersion", "Release Code",
          "Application Bundle identifier", "Launcher Bundle identifier", "Packet Tunnel Identifier",
          "Wireguard Packet Tunnel Identifier", "Packet Tunnel Group"}) {
        EXPECT_TRUE(bundle.string(key)) << key;
    }
    // Read through object() because string() gives nullopt for a number.
    auto storeVersion = bundle.object("Data Store Version");
    ASSERT_TRUE(storeVersion);
    EXPECT_TRUE(storeVersion->is_number_integer());
    EXPECT_EQ(bundle.string("Release Code"), "PRODUCTION");
}

}  // namespace
}  // namespace qox::platform
