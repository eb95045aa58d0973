#include "platform/xpc/xpc_message.h"

#include "platform/xpc/frame_codec.h"
#include "platform/xpc/xpc_protocol.h"

#include <openssl/evp.h>

#include <initializer_list>
#include <string_view>

namespace qox::platform::xpc {

using nlohmann::json;

namespace {

bool hasExactly(const json& object, std::initializer_list<std::string_view> keys) {
    if (object.size() != keys.size()) return false;
    for (auto key : keys) {
        if (!object.contains(key)) return false;
    }
    return true;
}

qox::Error malformed(std::string text) {
    return xpcError(kXpcErrorMalformed, std::move(text));
}

}  // namespace

std::string base64Encode(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

qox::Result<std::string> base64Decode(const std::string& text) {
    if (text.size() % 4 != 0) return malformed("blob is not base64");
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
        if (!ok) return malformed("blob is not base64");  // EVP_DecodeBlock skips blanks
    }
    std::string out(3 * (text.size() / 4), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return malformed("blob is not base64");
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts padding as zero bytes.
    if (!text.empty() && text.back() == '=') --size;
    if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
    out.resize(size);
    return out;
}

json encodeMessage(const Message& message) {
    return std::visit(
        [](const auto& m) -> json {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Request>) {
                return json{{"type", "request"},
                            {"id", m.id},
                            {"method", m.method},
                            {"pathsData", base64Encode(m.pathsData)},
                            {"arguments", base64Encode(m.arguments)}};
            } else if constexpr (std::is_same_v<T, Reply>) {
                return json{{"type", "reply"}, {"id", m.id}, {"reply", m.reply}};
            } else {
                return json{{"type", "log"}, {"method", m.method}, {"text", m.text}};
            }
        },
        message);
}

qox::Result<Message> decodeMessage(const json& object) {
    if (!object.is_object()) return malformed("message is not an object");
    const auto type = object.find("type");
    if (type == object.end() || !type->is_string()) return malformed("message has no type");
    const auto& kind = type->get_ref<const std::string&>();
    if (kind == "request") {
        if (!hasExactly(object, {"type", "id", "method", "pathsData", "arguments"}) ||
            !object["id"].is_number_unsigned() || !object["method"].is_string() ||
            !object["pathsData"].is_string() || !object["arguments"].is_string()) {
            return malformed("request has missing or mistyped fields");
        }
        Request r;
        r.id = object["id"].get<std::uint64_t>();
        r.method = object["method"].get<std::string>();
        auto paths = base64Decode(object["pathsData"].get<std::string>());
        if (!paths) return paths.error();
        auto arguments = base64Decode(object["arguments"].get<std::string>());
        if (!arguments) return arguments.error();
        r.pathsData = std::move(paths).value();
        r.arguments = std::move(arguments).value();
        return Message{std::move(r)};
    }
    if (kind == "reply") {
        if (!hasExactly(object, {"type", "id", "reply"}) || !object["id"].is_number_unsigned() ||
            !object["reply"].is_array()) {
            return malformed("reply has missing or mistyped fields");
        }
        return Message{Reply{object["id"].get<std::uint64_t>(), object["reply"]}};
    }
    if (kind == "log") {
        if (!hasExactly(object, {"type", "method", "text"}) || !object["method"].is_string() ||
            !object["text"].is_string()) {
            return malformed("log message has missing or mistyped fields");
        }
        const auto& method = object["method"].get_ref<const std::string&>();
        if (method != kLogWithStdOutMethod && method != kLogWithStdErrMethod) {
            return malformed("unknown log method");
        }
        return Message{LogMessage{method, object["text"].get<std::string>()}};
    }
    return malformed("unknown message type");
}

std::string encodeArguments(const std::vector<std::string>& texts) {
    return json(texts).dump();
}

qox::Result<std::vector<std::string>> decodeArguments(const std::string& blob) {
    json parsed = json::parse(blob, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return malformed("arguments are not valid JSON");
    if (!parsed.is_array()) return malformed("arguments are not an array");
    std::vector<std::string> texts;
    texts.reserve(parsed.size());
    for (const auto& element : parsed) {
        if (!element.is_string()) return malformed("arguments hold a value that is not a text");
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

}  // namespace qox::platform::xpc
