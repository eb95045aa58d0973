#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qox::provider {

// One request as route handlers see it, independent of the HTTP library underneath.
struct ProviderRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string remoteAddress;
    // Groups captured by the route's pattern; [0] is the whole path.
    std::vector<std::string> pathMatches;

    // Case-insensitive; empty when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // The first value of the query item; empty when absent.
    std::string queryValue(std::string_view name) const;
    // The body parsed as JSON, or nothing when it is not JSON.
    std::optional<nlohmann::json> json() const;
};

struct ProviderReply {
    // The bytes of [offset, offset + length) of a body made as it is sent.
    using Pieces = std::function<std::string(std::size_t offset, std::size_t length)>;

    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // Set by streamed(): the body is `streamSize` bytes from `pieces`, never held whole.
    Pieces pieces;
    std::size_t streamSize = 0;

    void json(const nlohmann::json& value, int httpStatus = 200);
    void text(std::string content, std::string type = "text/plain", int httpStatus = 200);
    void streamed(std::size_t size, Pieces make, std::string type);
};

using ProviderHandler = std::function<void(const ProviderRequest&, ProviderReply&)>;

}  // namespace qox::provider
