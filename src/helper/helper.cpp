#include "helper/helper.h"

#include "platform/xpc/xpc_protocol.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

namespace qox::helper {

namespace xpc = platform::xpc;

Helper::Helper(HelperSettings settings, HelperInfo info, HelperLog& log, ClientValidator validator,
               xpc::UniqueFd listener)
    : log_(log),
      validator_(std::move(validator)),
      listener_(std::move(listener)),
      wake_(::eventfd(0, EFD_CLOEXEC)),
      helperQueue_(std::make_unique<SerialQueue>()) {
    commands_ = std::make_unique<HelperCommands>(
        std::move(settings), std::move(info), log_, [this] { return remoteAppProxy(); },
        *helperQueue_);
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
    std::unique_lock lock(mutex_);
    while (!shouldQuit_ && !stopRequested_) {
        // One slice; the flag is looked at only between slices.
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval_);
        stopped_.wait_until(lock, end, [this] { return stopRequested_; });
    }
}

void Helper::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopRequested_ && !listenerThread_.joinable()) return;
        stopRequested_ = true;
    }
    stopped_.notify_all();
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

bool Helper::isValid(const xpc::PeerCredentials& peer) {
    auto valid = validator_(peer);
    if (!valid) {
        log_.info("@Helper Code signing check failed with error");
        log_.print("Code signing check failed with error");
        log_.error("Code signing check failed with error: " + valid.error().localizedDescription);
        return false;
    }
    return valid.value();
}

void Helper::removeConnection(const std::shared_ptr<HelperConnection>& connection) {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (*it == connection) {
            connections_.erase(it);
            break;
        }
    }
    if (connections_.empty()) shouldQuit_ = true;
}

std::shared_ptr<AppProxy> Helper::remoteAppProxy() {
    std::lock_guard lock(mutex_);
    if (connections_.empty()) return nullptr;
    return connections_.back();
}

bool Helper::shouldQuit() {
    std::lock_guard lock(mutex_);
    return shouldQuit_;
}

std::size_t Helper::connectionCount() {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

void Helper::listenLoop() {
    for (;;) {
        pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (fds[1].revents & POLLIN)) return;
        reapFinishedThreads();
        if (fds[0].revents & POLLIN) {
            xpc::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.valid()) accept(std::move(client));
        }
    }
}

void Helper::accept(xpc::UniqueFd client) {
    log_.printAndInfo("@Helper listener(_ listener: NSXPCListener");
    auto peer = xpc::peerCredentials(client.get());
    if (!peer || !isValid(peer.value())) {
        log_.printAndInfo("@Helper self.isValid(connection false");
        return;  // closed here: neither recorded nor served
    }
    log_.printAndInfo("@Helper self.isValid(connection YES");
    auto connection =
        std::make_shared<HelperConnection>(std::move(client), std::move(peer).value());
    std::lock_guard lock(mutex_);
    connections_.push_back(connection);
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    worker->connection = connection;
    worker->thread = std::thread([this, connection, raw] {
        connection->serve([this, connection](const xpc::Request& request) {
            auto reply = [connection, id = request.id](const nlohmann::json& value) {
                connection->sendReply(id, value);
            };
            if (request.method != xpc::kConnectWithPathsMethod) {
                reply(nlohmann::json::array({-1}));
                return;
            }
            commands_->handleHelperCommand(request.arguments, reply);
        });
        removeConnection(connection);  // the invalidation handler
        std::lock_guard finished(mutex_);
        raw->finished = true;
    });
    workers_.push_back(std::move(worker));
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
