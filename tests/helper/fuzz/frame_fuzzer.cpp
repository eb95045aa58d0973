// libFuzzer target: the bytes a peer can send the helper, through the frame decoder, the strict
// message decoder and the arguments decoder. Whatever decodes must re-encode to itself.
#include "platform/xpc/frame_codec.h"
#include "platform/xpc/xpc_message.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace xpc = qox::platform::xpc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how the stream is split into reads, as a socket would.
    const std::size_t chunk = 1 + data[0] % 64;
    std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    xpc::FrameDecoder decoder;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        if (!decoder.append(stream.substr(at, chunk))) return 0;
        for (;;) {
            auto frame = decoder.next();
            if (!frame || !frame.value()) break;
            auto message = xpc::decodeMessage(*frame.value());
            if (!message) continue;
            const auto encoded = xpc::encodeMessage(message.value());
            auto again = xpc::decodeMessage(encoded);
            if (!again || xpc::encodeMessage(again.value()) != encoded) std::abort();
            if (const auto* request = std::get_if<xpc::Request>(&message.value())) {
                (void)xpc::decodeArguments(request->arguments);
            }
        }
        if (decoder.failed()) return 0;
    }
    return 0;
}
