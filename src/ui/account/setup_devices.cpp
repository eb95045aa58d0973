/*
 * Maps the platform buttons to page paths, converts the device list to and from JSON, and decides
 * whether a device's text may be opened as a link. Decoding goes through the shared reader and
 * yields a result that can hold an error, while the two lookups answer with none for input they do
 * not accept.
 */
#include "ui/account/setup_devices.h"

#include "core/url_components.h"

#include <array>

namespace qox::ui::account {

using api::decodeWith;
using api::JsonReader;
using api::JsonWriter;

std::optional<std::string> setupDevicePath(int tag) {
    // A button's tag is the index here, so the order must match the platform list in
    // SetupDevicesController: tag 3 is "/android-tv".
    static const std::array<const char*, 6> paths = {"/windows",    "/android", "/ios",
                                                     "/android-tv", "/chrome",  "/firefox"};
    if (tag < 0 || tag >= static_cast<int>(paths.size())) return std::nullopt;
    return std::string(paths[static_cast<std::size_t>(tag)]);
}

using Device = SetupDevicesModel::Devices::Device;
using Devices = SetupDevicesModel::Devices;

Result<Device> Device::decode(const nlohmann::json& json) {
    return decodeWith<Device>(json, "Device", [](JsonReader& r, Device& o) {
        // The JSON names differ from the member names, and encode must write the same four for a
        // record to survive a round trip.
        r.required(o.urlString, "url");
        r.required(o.name, "title");
        r.required(o.imageDataDark, "dark_x2");
        r.required(o.imageDataLight, "light_x2");
    });
}

nlohmann::json Device::encode() const {
    JsonWriter w;
    w.put("url", urlString);
    w.put("title", name);
    w.put("dark_x2", imageDataDark);
    w.put("light_x2", imageDataLight);
    return w.take();
}

const std::vector<std::string>& Device::codingKeys() {
    static const std::vector<std::string> keys = {"url", "title", "dark_x2", "light_x2"};
    return keys;
}

Result<Devices> Devices::decode(const nlohmann::json& json) {
    return decodeWith<Devices>(
        json, "Devices", [](JsonReader& r, Devices& o) { r.required(o.devices, "setup_devices"); });
}

nlohmann::json Devices::encode() const {
    JsonWriter w;
    w.put("setup_devices", devices);
    return w.take();
}

const std::vector<std::string>& Devices::codingKeys() {
    static const std::vector<std::string> keys = {"setup_devices"};
    return keys;
}

std::optional<std::string> SetupDevicesModel::singleLink(const std::string& text) {
    // The parser refuses spaces, control and non-ASCII characters: a text with a second word
    // or a second link is no single link.
    const auto url = core::UrlComponents::parse(text);
    if (!url) return std::nullopt;
    const std::string& scheme = url.value().scheme();
    if (scheme != "http" && scheme != "https") return std::nullopt;
    // Refuses a text with a web scheme but no host.
    if (url.value().authority().empty()) return std::nullopt;
    // The search starts just past the scheme's own "://", at index 8 for https and 7 for http, so
    // only a second one is found. A link that carries another unencoded address in its query is
    // refused as well.
    if (text.find("://", scheme.size() + 3) != std::string::npos) return std::nullopt;
    return text;
}

}  // namespace qox::ui::account
