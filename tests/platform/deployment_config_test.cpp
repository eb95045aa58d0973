#include "platform/deployment_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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
        std::ofstream(path) << text;
        return path;
    }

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
    EXPECT_EQ(loaded.value().value(DeploymentConfig::kExtraCaFile, "none"), "none");
}

TEST_F(DeploymentConfigTest, BadFilesAreErrorsNamingThePath) {
    struct Case {
        std::string contents;
        bool create;
    };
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
    values["link_salt"] = "";
    DeploymentConfig config(values);
    auto status = config.validate();
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().localizedDescription.find("rsa_private_key_pem"), std::string::npos);
    EXPECT_FALSE(config.require(DeploymentConfig::kLinkSalt).ok());
}

TEST_F(DeploymentConfigTest, PathComesFromTheEnvironmentFirst) {
    ::setenv("QOXVPN_CONFIG", "/some/where.json", 1);
    EXPECT_EQ(DeploymentConfig::defaultPath(), "/some/where.json");
    ::unsetenv("QOXVPN_CONFIG");
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    EXPECT_EQ(DeploymentConfig::defaultPath(), (dir_ / "QoxVPN/deployment.json").string());
}

}  // namespace
}  // namespace qox::platform
