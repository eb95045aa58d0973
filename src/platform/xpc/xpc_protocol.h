#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The request/reply contract between the privileged helper and its client, in one place.
//
// On the wire every message is a frame: a 4-byte big-endian length followed by that many bytes
// of one JSON object.
//   client -> helper  {"type":"request","id":N,"method":kConnectWithPathsMethod,
//                      "pathsData":"<base64>","arguments":"<base64>"}
//   helper -> client  {"type":"reply","id":N,"reply":[one value]}
//   helper -> client  {"type":"log","method":"logWithStdOut:"|"logWithStdErr:","text":"..."}
//   helper -> client  {"type":"retry","id":N}  the request came without its writer's
//                      credentials (sent before the helper turned them on): send it again
// The arguments blob holds a JSON array of texts: [command, parameter].
namespace qox::platform::xpc {

// The largest frame either side accepts. The biggest legitimate message is the kill-switch
// rules text (a few kilobytes); 256 KiB leaves ample room while bounding what any peer can make
// a root process allocate. The length is checked before a byte of the body is buffered.
inline constexpr std::uint32_t kMaxFrameBytes = 256 * 1024;
inline constexpr std::size_t kFrameHeaderBytes = 4;

inline constexpr std::string_view kConnectWithPathsMethod =
    "connectWithPathsWithPathsData:withArguments:completion:";
inline constexpr std::string_view kLogWithStdOutMethod = "logWithStdOut:";
inline constexpr std::string_view kLogWithStdErrMethod = "logWithStdErr:";

// The helper's default bound on each tool run (pfctl, grep, launchctl): its "toolTimeoutMs".
inline constexpr std::chrono::milliseconds kHelperToolTimeout{3'000};
// The helper answers each command within this many tool time-outs of reading it: an enable
// takes its turn at the rules within two (another user's load in progress ends within one) or
// answers -1 having loaded nothing, and its own load takes the third.
inline constexpr int kHelperCommandToolTimeouts = 3;
// The app's default wait for a reply: longer than the helper may take over a command (with a
// second for the client check and the socket), so the app never counts as failed a command
// the helper still carries out.
inline constexpr std::chrono::milliseconds kHelperReplyTimeout =
    kHelperCommandToolTimeouts * kHelperToolTimeout + std::chrono::seconds(1);

// Error domain of the transport; codes below.
inline constexpr std::string_view kXpcErrorDomain = "XPCConnection";
enum XpcErrorCode : long {
    kXpcErrorConnectFailed = 1,  // no listener at the path, or refused
    kXpcErrorClosed = 2,         // the peer closed the connection (or refused us)
    kXpcErrorTimedOut = 3,       // no reply within the caller's time-out
    kXpcErrorMalformed = 4,      // bytes that are not a valid frame or message
    kXpcErrorFrameTooLarge = 5,  // a frame over kMaxFrameBytes
    kXpcErrorIo = 6,             // a system call failed
};

}  // namespace qox::platform::xpc
