#pragma once

#include "platform/error.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace qox::platform {

// The running instance's mailbox for sign-in redirects: a second start with a "b2bqoxvpn:"
// address hands it over and exits. The socket lives in $XDG_RUNTIME_DIR and only its owner may
// connect. Each connection carries one address of at most kMaxUrlBytes, ended by a newline or
// by closing; anything else is dropped.
class SingleInstanceChannel : public QObject {
  public:
    static constexpr const char* kScheme = "b2bqoxvpn";
    static constexpr int kMaxUrlBytes = 8 * 1024;
    static constexpr int kTimeoutMs = 2000;

    using Handler = std::function<void(const std::string& url)>;

    explicit SingleInstanceChannel(QObject* parent = nullptr);
    ~SingleInstanceChannel() override;

    // $XDG_RUNTIME_DIR/QoxVPN.sock, or one in the temp folder named after the user when the
    // session has no runtime folder.
    static std::string defaultSocketPath();
    // One address of our scheme, within the size limit, with no control characters.
    static bool isAcceptedUrl(const std::string& url);
    // The first argument that is an accepted address.
    static std::optional<std::string> urlArgument(const std::vector<std::string>& arguments);

    // Starts listening; a socket left by a dead instance is replaced, a live one is an error.
    Status listen(Handler handler, const std::string& socketPath = defaultSocketPath());
    bool isListening() const;

    // Hands the address to the instance listening at `socketPath`; an error when none answers
    // or the address is refused here.
    static Status forward(const std::string& url,
                          const std::string& socketPath = defaultSocketPath());

  private:
    void accept();
    void read(QLocalSocket* socket);

    QLocalServer* server_ = nullptr;
    Handler handler_;
};

// For main(): when the arguments carry a "b2bqoxvpn:" address and a running instance takes it,
// the exit code (0) this start should end with; otherwise none, and the start goes on (the
// address is for this instance then).
std::optional<int> forwardToRunningInstance(
    const std::vector<std::string>& arguments,
    const std::string& socketPath = SingleInstanceChannel::defaultSocketPath());

}  // namespace qox::platform
