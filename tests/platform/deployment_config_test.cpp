/*
 * Checks that deployment settings are loaded, validated and looked up, and that a failure says
 * which file, key or host is at fault. Fixture tests write a JSON file into a scratch folder or
 * build the JSON in memory. Problems with the file itself (absent, malformed, writable by others)
 * come out of load(), while missing keys and a disallowed scheme come out of validate(), so a
 * loaded configuration still has to be validated. Host parsing has its own table for
 * isLoopbackHost().
 */
#include "platform/deployment_config.h"
#include "platform/loopback_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace qox::platform {
namespace {

namespace fs = std::filesystem;

class DeploymentConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qox-config-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& text) {
        auto path = (dir_ / "deployment.json").string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a caller can open the path. A second call in the same test replaces the contents.
        std::ofstream(path) << text;
        return path;
    }

    // Gives every required key a recognisable value, so api_host becomes "value-of-api_host", and
    // the result passes validate(). Tests start from this and change only the entries they are
    // about.
    static nlohmann::json complete() {
        nlohmann::json values = nlohmann::json::object();
        for (const auto& key : DeploymentConfig::requiredKeys()) {
            values[key] = "value-of-" + key;
        }
        return values;
    }

    fs::path dir_;
};

TEST_F(DeploymentConfigTest, LoadsAFileAndReadsValues) {
    auto loaded = DeploymentConfig::load(write(complete().dump()));
    ASSERT_TRUE(loaded.ok()) << loaded.error().localizedDescription;
    EXPECT_TRUE(loaded.value().validate().ok());
    EXPECT_EQ(loaded.value().require(DeploymentConfig::kApiHost).value(), "value-of-api_host");
    // complete() does not set this key, so the fallback given as the second argument comes back.
    EXPECT_EQ(loaded.value().value(DeploymentConfig::kExtraCaFile, "none"), "none");
}

TEST_F(DeploymentConfigTest, BadFilesAreErrorsNamingThePath) {
    struct Case {
        std::string contents;
        bool create;
    };
    // No file at all, text that is not JSON, and valid JSON whose top level is an array instead of
    // an object.
    for (const auto& c : {Case{"", false}, Case{"{not json", true}, Case{"[1,2]", true}}) {
        auto path = c.create ? write(c.contents) : (dir_ / "absent.json").string();
        auto loaded = DeploymentConfig::load(path);
        ASSERT_FALSE(loaded.ok());
        EXPECT_NE(loaded.error().localizedDescription.find(path), std::string::npos);
    }
}

TEST_F(DeploymentConfigTest, AMissingOrEmptyKeyIsNamed) {
    auto values = complete();
    values.erase("rsa_private_key_pem");
    // An empty string counts as missing: require() fails below although the key is present.
    values["link_salt"] = "";
    DeploymentConfig config(values);
    auto status = config.validate();
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().localizedDescription.find("rsa_private_key_pem"), std::string::npos);
    EXPECT_FALSE(config.require(DeploymentConfig::kLinkSalt).ok());
}

// Like ssh's strict modes: a file that steers hosts and the helper installer is refused when
// another user could have written it, with the file and the fix named.
TEST_F(DeploymentConfigTest, AFileOthersCouldWriteIsRefusedNamingTheFileAndTheFix) {
    constexpr uid_t kNobody = 65534;
    struct Case {
        const char* label;
        std::function<bool(const std::string& file)> arrange;  // false: needs root
        std::string named;                                     // empty: loaded
    };
    const std::string folder = dir_.string();
    // The folder matters as much as the file, since whoever can write to it could swap the file
    // for another. The sticky bit in 01777 stops users from renaming or deleting files they don't
    // own, so that folder is accepted.
    const std::vector<Case> cases = {
        {"ours, 0644", [](const std::string& f) { return ::chmod(f.c_str(), 0644) == 0; }, ""},
        {"ours, 0600", [](const std::string& f) { return ::chmod(f.c_str(), 0600) == 0; }, ""},
        {"world-writable file", [](const std::string& f) { return ::chmod(f.c_str(), 0666) == 0; },
         "chmod go-w " + (dir_ / "deployment.json").string()},
        {"group-writable file", [](const std::string& f) { return ::chmod(f.c_str(), 0664) == 0; },
         "chmod go-w " + (dir_ / "deployment.json").string()},
        {"world-writable folder",
         [&](const std::string&) { return ::chmod(folder.c_str(), 0777) == 0; },
         "chmod go-w " + folder},
        {"sticky shared folder",
         [&](const std::string&) { return ::chmod(folder.c_str(), 01777) == 0; }, ""},
        {"another user's file",
         [](const std::string& f) {
             return ::geteuid() == 0 && ::chown(f.c_str(), kNobody, kNobody) == 0;
         },
         "belongs to another user"},
        {"another user's folder",
         [&](const std::string&) {
             return ::geteuid() == 0 && ::chown(folder.c_str(), kNobody, kNobody) == 0;
         },
         "belongs to another user"},
    };
    for (const auto& c : cases) {
        // Undo what the previous case did to the folder. The file is removed too, because
        // rewriting an existing one would keep its old mode and owner.
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), ::getegid()), 0);
        fs::remove(dir_ / "deployment.json");
        const std::string file = write(complete().dump());
        if (!c.arrange(file)) {
            std::cout << "skipped, needs root: " << c.label << "\n";
            continue;
        }
        auto loaded = DeploymentConfig::load(file);
        if (c.named.empty()) {
            EXPECT_TRUE(loaded.ok()) << c.label << ": " << loaded.error().localizedDescription;
            continue;
        }
        ASSERT_FALSE(loaded.ok()) << c.label;
        const auto& text = loaded.error().localizedDescription;
        EXPECT_NE(text.find(c.named), std::string::npos) << c.label << ": " << text;
        EXPECT_NE(text.find(folder), std::string::npos) << c.label << ": " << text;
    }
}

TEST_F(DeploymentConfigTest, PlainHttpIsOnlyForALoopbackApiHost) {
    struct Case {
        const char* apiHost;
        const char* scheme;
        bool valid;
    };
    // 127.evil.example starts like a loopback address but is a DNS name that could resolve to any
    // machine, so http is refused for it just as for api.example.test, which passes once the
    // scheme is https.
    for (const auto& c :
         {Case{"api.example.test", "http", false}, Case{"127.evil.example:8080", "http", false},
          Case{"127.0.0.1:8080", "http", true}, Case{"localhost", "http", true},
          Case{"[::1]:9000", "http", true}, Case{"api.example.test", "https", true}}) {
        auto values = complete();
        values["api_host"] = c.apiHost;
        values["scheme"] = c.scheme;
        auto status = DeploymentConfig(values).validate();
        EXPECT_EQ(status.ok(), c.valid) << c.apiHost << " " << c.scheme;
        if (!status.ok()) {
            EXPECT_NE(status.error().localizedDescription.find(c.apiHost), std::string::npos);
        }
    }
}

TEST(LoopbackHost, ParsedAsAnAddressNotMatchedAsAPrefix) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},       {"127.0.0.1:8443", true},
        {"127.9.8.7", true},       {"localhost:80", true},
        {"LOCALHOST", true},       {"[::1]", true},
        {"[::1]:9000", true},      {"127.evil.example", false},
        {"127.0.0.1.evil", false}, {"128.0.0.1", false},
        {"127.1", false},          {"[::2]", false},
        {"example.test", false},   {"", false},
        {"[::1", false},
    };
    for (const auto& [host, loopback] : cases) {
        EXPECT_EQ(isLoopbackHost(host), loopback) << host;
    }
}

TEST_F(DeploymentConfigTest, PathComesFromTheEnvironmentFirst) {
    ::setenv("QOXVPN_CONFIG", "/some/where.json", 1);
    // This variable names the file itself and is returned unchanged, while XDG_CONFIG_HOME below
    // is a base folder to which QoxVPN/deployment.json is added.
    EXPECT_EQ(DeploymentConfig::defaultPath(), "/some/where.json");
    ::unsetenv("QOXVPN_CONFIG");
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    EXPECT_EQ(DeploymentConfig::defaultPath(), (dir_ / "QoxVPN/deployment.json").string());
}

}  // namespace
}  // namespace qox::platform
