/*
 * Turns the four message types into JSON objects and back, and does the same for the arguments
 * blob. Encoding picks the object's shape from the variant's alternative. Decoding goes by the
 * "type" text, then demands the exact set of keys and value types before it reads a value. Raw
 * byte blobs travel as base64 inside the JSON. Bad input comes back as a kXpcErrorMalformed error
 * through one shared helper.
 */
#include "platform/xpc/xpc_message.h"

#include "platform/base64.h"
#include "platform/xpc/frame_codec.h"
#include "platform/xpc/xpc_protocol.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace qox::platform::xpc {

using nlohmann::json;

namespace {

// Equal sizes plus the presence of each key mean that there are no extra keys, provided the list
// itself names no key twice. An object with "type", "id" and "note" fails against {"type", "id"}
// on size alone.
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

// Copies the text into a byte vector because the platform encoder takes bytes; zero bytes in the
// blob survive, as the length comes from the string and not from a terminator.
std::string base64Encode(const std::string& bytes) {
    return platform::base64Encode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

qox::Result<std::string> base64Decode(const std::string& text) {
    auto bytes = platform::base64Decode(text);
    if (!bytes) return malformed("blob is not base64");
    return std::string(bytes->begin(), bytes->end());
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
            } else if constexpr (std::is_same_v<T, LogMessage>) {
                return json{{"type", "log"}, {"method", m.method}, {"text", m.text}};
            } else {
                // This last branch stands for Retry. Another alternative added to the variant
                // would land here too and go out as a retry if it had an id, so give it its own
                // branch above.
                return json{{"type", "retry"}, {"id", m.id}};
            }
        },
        message);
}

qox::Result<Message> decodeMessage(const json& object) {
    if (!object.is_object()) return malformed("message is not an object");
    const auto type = object.find("type");
    if (type == object.end() || !type->is_string()) return malformed("message has no type");
    // Refers to the text inside object without copying it, so object must outlive its use.
    const auto& kind = type->get_ref<const std::string&>();
    if (kind == "request") {
        // hasExactly has to come first: the operator[] calls after it read a const object, where a
        // missing key is not allowed. An id must be stored as an unsigned number, so -1 and 1.0
        // are refused.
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
        // Checks that the reply is an array but not how many elements it has; a caller that wants
        // one element must look.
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
        // Just these two names reach the client's log handler; another name makes the whole
        // message malformed.
        if (method != kLogWithStdOutMethod && method != kLogWithStdErrMethod) {
            return malformed("unknown log method");
        }
        return Message{LogMessage{method, object["text"].get<std::string>()}};
    }
    if (kind == "retry") {
        if (!hasExactly(object, {"type", "id"}) || !object["id"].is_number_unsigned()) {
            return malformed("retry has missing or mistyped fields");
        }
        return Message{Retry{object["id"].get<std::uint64_t>()}};
    }
    return malformed("unknown message type");
}

std::string encodeArguments(const std::vector<std::string>& texts) {
    // Two texts such as a and b become ["a","b"]. The texts must be valid UTF-8, because dump
    // throws on other bytes by default.
    return json(texts).dump();
}

qox::Result<std::vector<std::string>> decodeArguments(const std::string& blob) {
    // With exceptions off, bad JSON yields a discarded value, which must be tested before other
    // use. An empty blob ends up there too, while [] is valid and gives an empty list.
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
