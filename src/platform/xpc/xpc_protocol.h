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

// The helper's default bound on each tool run (pfctl, grep, launchctl): its "toolTimeoutMs". It
// ends a tool that hangs; a load on a busy machine, which takes seconds, still ends in time.
inline constexpr std::chrono::milliseconds kHelperToolTimeout{10'000};
// The helper's default bound on an enable's wait for its turn at the rules, counted from its
// read: its "turnTimeoutMs". Longer than a tool time-out, so another user's load that hangs until
// its time-out holds an enable back without failing it.
inline constexpr std::chrono::milliseconds kHelperTurnTimeout{12'000};
static_assert(kHelperTurnTimeout > kHelperToolTimeout);
// Every command is answered within this of being read: an enable takes its turn within the turn
// bound or answers -1 having loaded nothing, and its load takes at most one tool time-out.
// Only a disable may answer later (it always runs).
inline constexpr std::chrono::milliseconds kHelperCommandTimeout =
    kHelperTurnTimeout + kHelperToolTimeout;
// The helper's longest answer, counted from its read: a disable runs once the commands its user
// sent before it have ended (each within kHelperCommandTimeout of its own, earlier read), for at
// most one tool time-out. That holds for a client that sends one command at a time.
inline constexpr std::chrono::milliseconds kHelperLongestAnswer =
    kHelperCommandTimeout + kHelperToolTimeout;
// The app's wait also covers connecting and the client check, before the helper reads the
// request (half a second on a busy machine).
inline constexpr std::chrono::milliseconds kHelperCheckMargin{2'000};
// The app's default wait for a reply: longer than the helper may take over any command, so the
// app never counts as failed a command the helper still carries out.
inline constexpr std::chrono::milliseconds kHelperReplyTimeout =
    kHelperLongestAnswer + kHelperCheckMargin;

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
