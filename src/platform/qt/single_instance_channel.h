#pragma once

#include "platform/error.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace qox::platform {

// The running instance's mailbox: a second start with a "b2bqoxvpn:" address hands it over and
// exits; a second start without one asks it to show its window ("show") and exits, so one
// instance owns the tunnel and the stores. The socket lives in a folder only its owner may
// enter, it is 0600, and each end checks the other's uid. Each connection carries one message of at
// most kMaxUrlBytes, ended by a newline or by closing; anything else is dropped. The instance
// answers "ok" once it took the message, or closes without an answer when it refuses it.
class SingleInstanceChannel : public QObject {
  public:
    static constexpr const char* kScheme = "b2bqoxvpn";
    static constexpr int kMaxUrlBytes = 8 * 1024;
    static constexpr int kTimeoutMs = 2000;
    // How long a second start whose message went out waits for the answer. A running instance
    // on a loaded machine may take seconds to turn its event loop, and a start that gave up
    // sooner would go on beside it.
    static constexpr std::chrono::milliseconds kAnswerWait{30000};
    // The error code of forward() and forwardShow() when the message went out but no answer
    // came within the wait: the instance may have taken it.
    static constexpr long kNoAnswerCode = 10;
    // The error code of forward() and forwardShow() when a listener was there but its queue
    // stayed full for the whole wait (a stopped or busy instance).
    static constexpr long kBusyCode = 11;
    // The exit code of a second start that got no answer.
    static constexpr int kNoAnswerExitCode = 1;
    static constexpr const char* kShowMessage = "show";

    using Handler = std::function<void(const std::string& url)>;

    explicit SingleInstanceChannel(QObject* parent = nullptr);
    ~SingleInstanceChannel() override;

    // $XDG_RUNTIME_DIR/QoxVPN.sock, or QoxVPN.sock in a private folder of ours in the temp
    // folder when the session has no runtime folder. Empty when that folder is not safely ours
    // (then this start neither forwards nor listens).
    static std::string defaultSocketPath();
    // What listens at a socket path, as one connection attempt finds it.
    enum class Listener {
        Connected,  // a listener took the connection
        Busy,       // a listener is there, its queue full
        None,       // refused, or no socket there: nobody listens
        Unknown,    // any other failure
    };
    static Listener probe(const std::string& socketPath);
    // True when the process at the other end of `socketDescriptor` runs as our user: another
    // user's socket must never receive a sign-in callback, nor send us one.
    static bool peerIsOurUser(qintptr socketDescriptor);
    // One address of our scheme, within the size limit, with no control characters.
    static bool isAcceptedUrl(const std::string& url);
    // The first argument that is an accepted address.
    static std::optional<std::string> urlArgument(const std::vector<std::string>& arguments);

    // Starts listening; a socket left by a dead instance is replaced. One with a listener (also
    // one too busy to take the probe) is an error, as is one this start cannot tell about.
    Status listen(Handler handler, const std::string& socketPath = defaultSocketPath());
    bool isListening() const;
    // Runs when another start asks for the window; without one such asks are refused.
    void setShowHandler(std::function<void()> handler) { showHandler_ = std::move(handler); }

    // Hands the address to the instance listening at `socketPath`; an error when none listens,
    // its queue stays full for `answerWait` (kBusyCode), it refuses the address, or its answer
    // does not come within `answerWait` (kNoAnswerCode).
    static Status forward(const std::string& url,
                          const std::string& socketPath = defaultSocketPath(),
                          std::chrono::milliseconds answerWait = kAnswerWait);
    // Asks the instance listening at `socketPath` to show its window.
    static Status forwardShow(const std::string& socketPath = defaultSocketPath(),
                              std::chrono::milliseconds answerWait = kAnswerWait);

  private:
    void accept();
    void read(QLocalSocket* socket);

    QLocalServer* server_ = nullptr;
    static Status send(const std::string& message, const std::string& socketPath,
                       std::chrono::milliseconds answerWait);

    Handler handler_;
    std::function<void()> showHandler_;
};

// For main(): when a running instance takes the arguments' "b2bqoxvpn:" address or, without
// one, shows its window, the exit code (0) this start should end with; when the message went
// out but no answer came within `answerWait`, or a listener's queue stayed full for as long,
// kNoAnswerExitCode (the instance may have taken it, or be stopped: this start never handles it
// too); otherwise none, and the start goes on (as the only
// instance, or to take the address itself).
std::optional<int> forwardToRunningInstance(
    const std::vector<std::string>& arguments,
    const std::string& socketPath = SingleInstanceChannel::defaultSocketPath(),
    std::chrono::milliseconds answerWait = SingleInstanceChannel::kAnswerWait);

}  // namespace qox::platform
