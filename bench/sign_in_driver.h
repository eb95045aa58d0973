#pragma once

// The app's sign-in for the start-up benchmark's signed-in home: the real wiring in this
// process (offscreen) clicks the sign-in button, then waits until a later start of the real
// executable hands it the redirect and it reaches the signed-in tab. With
// QOX_SIGN_IN_DRIVER_GRAB=<file.png> (and no browser on the desktop) it saves the window with
// the embedded sign-in page instead, 15 s after the click.
namespace qox::bench {

inline constexpr const char* kSignInDriverArgument = "--sign-in-driver";
inline constexpr const char* kSignedInLine = "[SignInDriver] Signed in.";

// Exits the process: 0 once signed in and the stores are written.
int runSignInDriver(int argc, char** argv);

// The signed-in app (offscreen) turns on "connect on launch" with the connect screen's switch,
// as a user does, so later starts connect by themselves.
inline constexpr const char* kConnectOnLaunchDriverArgument = "--connect-on-launch-driver";
inline constexpr const char* kConnectOnLaunchLine = "[SignInDriver] Connects on launch.";
int runConnectOnLaunchDriver(int argc, char** argv);

}  // namespace qox::bench
