#include "helper/helper.h"

#include "platform/xpc/xpc_protocol.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <system_error>

namespace qox::helper {

namespace xpc = platform::xpc;
using Clock = std::chrono::steady_clock;

namespace {

// A client that has already hung up (connect-and-drop) is not worth a check. One that has only
// shut its sending side may have sent a request and wait for the answer.
bool peerHasGone(int fd) {
    pollfd entry{fd, 0, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR)) != 0;
}

}  // namespace

Helper::Helper(HelperSettings settings, HelperInfo info, HelperLog& log, ClientValidator validator,
               ProcessCheck processCheck, xpc::UniqueFd listener)
    : settings_(settings),
      log_(log),
      validator_(std::move(validator)),
      processCheck_(std::move(processCheck)),
      listener_(std::move(listener)),
      wake_(::eventfd(0, EFD_CLOEXEC)),
      helperQueue_(std::make_unique<UserQueues>()) {
    // Connections made from now on take it over at connect(), so the kernel records the writer
    // of every byte they carry. One made before (a socket passed without PassCredentials)
    // gets it only at its own set-up: see HelperConnection.
    const int one = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_PASSCRED, &one, sizeof(one));
    commands_ =
        std::make_unique<HelperCommands>(std::move(settings), std::move(info), log_, *helperQueue_);
    log_.printAndInfo("@Helper Init");
}

Helper::~Helper() {
    stop();
    helperQueue_.reset();  // runs what is queued while the commands still exist
    commands_.reset();
}

void Helper::resume() {
    listenerThread_ = std::thread([this] { listenLoop(); });
}

void Helper::runUntilQuit() {
    const auto slice = std::chrono::duration_cast<Clock::duration>(interval_);
    std::unique_lock lock(mutex_);
    while (!stopRequested_) {
        const auto now = Clock::now();
        if (open_ == 0 && lastClosed_ && now >= *lastClosed_ + slice) {
            quitting_ = true;  // decided under the lock: the listener accepts nothing more
            return;
        }
        const auto until = open_ == 0 && lastClosed_ ? *lastClosed_ + slice : now + slice;
        changed_.wait_until(lock, until);
    }
}

void Helper::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopRequested_ && !listenerThread_.joinable()) return;
        stopRequested_ = true;
    }
    changed_.notify_all();
    const std::uint64_t one = 1;
    (void)::write(wake_.get(), &one, sizeof(one));
    if (listenerThread_.joinable()) listenerThread_.join();
    std::vector<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker->connection->shutdown();
    for (auto& worker : workers) worker->thread.join();
}

void Helper::listenLoop() {
    for (;;) {
        pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (fds[1].revents & POLLIN)) return;
        reapFinishedThreads();
        if (fds[0].revents & POLLIN) {
            std::lock_guard lock(mutex_);
            // Once the daemon has decided to end, connections stay queued on the socket for
            // the next instance.
            if (quitting_ || stopRequested_) return;
            acceptLocked();
        }
    }
}

void Helper::acceptLocked() {
    xpc::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid()) return;
    log_.printAndInfo("@Helper listener(_ listener: NSXPCListener");
    auto peer = xpc::peerCredentials(client.get());
    if (!peer) {
        log_.printAndInfo("@Helper self.isValid(connection false");
        lastClosed_ = Clock::now();
        return;
    }
    const uid_t uid = peer.value().uid;
    const bool newUser = connectionsPerUid_.count(uid) == 0;
    if (newUser && open_ >= settings_.maxConnections && makeRoomForNewUserLocked()) {
        log_.printAndInfo("@Helper closed the busiest user's oldest idle connection for uid " +
                          std::to_string(uid));
    } else if (open_ >= settings_.maxConnections ||
               connectionsPerUid_[uid] >= settings_.maxConnectionsPerUid) {
        log_.printAndInfo("@Helper too many connections from uid " + std::to_string(uid));
        log_.printAndInfo("@Helper self.isValid(connection false");
        lastClosed_ = Clock::now();
        return;  // closed here: neither checked nor served
    }
    ++open_;
    ++connectionsPerUid_[uid];
    HelperConnection::Limits limits;
    limits.writeTimeout = settings_.writeTimeout;
    limits.idleTimeout = settings_.idleTimeout;
    auto worker = std::make_unique<Worker>();
    worker->connection =
        std::make_shared<HelperConnection>(std::move(client), std::move(peer).value(), limits);
    worker->accepted = Clock::now();
    Worker* raw = worker.get();
    try {
        worker->thread = std::thread([this, raw] { run(*raw); });
    } catch (const std::system_error& error) {
        // Out of threads: this client is refused, the daemon goes on.
        log_.error(std::string("Cannot serve a connection: ") + error.what());
        worker->connection->shutdown();
        closedLocked(uid);
        return;
    }
    workers_.push_back(std::move(worker));
}

bool Helper::makeRoomForNewUserLocked() {
    std::optional<uid_t> busiest;
    for (const auto& [uid, count] : connectionsPerUid_) {
        if (!busiest || count > connectionsPerUid_[*busiest]) busiest = uid;
    }
    if (!busiest) return false;
    // Oldest first; one answering a request is not idle and stays.
    Worker* oldest = nullptr;
    for (const auto& worker : workers_) {
        if (worker->finished || worker->evicted || worker->connection->peer().uid != *busiest ||
            worker->connection->busy()) {
            continue;
        }
        if (!oldest || worker->accepted < oldest->accepted) oldest = worker.get();
    }
    if (!oldest) return false;
    oldest->evicted = true;
    oldest->connection->shutdown();
    // Its thread closes it and gives its place back; the newcomer counts from now on.
    return true;
}

void Helper::run(Worker& worker) {
    ExecutableId checked;
    if (check(worker, checked)) serve(worker.connection, checked);
    worker.connection->shutdown();
    std::lock_guard lock(mutex_);
    closedLocked(worker.connection->peer().uid);
    worker.finished = true;
}

bool Helper::check(Worker& worker, ExecutableId& checked) {
    auto& connection = *worker.connection;
    const uid_t uid = connection.peer().uid;
    {
        // One uid's checks wait for each other only: a flood from one user cannot hold
        // another's client back.
        std::unique_lock lock(mutex_);
        const bool slot = changed_.wait_until(lock, worker.accepted + settings_.checkTimeout, [&] {
            return stopRequested_ || checksPerUid_[uid] < settings_.maxChecksPerUid;
        });
        if (!slot || stopRequested_) {
            log_.printAndInfo("@Helper self.isValid(connection false");
            return false;
        }
        ++checksPerUid_[uid];
    }
    bool valid = false;
    if (!peerHasGone(connection.fd())) {
        auto& peer = connection.peer();
        auto pinned = xpc::pinPeerProcess(connection.fd(), peer, settings_.forcePidfdFallback);
        auto result = pinned ? validator_(peer, checked) : qox::Result<bool>(pinned.error());
        if (!result) {
            log_.info("@Helper Code signing check failed with error");
            log_.print("Code signing check failed with error");
            log_.error("Code signing check failed with error: " +
                       result.error().localizedDescription);
        }
        valid = result && result.value();
    }
    {
        std::lock_guard lock(mutex_);
        --checksPerUid_[uid];
    }
    changed_.notify_all();
    log_.printAndInfo(valid ? "@Helper self.isValid(connection YES"
                            : "@Helper self.isValid(connection false");
    return valid;
}

void Helper::serve(const std::shared_ptr<HelperConnection>& connection,
                   const ExecutableId& checked) {
    {
        std::lock_guard lock(mutex_);
        if (stopRequested_) return;
    }
    const auto& peer = connection->peer();
    connection->serve(
        [this, connection](const xpc::Request& request) {
            auto reply = [connection, id = request.id](const nlohmann::json& value) {
                connection->sendReply(id, value);
            };
            if (request.method != xpc::kConnectWithPathsMethod) {
                reply(nlohmann::json::array({-1}));
                return;
            }
            commands_->handleHelperCommand(request.arguments, connection->peer().uid, connection,
                                           reply);
        },
        [this, &peer, checked] {
            // The process that was checked, still running the file that was checked: not one
            // that has since exec'd another program on the same socket.
            auto running = runningExecutable(peer.pid, peer.pidfd.get());
            if (!running || running.value() != checked) {
                log_.printAndInfo("@Helper client no longer runs the checked executable");
                return false;
            }
            // Nor one that has since been traced, or loaded or written code nobody checked.
            if (auto process = processCheck_(peer); !process) {
                log_.printAndInfo("@Helper client refused before a command: " +
                                  process.error().localizedDescription);
                return false;
            }
            return true;
        });
    if (const auto sender = connection->refusedSender()) {
        log_.printAndInfo("@Helper refused bytes from pid " + std::to_string(*sender) +
                          ", not the checked client " + std::to_string(peer.pid));
    }
}

void Helper::closedLocked(uid_t uid) {
    --open_;
    if (--connectionsPerUid_[uid] == 0) connectionsPerUid_.erase(uid);
    if (checksPerUid_.count(uid) && checksPerUid_[uid] == 0) checksPerUid_.erase(uid);
    lastClosed_ = Clock::now();
    changed_.notify_all();
}

void Helper::reapFinishedThreads() {
    std::vector<std::unique_ptr<Worker>> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if ((*it)->finished) {
                done.push_back(std::move(*it));
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& worker : done) worker->thread.join();
}

}  // namespace qox::helper
