#pragma once

#include "helper/helper_commands.h"
#include "helper/helper_connection.h"
#include "helper/helper_info.h"
#include "helper/helper_log.h"
#include "helper/helper_settings.h"
#include "helper/serial_queue.h"
#include "platform/xpc/unix_socket.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qox::helper {

// The daemon: accepts clients that pass the signature check, serves their requests, and lets
// the entry point end about one slice after the last client has gone.
class Helper {
  public:
    using ClientValidator =
        std::function<qox::Result<bool>(const platform::xpc::PeerCredentials& peer)>;

    Helper(HelperSettings settings, HelperInfo info, HelperLog& log, ClientValidator validator,
           platform::xpc::UniqueFd listener);
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Starts accepting connections (on the listener's own thread).
    void resume();
    // Runs one-second slices until shouldQuit (or stop()); returns when it is set.
    void runUntilQuit();
    // Closes the listener and every connection, and waits for their threads.
    void stop();

    bool isValid(const platform::xpc::PeerCredentials& peer);
    void removeConnection(const std::shared_ptr<HelperConnection>& connection);
    // The newest open connection: all log text goes there, whichever client asked.
    std::shared_ptr<AppProxy> remoteAppProxy();

    bool shouldQuit();
    std::size_t connectionCount();
    std::chrono::duration<double> shouldQuitCheckInterval() const { return interval_; }

  private:
    void listenLoop();
    void accept(platform::xpc::UniqueFd client);
    void reapFinishedThreads();

    HelperLog& log_;
    ClientValidator validator_;
    platform::xpc::UniqueFd listener_;
    platform::xpc::UniqueFd wake_;  // eventfd that ends the listener's poll
    const std::chrono::duration<double> interval_{1.0};

    std::mutex mutex_;  // guards everything below
    std::condition_variable stopped_;
    std::vector<std::shared_ptr<HelperConnection>> connections_;  // oldest first
    bool shouldQuit_ = false;
    bool stopRequested_ = false;
    struct Worker {
        std::shared_ptr<HelperConnection> connection;
        std::thread thread;
        bool finished = false;
    };
    std::vector<std::unique_ptr<Worker>> workers_;

    std::thread listenerThread_;
    std::unique_ptr<SerialQueue> helperQueue_;
    std::unique_ptr<HelperCommands> commands_;
};

}  // namespace qox::helper
