/*
 * Checks how a device identifier is derived from a machine id file and a key, and how the model
 * name is read. The tests hand LinuxDeviceInfo their own file paths, so results do not depend on
 * the machine they run on. An identifier needs both a key and a non-empty machine id and is an
 * error otherwise, whereas the model falls back to a fixed name.
 */
#include "platform/device_info.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <regex>

namespace qox::platform {
namespace {

constexpr const char* kMachineId = "4c4c4544004e4b10805ab4c04f4e4d32";

class DeviceInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The newline mirrors the system's own machine-id file, which ends with one.
        machineIdPath_ = dir_.write("machine-id", std::string(kMachineId) + "\n");
    }

    testing::TempDir dir_;
    std::string machineIdPath_;
};

TEST_F(DeviceInfoTest, IdentifierIsUuidShapedStableAndKeyed) {
    LinuxDeviceInfo device("key-one", machineIdPath_);
    auto id = device.deviceIdentifier();
    ASSERT_TRUE(id.ok()) << id.error().localizedDescription;
    EXPECT_TRUE(
        std::regex_match(id.value(), std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                "[0-9A-F]{12}")))
        << id.value();

    // Stable across instances and calls.
    EXPECT_EQ(LinuxDeviceInfo("key-one", machineIdPath_).deviceIdentifier().value(), id.value());

    // Another key gives another identifier.
    EXPECT_NE(LinuxDeviceInfo("key-two", machineIdPath_).deviceIdentifier().value(), id.value());

    // The raw machine id never shows through.
    std::string compact;
    // Bring the identifier into the form of kMachineId, lower case without dashes. Compared as it
    // is, it would differ from the raw id even if the digits were the same.
    for (char c : id.value()) {
        if (c != '-') {
            compact += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    EXPECT_NE(compact, kMachineId);
    EXPECT_EQ(std::string(kMachineId).find(compact.substr(0, 8)), std::string::npos);
}

TEST_F(DeviceInfoTest, ErrorsAreClear) {
    auto noKey = LinuxDeviceInfo("", machineIdPath_).deviceIdentifier();
    ASSERT_FALSE(noKey.ok());
    EXPECT_EQ(noKey.error().domain, "DeviceInfo");

    auto missing = LinuxDeviceInfo("key", dir_.str() + "/absent").deviceIdentifier();
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().localizedDescription.find("absent"), std::string::npos);

    // A file holding nothing but a newline counts as having no machine id.
    auto empty = LinuxDeviceInfo("key", dir_.write("empty-id", "\n")).deviceIdentifier();
    EXPECT_FALSE(empty.ok());
}

TEST_F(DeviceInfoTest, ModelFromProductNameWithLinuxFallback) {
    auto product = dir_.write("product_name", "ThinkPad X1 Carbon\n");
    EXPECT_EQ(LinuxDeviceInfo("key", machineIdPath_, product).model(), "ThinkPad X1 Carbon");
    EXPECT_EQ(LinuxDeviceInfo("key", machineIdPath_, dir_.str() + "/none").model(), "Linux");
}

}  // namespace
}  // namespace qox::platform
