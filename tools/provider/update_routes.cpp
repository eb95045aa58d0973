// The update check and the update package on the download bucket.
#include "provider/account_api.h"
#include "provider/control_routes.h"
#include "provider/provider_server.h"
#include "provider/route_support.h"

namespace qox::provider {

namespace {

constexpr const char* kPackagePath = "/macOS/QoxVPN.pkg";

// Deterministic filler behind the archive magic, so a download can be compared byte for byte.
std::string packageBytes(std::size_t size) {
    std::string bytes = "xar!";
    bytes.reserve(size);
    for (std::size_t i = bytes.size(); i < size; ++i) {
        bytes.push_back(static_cast<char>((i * 131 + 7) & 0xff));
    }
    bytes.resize(size);
    return bytes;
}

// The name goes out as set (hostile names are for testing clients), but it must not break the
// header: no line breaks, quotes and backslashes escaped.
std::string dispositionFor(const std::string& fileName) {
    std::string quoted;
    for (char c : fileName) {
        if (c == '\r' || c == '\n') {
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    return "attachment; filename=\"" + quoted + "\"";
}

}  // namespace

void registerUpdateRoutes(ProviderServer& server, AccountState& state) {
    // The client sends no bearer and no device header on the update check.
    server.get(std::string(kApiPrefix) + "/app/latest/version/mac",
               [&server, &state](const ProviderRequest&, ProviderReply& reply) {
                   const auto update = state.update();
                   nlohmann::json body{{"device", "mac"},
                                       {"version", update.version},
                                       {"release_note_url", update.releaseNoteUrl}};
                   if (update.sendBinaryUrl) {
                       body["app_binary_url"] = server.baseUrl() + kPackagePath;
                   }
                   replyBodyOnly(reply, body);
               });

    // What the next update checks announce: {"version", "release_note_url", "app_binary_url":
    // Bool}; keys left out keep their value. Failures go through /__control/faults.
    server.post(std::string(kControlPrefix) + "update",
                loopbackOnly([&state](const ProviderRequest& request, ProviderReply& reply) {
                    const auto body = request.json();
                    if (!body || !body->is_object()) {
                        reply.json({{"error", "Invalid update: body is not a JSON object"}}, 400);
                        return;
                    }
                    auto update = state.update();
                    try {
                        update.version = body->value("version", update.version);
                        update.releaseNoteUrl =
                            body->value("release_note_url", update.releaseNoteUrl);
                        update.sendBinaryUrl = body->value("app_binary_url", update.sendBinaryUrl);
                    } catch (const nlohmann::json::exception&) {
                        reply.json({{"error", "Invalid update: a value has the wrong type"}}, 400);
                        return;
                    }
                    state.setUpdate(update);
                    reply.json({{"version", update.version},
                                {"release_note_url", update.releaseNoteUrl},
                                {"app_binary_url", update.sendBinaryUrl}});
                }));

    // Served bare (no path prefix) on the download-bucket host, which asks for no credentials.
    server.get(R"(/macOS/QoxVPN\.pkg)", [&state](const ProviderRequest&, ProviderReply& reply) {
        const auto update = state.update();
        reply.text(packageBytes(update.packageSize), "application/octet-stream");
        reply.headers.emplace_back("Content-Disposition", dispositionFor(update.packageFileName));
    });
}

}  // namespace qox::provider
