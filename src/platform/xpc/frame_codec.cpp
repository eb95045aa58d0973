#include "platform/xpc/frame_codec.h"

#include <set>
#include <string>
#include <vector>

namespace qox::platform::xpc {

using nlohmann::json;

qox::Error xpcError(XpcErrorCode code, std::string text) {
    return qox::Error{std::string(kXpcErrorDomain), code, std::move(text), json::object()};
}

namespace {

std::uint32_t readLength(const char* header) {
    const auto* b = reinterpret_cast<const unsigned char*>(header);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

// Orders an object's keys, counting each comparison.
struct KeyOrder {
    std::uint64_t* comparisons;
    bool operator()(const std::string& a, const std::string& b) const {
        ++*comparisons;
        return a < b;
    }
};

}  // namespace

qox::Result<std::string> encodeFrame(const json& object) {
    if (!object.is_object()) {
        return xpcError(kXpcErrorMalformed, "a frame holds one JSON object");
    }
    std::string body;
    try {
        body = object.dump();
    } catch (const json::exception&) {  // invalid UTF-8 in a text
        return xpcError(kXpcErrorMalformed, "message text is not valid UTF-8");
    }
    if (body.size() > kMaxFrameBytes) {
        return xpcError(kXpcErrorFrameTooLarge, "message exceeds the frame size limit");
    }
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(kFrameHeaderBytes + body.size());
    frame.push_back(static_cast<char>((n >> 24) & 0xff));
    frame.push_back(static_cast<char>((n >> 16) & 0xff));
    frame.push_back(static_cast<char>((n >> 8) & 0xff));
    frame.push_back(static_cast<char>(n & 0xff));
    frame += body;
    return frame;
}

qox::Result<json> decodeFrameBody(std::string_view body, std::uint64_t* keyComparisons) {
    // Duplicate keys are ambiguous (which one wins differs between parsers): reject them. Each
    // object still open keeps its keys sorted, so a repeat is found as its key is parsed, in
    // logarithmic comparisons however many keys a peer sends (a hash set's cost is the peer's
    // to choose by colliding keys).
    std::uint64_t comparisons = 0;
    const KeyOrder order{&comparisons};
    std::vector<std::set<std::string, KeyOrder>> openObjects;
    bool duplicate = false;
    auto callback = [&](int /*depth*/, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                openObjects.emplace_back(order);
                break;
            case json::parse_event_t::key:
                if (!openObjects.empty() &&
                    !openObjects.back().insert(parsed.get_ref<const std::string&>()).second) {
                    duplicate = true;
                }
                break;
            case json::parse_event_t::object_end:
                if (!openObjects.empty()) openObjects.pop_back();
                break;
            default:
                break;
        }
        return true;
    };
    json parsed = json::parse(body.begin(), body.end(), callback, /*allow_exceptions=*/false);
    if (keyComparisons) *keyComparisons = comparisons;
    if (parsed.is_discarded()) {
        return xpcError(kXpcErrorMalformed, "frame body is not valid JSON");
    }
    if (duplicate) {
        return xpcError(kXpcErrorMalformed, "frame body repeats a key");
    }
    if (!parsed.is_object()) {
        return xpcError(kXpcErrorMalformed, "frame body is not a JSON object");
    }
    return parsed;
}

qox::Status FrameDecoder::append(std::string_view bytes) {
    if (failed_) return xpcError(kXpcErrorMalformed, "connection already failed");
    // Drop what was consumed before growing the buffer.
    if (consumed_ > 0) {
        buffer_.erase(0, consumed_);
        consumed_ = 0;
    }
    // Check a header as soon as it is complete, before keeping body bytes.
    std::size_t have = buffer_.size();
    if (have < kFrameHeaderBytes && have + bytes.size() >= kFrameHeaderBytes) {
        std::string header = buffer_;
        header.append(bytes.substr(0, kFrameHeaderBytes - have));
        if (readLength(header.data()) > kMaxFrameBytes) {
            failed_ = true;
            return xpcError(kXpcErrorFrameTooLarge, "frame exceeds the size limit");
        }
    }
    buffer_.append(bytes);
    // Later headers inside the same chunk are checked by next().
    return qox::success();
}

qox::Result<std::optional<json>> FrameDecoder::next() {
    if (failed_) return xpcError(kXpcErrorMalformed, "connection already failed");
    const std::size_t available = buffer_.size() - consumed_;
    if (available < kFrameHeaderBytes) return std::optional<json>{};
    const std::uint32_t length = readLength(buffer_.data() + consumed_);
    if (length > kMaxFrameBytes) {
        failed_ = true;
        return xpcError(kXpcErrorFrameTooLarge, "frame exceeds the size limit");
    }
    if (available - kFrameHeaderBytes < length) return std::optional<json>{};
    auto body = std::string_view(buffer_).substr(consumed_ + kFrameHeaderBytes, length);
    consumed_ += kFrameHeaderBytes + length;
    offset_ += kFrameHeaderBytes + length;
    auto decoded = decodeFrameBody(body);
    if (!decoded) {
        failed_ = true;
        return decoded.error();
    }
    return std::optional<json>(std::move(decoded).value());
}

}  // namespace qox::platform::xpc
