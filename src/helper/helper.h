#pragma once

#include "helper/helper_commands.h"
#include "helper/helper_connection.h"
#include "helper/helper_info.h"
#include "helper/helper_log.h"
#include "helper/helper_settings.h"
#include "helper/peer_process.h"
#include "helper/user_queues.h"
#include "platform/xpc/unix_socket.h"

#include <sys/types.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qox::helper {

// The daemon: accepts clients that pass the signature check, serves their requests, and lets
// the entry point end about one slice after the last connection of any kind has closed.
//
// Each connection has one thread, from accept to close: it waits for a check slot of its
// uid, is checked, and then serves. The listening thread only accepts and counts, so that no
// client can hold it; caps per uid and overall keep one user from taking every descriptor, and
// a user without a connection is let in past the overall cap at the busiest user's expense.
class Helper {
  public:
    // Decides about the peer; on success, records which executable was checked.
    using ClientValidator = std::function<qox::Result<bool>(
        const platform::xpc::PeerCredentials& peer, ExecutableId& checked)>;
    // The cheap part of the client check (tracer, preload, mapped code), redone before each
    // command: a client may turn hostile after its check.
    using ProcessCheck = std::function<qox::Status(const platform::xpc::PeerCredentials& peer)>;

    Helper(HelperSettings settings, HelperInfo info, HelperLog& log, ClientValidator validator,
           ProcessCheck processCheck, platform::xpc::UniqueFd listener);
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Starts accepting connections (on the listener's own thread).
    void resume();
    // Returns about one slice after the last connection closed with no other open or being
    // checked (or on stop()); no connection is accepted after that.
    void runUntilQuit();
    // Closes the listener and every connection, and waits for their threads.
    void stop();

    std::chrono::duration<double> shouldQuitCheckInterval() const { return interval_; }

  private:
    struct Worker {
        std::shared_ptr<HelperConnection> connection;
        std::chrono::steady_clock::time_point accepted;
        std::thread thread;
        bool finished = false;
        bool evicted = false;  // closed to let another user in
    };

    void listenLoop();
    // With mutex_ held: takes one connection off the listener, or refuses it over a cap.
    void acceptLocked();
    // With mutex_ held: over the overall cap, a user's first connection still gets in by
    // closing the oldest idle connection of the user holding the most; false when none.
    bool makeRoomForNewUserLocked();
    void run(Worker& worker);
    bool check(Worker& worker, ExecutableId& checked);
    void serve(const std::shared_ptr<HelperConnection>& connection, const ExecutableId& checked);
    // With mutex_ held: a connection of this uid has closed.
    void closedLocked(uid_t uid);
    void reapFinishedThreads();

    const HelperSettings settings_;
    HelperLog& log_;
    ClientValidator validator_;
    ProcessCheck processCheck_;
    platform::xpc::UniqueFd listener_;
    platform::xpc::UniqueFd wake_;  // eventfd that ends the listener's poll
    const std::chrono::duration<double> interval_{1.0};

    std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    std::map<uid_t, std::size_t> connectionsPerUid_;
    std::map<uid_t, std::size_t> checksPerUid_;
    std::size_t open_ = 0;  // every connection not yet closed, checked or not
    std::optional<std::chrono::steady_clock::time_point> lastClosed_;
    bool quitting_ = false;
    bool stopRequested_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;

    std::thread listenerThread_;
    std::unique_ptr<UserQueues> helperQueue_;
    std::unique_ptr<HelperCommands> commands_;
};

}  // namespace qox::helper
