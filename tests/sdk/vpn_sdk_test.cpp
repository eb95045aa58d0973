/*
 * Checks how deployment values turn into an SDK environment and how VpnSdk hands out its manager.
 * The first two tests pass settings, several of them JSON held as text, to VpnSdk::environmentFrom
 * and read back either the finished environment or the error. The last test fills an environment
 * by hand and follows one VpnSdk from having no manager to sharing one.
 */
#include "sdk/vpn_sdk.h"

#include "sdk/sdk_errors.h"
#include "sdk/xpc_helper_connection.h"
#include "sdk_test_support.h"

#include <gtest/gtest.h>

namespace qox::sdk {
namespace {

platform::DeploymentConfig config(nlohmann::json values) {
    // Written after the caller's values, so it replaces an inventory_url that a case passes in.
    // The address is on loopback, so a test that did send a request would stay on this machine.
    values["inventory_url"] = "http://127.0.0.1:1/sdk/inventory";
    return platform::DeploymentConfig(std::move(values));
}

TEST(VpnSdkTest, DeploymentValuesBuildTheEnvironment) {
    auto transport = std::make_shared<testing::HttplibTransport>();
    auto environment = VpnSdk::environmentFrom(
        config({{"sdk_faults", R"({"dial_error": 5200})"},
                {"sdk_extension_approval", "ask"},
                {"sdk_helper_installer", R"(["pkexec", "/usr/libexec/qoxvpn/install-helper"])"},
                {"sdk_timings", R"({"connect_ms": 0, "helper_timeout_ms": 250})"}}),
        transport, nullptr, "/tmp/state");
    ASSERT_TRUE(environment.ok()) << environment.error().localizedDescription;
    EXPECT_NE(dynamic_cast<ProviderSdkBackend*>(environment.value().backend.get()), nullptr);
    EXPECT_EQ(environment.value().approval.mode, ExtensionApproval::Mode::AskAndWait);
    EXPECT_EQ(environment.value().installerCommand.size(), 2u);
    EXPECT_EQ(environment.value().timings.connect.count(), 0);
    EXPECT_EQ(environment.value().timings.helperTimeout.count(), 250);
    // A timing left out of the JSON keeps its SdkTimings default, while the 0 given for connect_ms
    // above is taken as a real value.
    EXPECT_EQ(environment.value().timings.findServer, SdkTimings{}.findServer);
    EXPECT_EQ(environment.value().extensionStateFile, "/tmp/state/system-extensions.json");
    EXPECT_NE(dynamic_cast<XpcHelperConnection*>(environment.value().helper.get()), nullptr);

    // config() adds inventory_url here as well, so this also shows that a local inventory file
    // takes precedence over it. No transport is passed for it.
    auto local = VpnSdk::environmentFrom(config({{"sdk_inventory_file", "/tmp/inventory.json"}}),
                                         nullptr, nullptr, "");
    ASSERT_TRUE(local.ok());
    EXPECT_NE(dynamic_cast<FileSdkBackend*>(local.value().backend.get()), nullptr);
}

TEST(VpnSdkTest, MalformedValuesAreErrorsNamingTheKey) {
    const struct {
        const char* key;
        const char* value;
    } cases[] = {
        {"sdk_faults", "{not json"},
        {"sdk_faults", R"({"explode": true})"},
        {"sdk_extension_approval", "sometimes"},
        {"sdk_helper_installer", R"("pkexec")"},
        {"sdk_helper_installer", "[]"},
        {"sdk_timings", R"({"connect_ms": -1})"},
        {"sdk_timings", R"({"warp_ms": 1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        auto environment = VpnSdk::environmentFrom(
            config({{c.key, c.value}}), std::make_shared<testing::HttplibTransport>(), nullptr, "");
        ASSERT_FALSE(environment.ok());
        EXPECT_NE(environment.error().localizedDescription.find(c.key), std::string::npos);
    }
    // Bypasses config(), so there is neither an inventory address nor a file to build a backend
    // from.
    EXPECT_FALSE(VpnSdk::environmentFrom(platform::DeploymentConfig(), nullptr, nullptr, "").ok());
}

TEST(VpnSdkTest, OneSharedManagerAbsentUntilConfigured) {
    SdkEnvironment environment;
    environment.backend = std::make_shared<FileSdkBackend>("/nonexistent", FaultPlan{});
    environment.timings = SdkTimings::immediate();
    VpnSdk sdk(environment);
    EXPECT_EQ(sdk.sharedManager(), nullptr);
    auto first = sdk.manager(testing::validConfiguration());
    auto second = sdk.manager(testing::validConfiguration());
    EXPECT_EQ(first, second);
    EXPECT_EQ(sdk.sharedManager(), first);
    EXPECT_TRUE(first->isConfigured());

    auto invalid = testing::validConfiguration();
    invalid.secretKey = "not-hex";
    // A bad key still yields a manager to call through, one that reports itself unconfigured.
    EXPECT_FALSE(sdk.manager(invalid)->isConfigured());
}

}  // namespace
}  // namespace qox::sdk
