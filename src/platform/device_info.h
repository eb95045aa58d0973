#pragma once

#include "platform/error.h"

#include <string>
#include <string_view>

namespace qox::platform {

// The machine's identity as the account API and analytics see it.
class DeviceInfo {
  public:
    virtual ~DeviceInfo() = default;
    // A stable, UUID-shaped hardware identifier (upper-case hex, 8-4-4-4-12).
    virtual Result<std::string> deviceIdentifier() const = 0;
    // The machine model text, e.g. the DMI product name.
    virtual std::string model() const = 0;
};

// Linux: the identifier is HMAC-SHA-256 of /etc/machine-id under an application key (the
// deployment's "device_id_key"), so the raw machine id — which other software uses to
// identify the host — never leaves the machine, and the value cannot be linked across
// applications. The first 128 bits are formatted as a UUID.
class LinuxDeviceInfo : public DeviceInfo {
  public:
    static constexpr std::string_view kErrorDomain = "DeviceInfo";

    explicit LinuxDeviceInfo(
        std::string applicationKey, std::string machineIdPath = "/etc/machine-id",
        std::string productNamePath = "/sys/devices/virtual/dmi/id/product_name");

    // Errors: no application key, a missing, unreadable or empty machine id.
    Result<std::string> deviceIdentifier() const override;
    // The product name, or "Linux" when it cannot be read.
    std::string model() const override;

  private:
    std::string applicationKey_;
    std::string machineIdPath_;
    std::string productNamePath_;
};

}  // namespace qox::platform
