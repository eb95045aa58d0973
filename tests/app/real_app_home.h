#pragma once

// The real application's surroundings for tests that start the executable: a temporary XDG home
// and the stand-in provider with the demo account and a realistic inventory, named to the app by
// a deployment file.
#include "demo_account_provider.h"
#include "provider/account_state.h"
#include "provider/inventory_generator.h"
#include "provider/inventory_routes.h"
#include "provider/provider_server.h"
#include "provider_key.h"
#include "xdg_home.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace qox::app::testing {

class RealAppHome : public ::testing::Test {
  protected:
    // `name` tells the temporary folder apart; `deployment` is the provider's deployment file as
    // the app will read it, to change before it is written.
    void makeHome(const std::string& name, void (*deployment)(nlohmann::json&) = nullptr) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("qox-" + name + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        useXdgHomeIn(dir_);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

        makeDemoAccountProvider(dir_ / "provider", "demo-pass-1", server_, state_);
        provider::registerInventoryRoutes(
            *server_, std::make_shared<provider::InventoryService>(
                          provider::generateInventory(provider::InventoryShape::realistic())));
        auto started = server_->start();
        ASSERT_TRUE(started.ok()) << started.error().localizedDescription;
        auto config = server_->deploymentConfig();
        if (deployment) deployment(config);
        const auto configPath = (dir_ / "deployment.json").string();
        std::ofstream(configPath) << config.dump();
        ::setenv("QOXVPN_CONFIG", configPath.c_str(), 1);
    }

    void TearDown() override {
        ::unsetenv("QOXVPN_CONFIG");
        if (server_) server_->stop();
        if (!dir_.empty()) removeTestHome(dir_);
    }

    std::filesystem::path dir_;
    std::unique_ptr<provider::ProviderServer> server_;
    std::unique_ptr<provider::AccountState> state_;
};

}  // namespace qox::app::testing
