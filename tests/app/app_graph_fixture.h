/*
 * Builds the whole app graph for a test without touching the user's own files. SetUp makes a fresh
 * folder, points the XDG variables into it and clears the process-wide stores, which TearDown
 * clears again before the folder is removed. Between the two, build loads the bundle, wraps the
 * deployment values and passes both to buildPaced. A quit asked for by the graph only raises a
 * counter.
 */
#pragma once

#include "app/app_graph.h"
#include "core/bundle_configuration.h"
#include "pacing_timers.h"
#include "platform/fakes.h"
#include "provider/deployment_config_writer.h"
#include "provider/provider_secrets.h"
#include "xdg_home.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace qox::app {

namespace fs = std::filesystem;

// The real object graph over a well-formed deployment (nothing listens at its port), stores
// in a temp folder and a recording analytics client.
class AppGraphFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qox-wiring-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // string.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        // A shared instance left by an earlier test would still point at that test's folder.
        platform::UserDefaults::setStandard(nullptr);
        core::Localizer::setShared(nullptr);
        core::CoreDataService::setShared(nullptr);
    }
    void TearDown() override {
        platform::UserDefaults::setStandard(nullptr);
        core::Localizer::setShared(nullptr);
        core::CoreDataService::setShared(nullptr);
        testing::removeTestHome(dir_);
    }

    static nlohmann::json deployment() {
        // Being static, the secrets are generated once and shared by later calls.
        static const auto secrets = provider::ProviderSecrets::generate().value();
        provider::DeploymentConfigWriter writer;
        writer.port = 1;
        return writer.build(secrets);
    }

    // The start's pacing is hurried (pacing_timers.h).
    Result<std::shared_ptr<AppGraph>> build(nlohmann::json values = deployment()) {
        auto bundle = core::BundleConfiguration::load(platform::Bundle(QOX_RESOURCES_DIR));
        EXPECT_TRUE(bundle.ok());
        return testing::buildPaced(
            std::make_shared<const platform::DeploymentConfig>(values), bundle.value(),
            [this] { ++orderlyQuits_; }, analytics_, pacing_);
    }

    fs::path dir_;
    int orderlyQuits_ = 0;
    std::shared_ptr<testing::PacingTimers> pacing_;
    std::shared_ptr<platform::RecordingAnalyticsClient> analytics_ =
        std::make_shared<platform::RecordingAnalyticsClient>();
};

}  // namespace qox::app
