/*
 * Turns a JSON array of dislike reasons into typed values, all or nothing: one bad element
 * discards the list. loadReasons finds the data folder, puts the shipped file there if no copy
 * exists, and hands the bytes to decodeReasons, which runs Reason::decode on each element.
 * Failures come back as an empty optional; of these, only a missing data folder is logged here.
 */
#include "ui/support/dislike_reasoner.h"

#include "core/bundle_configuration.h"
#include "platform/log.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qox::support {

namespace {

// Serves both directions, rawValue and actionFromRaw. A new action needs a row here and a larger
// array size; without a row it is written as "default" and its text reads back as Default.
constexpr std::array<std::pair<DislikeReasoner::Reason::Action, const char*>, 7> kActions{{
    {DislikeReasoner::Reason::Action::Default, "default"},
    {DislikeReasoner::Reason::Action::SwitchServer, "switch_server"},
    {DislikeReasoner::Reason::Action::ShowAppErrors, "show_app_errors"},
    {DislikeReasoner::Reason::Action::SwitchWireGuard, "switch_to_wireguard"},
    {DislikeReasoner::Reason::Action::Skip, "skip"},
    {DislikeReasoner::Reason::Action::LiveChat, "live_chat"},
    {DislikeReasoner::Reason::Action::SubscriptionStatus, "subscription_status"},
}};

std::optional<std::string> readFile(const std::string& path) {
    // Binary mode keeps the bytes as they are, with no line-end translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Only a real read error counts. An empty file sets the fail bit on the output stream, not on
    // this one, so it returns an empty string, which decodeReasons then rejects as invalid JSON.
    if (in.bad()) return std::nullopt;
    return bytes.str();
}

bool readString(const nlohmann::json& json, const char* key, std::string& out, bool required) {
    const auto it = json.find(key);
    // A null counts as a missing key: fine for an optional one, whose output stays untouched, and
    // a failure for a required one.
    if (it == json.end() || it->is_null()) return !required;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

std::string DislikeReasoner::Reason::rawValue(Action action) {
    for (const auto& [value, raw] : kActions) {
        if (value == action) return raw;
    }
    return "default";
}

DislikeReasoner::Reason::Action DislikeReasoner::Reason::actionFromRaw(const std::string& raw) {
    for (const auto& [value, text] : kActions) {
        if (raw == text) return value;
    }
    return Action::Default;
}

std::optional<DislikeReasoner::Reason> DislikeReasoner::Reason::decode(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    Reason reason;
    if (!readString(json, "title", reason.title, true) ||
        !readString(json, "subtitle", reason.subtitle, true) ||
        !readString(json, "placeholder", reason.placeholder, true)) {
        return std::nullopt;
    }
    const auto required = json.find("isReasonRequired");
    // No conversion takes place: 1 or "true" in place of a boolean rejects the reason.
    if (required == json.end() || !required->is_boolean()) return std::nullopt;
    reason.isReasonRequired = required->get<bool>();
    if (!readString(json, "slug", reason.slug, false)) return std::nullopt;
    std::string action;
    if (!readString(json, "action", action, false)) return std::nullopt;
    // A missing action or an unknown text ends as Default, but an action of another type, such as
    // the number 3, has already failed above.
    reason.action = actionFromRaw(action);
    return reason;
}

DislikeReasoner::DislikeReasoner(std::shared_ptr<const platform::Bundle> bundle)
    : bundle_(std::move(bundle)) {}

std::optional<std::vector<DislikeReasoner::Reason>> DislikeReasoner::decodeReasons(
    const std::string& bytes) {
    // The false turns parse exceptions off; malformed text yields a discarded value, tested next.
    const auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (json.is_discarded() || !json.is_array()) return std::nullopt;
    std::vector<Reason> reasons;
    reasons.reserve(json.size());
    for (const auto& element : json) {
        auto reason = Reason::decode(element);
        if (!reason) return std::nullopt;
        reasons.push_back(std::move(*reason));
    }
    return reasons;
}

std::optional<std::vector<DislikeReasoner::Reason>> DislikeReasoner::loadReasons() const {
    if (!bundle_) return std::nullopt;
    // The data folder is made when missing, so the first run finds a place for the copy.
    const auto folder = core::BundleConfiguration::applicationSupportURL(*bundle_);
    if (!folder) {
        platform::Log::line("DislikeReasoner",
                            "no data folder: " + folder.error().localizedDescription);
        return std::nullopt;
    }
    const std::string path = (std::filesystem::path(folder.value()) / kFileName).string();
    std::error_code error;
    // The error_code overload does not throw. If the check itself fails it reports false, and the
    // code goes on to try the copy.
    if (std::filesystem::exists(path, error)) {
        // An existing copy is the only source: when it cannot be read or decoded the result is
        // none, and the shipped file is not consulted. A changed shipped file does not replace it
        // either.
        const auto bytes = readFile(path);
        return bytes ? decodeReasons(*bytes) : std::nullopt;
    }
    const auto shipped = bundle_->path("DislikeReasons", "json");
    if (!shipped) return std::nullopt;
    if (!std::filesystem::copy_file(*shipped, path, error)) return std::nullopt;
    // The shipped file holds the same bytes as the copy just made, so this run reads it directly.
    const auto bytes = readFile(*shipped);
    return bytes ? decodeReasons(*bytes) : std::nullopt;
}

}  // namespace qox::support
