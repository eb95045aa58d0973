// The update check and the update package on the download bucket.
#include "provider/account_api.h"
#include "provider/control_routes.h"
#include "provider/page_style.h"
#include "provider/provider_server.h"
#include "provider/route_support.h"
#include "signing/cms_signer.h"

#include <algorithm>
#include <array>

namespace qox::provider {

namespace {

constexpr const char* kPackagePath = "/macOS/QoxVPN.pkg";
constexpr const char* kReleaseNotesPath = "/release-notes";
constexpr std::array<const char*, 4> kSignatureModes = {"valid", "foreign", "tampered", "missing"};

// Deterministic filler behind the archive magic, so a download can be compared byte for byte;
// any stretch of it can be made alone, so a large package is never held whole.
std::string packagePiece(std::size_t offset, std::size_t length) {
    static constexpr char kMagic[] = "xar!";
    std::string bytes(length, '\0');
    for (std::size_t k = 0; k < length; ++k) {
        const std::size_t i = offset + k;
        bytes[k] = i < 4 ? kMagic[i] : static_cast<char>((i * 131 + 7) & 0xff);
    }
    return bytes;
}

std::string packageBytes(std::size_t size) {
    return packagePiece(0, size);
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

std::string suggestedName(const UpdateInfo& update) {
    return update.packageFileName.empty() ? "qoxvpn_" + update.version + "_amd64.deb"
                                          : update.packageFileName;
}

// The bytes as served, piece by piece: a "tampered" package changes after it was signed.
std::string servedPiece(const UpdateInfo& update, std::size_t offset, std::size_t length) {
    const std::size_t end = std::min(update.packageSize, offset + length);
    if (offset >= end) return {};
    std::string bytes = packagePiece(offset, end - offset);
    const std::size_t flipped = update.packageSize / 2;
    if (update.signature == "tampered" && flipped >= offset && flipped < end) {
        bytes[flipped - offset] = static_cast<char>(bytes[flipped - offset] ^ 0x5a);
    }
    return bytes;
}

}  // namespace

void registerUpdateRoutes(ProviderServer& server, AccountState& state) {
    // The client sends no bearer and no device header on the update check.
    server.get(std::string(kApiPrefix) + "/app/latest/version/mac",
               [&server, &state](const ProviderRequest&, ProviderReply& reply) {
                   const auto update = state.update();
                   const std::string notes = update.releaseNoteUrl.empty()
                                                 ? server.baseUrl() + kReleaseNotesPath
                                                 : update.releaseNoteUrl;
                   nlohmann::json body{
                       {"device", "mac"}, {"version", update.version}, {"release_note_url", notes}};
                   if (update.sendBinaryUrl) {
                       body["app_binary_url"] = server.baseUrl() + kPackagePath;
                   }
                   replyBodyOnly(reply, body);
               });

    // What the next update checks announce and the package download serves: {"version",
    // "release_note_url", "app_binary_url": Bool, "package_size": bytes, "signature": "valid" |
    // "foreign" | "tampered" | "missing"}; keys left out keep their value. Failures go through
    // /__control/faults.
    server.post(
        std::string(kControlPrefix) + "update",
        loopbackOnly([&state](const ProviderRequest& request, ProviderReply& reply) {
            const auto body = request.json();
            if (!body || !body->is_object()) {
                reply.json({{"error", "Invalid update: body is not a JSON object"}}, 400);
                return;
            }
            auto update = state.update();
            try {
                update.version = body->value("version", update.version);
                update.releaseNoteUrl = body->value("release_note_url", update.releaseNoteUrl);
                update.sendBinaryUrl = body->value("app_binary_url", update.sendBinaryUrl);
                update.packageSize = body->value("package_size", update.packageSize);
                update.signature = body->value("signature", update.signature);
            } catch (const nlohmann::json::exception&) {
                reply.json({{"error", "Invalid update: a value has the wrong type"}}, 400);
                return;
            }
            if (std::find(kSignatureModes.begin(), kSignatureModes.end(), update.signature) ==
                kSignatureModes.end()) {
                reply.json(
                    {{"error", "Invalid update: unknown signature \"" + update.signature + "\""}},
                    400);
                return;
            }
            state.setUpdate(update);
            reply.json({{"version", update.version},
                        {"release_note_url", update.releaseNoteUrl},
                        {"app_binary_url", update.sendBinaryUrl},
                        {"package_size", update.packageSize},
                        {"signature", update.signature}});
        }));

    // The release notes the update check names by default, in the update window's dark look.
    server.get(kReleaseNotesPath, [&state](const ProviderRequest&, ProviderReply& reply) {
        const std::string version = state.update().version;
        std::string escaped;
        for (char c : version) {
            if (c == '<')
                escaped += "&lt;";
            else if (c == '>')
                escaped += "&gt;";
            else if (c == '&')
                escaped += "&amp;";
            else
                escaped.push_back(c);
        }
        reply.text("<!doctype html><html><head><meta charset=\"utf-8\"><title>QoxVPN " + escaped +
                       "</title>" + pageStyle(true) + "</head><body><h1>What is new in QoxVPN " +
                       escaped +
                       "</h1><ul><li>Connections come up faster after the computer wakes.</li>"
                       "<li>The location list keeps its place while you search.</li>"
                       "<li>Fixes for the kill switch on some networks.</li></ul></body></html>",
                   "text/html; charset=utf-8");
    });

    // Served bare (no path prefix) on the download-bucket host, which asks for no credentials.
    server.get(R"(/macOS/QoxVPN\.pkg)", [&state](const ProviderRequest&, ProviderReply& reply) {
        const auto update = state.update();
        reply.streamed(
            update.packageSize,
            [update](std::size_t offset, std::size_t length) {
                return servedPiece(update, offset, length);
            },
            "application/octet-stream");
        reply.headers.emplace_back("Content-Disposition", dispositionFor(suggestedName(update)));
    });

    // The package's detached signature, made over the bytes as generated.
    server.get(R"(/macOS/QoxVPN\.pkg\.sig)", [&server, &state](const ProviderRequest&,
                                                               ProviderReply& reply) {
        const auto update = state.update();
        if (update.signature == "missing") {
            reply.json({{"error", "No signature"}}, 404);
            return;
        }
        const auto& signing = server.updateSigning();
        const auto& signer = update.signature == "foreign" ? signing.foreign : signing.trusted;
        auto signature =
            signing::signBytes(packageBytes(update.packageSize), signer.keyPem, signer.chainPem);
        if (!signature) {
            reply.json({{"error", signature.error().localizedDescription}}, 500);
            return;
        }
        reply.text(signature.value(), "application/pkcs7-signature");
        reply.headers.emplace_back("Content-Disposition",
                                   dispositionFor(suggestedName(update) + ".sig"));
    });
}

}  // namespace qox::provider
