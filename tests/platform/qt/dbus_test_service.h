#pragma once

#include "event_wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace qox::platform::testing {

// A D-Bus service played by the test: its own connection to the session bus owns `service`
// and answers method calls on `path` from a worker thread, so the code under test can make
// blocking calls from the test thread. A handler that returns QDBusMessage() leaves the call
// unanswered, as a hung service would.
class DBusTestService {
  public:
    using Handler = std::function<QDBusMessage(const QDBusMessage& call)>;

    DBusTestService(const QString& service, const QString& path, Handler handler)
        : name_(QStringLiteral("qox-test-service-%1").arg(counter()++)),
          connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_)),
          object_(new Object(std::move(handler), this)) {
        object_->moveToThread(&thread_);
        thread_.start();
        registered_ = connection_.isConnected() &&
                      connection_.registerVirtualObject(path, object_) &&
                      connection_.registerService(service);
        service_ = service;
    }

    ~DBusTestService() {
        connection_.unregisterService(service_);
        connection_.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(name_);
        QMetaObject::invokeMethod(
            object_, [object = object_] { delete object; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    DBusTestService(const DBusTestService&) = delete;
    DBusTestService& operator=(const DBusTestService&) = delete;

    bool isRegistered() const { return registered_; }
    QDBusConnection connection() const { return connection_; }

    std::vector<QDBusMessage> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    class Object : public QDBusVirtualObject {
      public:
        Object(Handler handler, DBusTestService* owner)
            : handler_(std::move(handler)), owner_(owner) {}
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& message,
                           const QDBusConnection& connection) override {
            {
                std::lock_guard lock(owner_->mutex_);
                owner_->calls_.push_back(message);
            }
            QDBusMessage reply = handler_(message);
            if (reply.type() != QDBusMessage::InvalidMessage) {
                connection.send(reply);
            }
            return true;
        }

      private:
        Handler handler_;
        DBusTestService* owner_;
    };

    static std::atomic<int>& counter() {
        static std::atomic<int> value{0};
        return value;
    }

    QString name_;
    QDBusConnection connection_;
    QThread thread_;
    Object* object_;
    QString service_;
    bool registered_ = false;
    mutable std::mutex mutex_;
    std::vector<QDBusMessage> calls_;
};

// A bus name no other test process uses.
inline QString uniqueBusName(const char* suffix) {
    return QStringLiteral("org.qoxtest.p%1.%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QLatin1String(suffix));
}

// A connection that never reached a bus.
inline QDBusConnection noBus() {
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/qox-no-bus"),
                                         QStringLiteral("qox-no-bus"));
}

// Runs the event loop until `condition` holds; false if it never does (a guard against a hang,
// not a timing expectation).
inline bool processBusEventsUntil(const std::function<bool()>& condition) {
    return qox::event_wait::runEventsUntil(condition, std::chrono::seconds(30));
}

}  // namespace qox::platform::testing
