#pragma once

#include "platform/error.h"
#include "platform/xpc/xpc_protocol.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qox::platform::xpc {

qox::Error xpcError(XpcErrorCode code, std::string text);

// Encodes one JSON object as a frame. Fails when the body would exceed kMaxFrameBytes.
qox::Result<std::string> encodeFrame(const nlohmann::json& object);

// Strict decoding of a frame body: well-formed UTF-8 JSON, exactly one top-level object,
// no duplicate keys at any depth, nothing after it. When given, `keyComparisons` receives the
// number of key comparisons the duplicate check made: a peer chooses the keys, and the check
// stays within a few comparisons per key times the logarithm of an object's keys.
qox::Result<nlohmann::json> decodeFrameBody(std::string_view body,
                                            std::uint64_t* keyComparisons = nullptr);

// Splits a byte stream into frames. The declared length is checked against the cap before
// any body byte is kept, so an oversized header costs no allocation.
class FrameDecoder {
  public:
    // Appends received bytes. Fails (for good) on a header over the cap.
    qox::Status append(std::string_view bytes);

    // The next complete frame, nothing when more bytes are needed, or an error for a body
    // that is not a valid object. After an error the decoder stays failed.
    qox::Result<std::optional<nlohmann::json>> next();

    bool failed() const { return failed_; }
    // Where in the stream the next frame begins: the bytes of every frame returned so far.
    std::uint64_t offset() const { return offset_; }

  private:
    std::string buffer_;
    std::size_t consumed_ = 0;
    std::uint64_t offset_ = 0;
    bool failed_ = false;
};

}  // namespace qox::platform::xpc
