#pragma once

#include "platform/distributed_notification_center.h"

#include <QDBusConnection>

#include <map>
#include <memory>
#include <mutex>

namespace qox::platform {

class DistributedSignalReceiver;

// Distributed notifications as D-Bus signals on the session bus: every post is the signal
// com.qox.vpn.Distributed.Notification(name, object) on path /com/qox/vpn/Distributed, sent
// to all; observers hear posts from every connection, their own included, made after the
// constructor returned. Callbacks run on the thread that constructed the center (the main
// thread in the app); use and destroy the center there too.
//
// Without a connected bus each call is a no-op that logs one line on standard output.
class QtDistributedNotificationCenter : public DistributedNotificationCenter {
  public:
    static constexpr const char* kPath = "/com/qox/vpn/Distributed";
    static constexpr const char* kInterface = "com.qox.vpn.Distributed";
    static constexpr const char* kMember = "Notification";

    explicit QtDistributedNotificationCenter(
        QDBusConnection connection = QDBusConnection::sessionBus());
    ~QtDistributedNotificationCenter() override;

    QtDistributedNotificationCenter(const QtDistributedNotificationCenter&) = delete;
    QtDistributedNotificationCenter& operator=(const QtDistributedNotificationCenter&) = delete;

    void post(const std::string& name, const std::string& object) override;
    Token addObserver(const std::string& name, Callback callback) override;
    void removeObserver(Token token) override;

    bool isConnected() const { return listening_; }

  private:
    friend class DistributedSignalReceiver;
    void deliver(const std::string& name, const std::string& object);

    QDBusConnection connection_;
    std::unique_ptr<DistributedSignalReceiver> receiver_;
    bool listening_ = false;
    std::mutex mutex_;
    std::map<std::uint64_t, std::pair<std::string, Callback>> observers_;
    std::uint64_t nextId_ = 1;
};

}  // namespace qox::platform
