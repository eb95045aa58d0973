#pragma once

#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qox::platform::xpc {

// A call of the helper's one method; the two blobs are raw bytes (base64 on the wire).
struct Request {
    std::uint64_t id = 0;
    std::string method;
    std::string pathsData;
    std::string arguments;
};

// The helper's answer to the request with the same id: always a one-element array.
struct Reply {
    std::uint64_t id = 0;
    nlohmann::json reply = nlohmann::json::array();
};

// A call of the client's exported log interface (logWithStdOut: / logWithStdErr:).
struct LogMessage {
    std::string method;
    std::string text;
};

// The helper's answer to a request that reached it without the kernel's record of its writer
// (written before the helper had asked for one): send the same request again.
struct Retry {
    std::uint64_t id = 0;
};

using Message = std::variant<Request, Reply, LogMessage, Retry>;

nlohmann::json encodeMessage(const Message& message);

// Strict: the exact keys of the message type with the exact value types, nothing else.
qox::Result<Message> decodeMessage(const nlohmann::json& object);

// The arguments blob: a JSON array of texts ([command, parameter]).
std::string encodeArguments(const std::vector<std::string>& texts);
qox::Result<std::vector<std::string>> decodeArguments(const std::string& blob);

std::string base64Encode(const std::string& bytes);
qox::Result<std::string> base64Decode(const std::string& text);

}  // namespace qox::platform::xpc
