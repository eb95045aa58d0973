#pragma once

#include "api/json_record.h"

#include <optional>
#include <string>
#include <vector>

namespace qox::ui::account {

// The set-up page of each platform button, by the button's tag; none for another tag.
std::optional<std::string> setupDevicePath(int tag);

// The device list's records, as the provider's set-up-devices reply carries them, and the rule
// for the page a listed device opens.
class SetupDevicesModel {
  public:
    struct Devices {
        // One platform: its page, title and icon (Base64 image data) for each appearance.
        struct Device {
            std::string urlString;       // "url"
            std::string name;            // "title"
            std::string imageDataDark;   // "dark_x2"
            std::string imageDataLight;  // "light_x2"

            bool operator==(const Device&) const = default;

            static Result<Device> decode(const nlohmann::json& json);
            nlohmann::json encode() const;
            static const std::vector<std::string>& codingKeys();
        };

        std::vector<Device> devices;  // "setup_devices"

        static Result<Devices> decode(const nlohmann::json& json);
        nlohmann::json encode() const;
        static const std::vector<std::string>& codingKeys();
    };

    // The address a device's text names when the whole text is exactly one web link (http or
    // https, with a host); none for a text that holds anything more or less.
    static std::optional<std::string> singleLink(const std::string& text);
};

}  // namespace qox::ui::account
