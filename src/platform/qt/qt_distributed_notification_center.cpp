/*
 * Sends named notifications as D-Bus signals and fans incoming ones out to local callbacks. post()
 * does not call observers itself: they hear a post when the bus delivers the signal to the
 * receiver object, which passes it to deliver(). One subscription made in the constructor serves
 * all names, and deliver() does the filtering. The mutex guards the observer map and the id
 * counter.
 */
#include "platform/qt/qt_distributed_notification_center.h"

#include "platform/log.h"

#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <vector>

namespace qox::platform {

// QtDBus delivers signals only to slots found through the meta-object system, hence a QObject.
class DistributedSignalReceiver : public QObject {
    Q_OBJECT

  public:
    explicit DistributedSignalReceiver(QtDistributedNotificationCenter* center) : center_(center) {}

  public Q_SLOTS:
    void onNotification(const QString& name, const QString& object) {
        center_->deliver(name.toStdString(), object.toStdString());
    }

  private:
    // Borrowed: the center owns this receiver and so outlives it.
    QtDistributedNotificationCenter* center_;
};

namespace {

// Bounds the start-up wait when the bus daemon hangs.
constexpr int kSubscribeTimeoutMs = 2000;

void logNoBus(const std::string& what) {
    Log::warning("DistributedNotificationCenter", "No D-Bus session bus; " + what);
}

}  // namespace

QtDistributedNotificationCenter::QtDistributedNotificationCenter(QDBusConnection connection)
    : connection_(std::move(connection)),
      receiver_(std::make_unique<DistributedSignalReceiver>(this)) {
    if (connection_.isConnected()) {
        // The empty service name accepts the signal from any sender, which is what lets other
        // processes be heard.
        listening_ = connection_.connect(
            QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
            QString::fromLatin1(kMember), receiver_.get(), SLOT(onNotification(QString, QString)));
    }
    if (listening_) {
        // QtDBus sends the match rule without awaiting the bus's answer; a round trip on the
        // same connection makes sure the bus has it, so every later post is heard.
        auto ping = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        // The reply is ignored: after an error or a timeout the center still counts as listening.
        connection_.call(ping, QDBus::Block, kSubscribeTimeoutMs);
    }
}

QtDistributedNotificationCenter::~QtDistributedNotificationCenter() {
    // Runs before the members are destroyed, so the subscription ends while the receiver still
    // exists.
    if (listening_) {
        connection_.disconnect(QString(), QString::fromLatin1(kPath),
                               QString::fromLatin1(kInterface), QString::fromLatin1(kMember),
                               receiver_.get(), SLOT(onNotification(QString, QString)));
    }
}

void QtDistributedNotificationCenter::post(const std::string& name, const std::string& object) {
    if (!connection_.isConnected()) {
        logNoBus("not posting \"" + name + "\".");
        return;
    }
    auto message = QDBusMessage::createSignal(
        QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QString::fromLatin1(kMember));
    message << QString::fromStdString(name) << QString::fromStdString(object);
    // Success means the message was handed to the connection, not that an observer heard it.
    if (!connection_.send(message)) {
        Log::warning(
            "DistributedNotificationCenter",
            "Could not post \"" + name + "\": " + connection_.lastError().message().toStdString());
    }
}

DistributedNotificationCenter::Token QtDistributedNotificationCenter::addObserver(
    const std::string& name, Callback callback) {
    // Without a bus the observer is still registered, so the caller gets a token that
    // removeObserver() can handle as usual.
    if (!listening_) {
        logNoBus("not observing \"" + name + "\".");
    }
    std::lock_guard lock(mutex_);
    const Token token{nextId_++};
    observers_.emplace(token.id, std::make_pair(name, std::move(callback)));
    return token;
}

void QtDistributedNotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    // Erasing an unknown or already removed id does nothing.
    observers_.erase(token.id);
}

void QtDistributedNotificationCenter::deliver(const std::string& name, const std::string& object) {
    // Callbacks are copied under the lock and run after it is released, so one may call
    // addObserver() or removeObserver() without deadlocking on the mutex. It follows that an
    // observer removed by an earlier callback of the same round is still called once more.
    std::vector<Callback> matching;
    {
        std::lock_guard lock(mutex_);
        // The map is ordered by id, so callbacks run in the order they were registered.
        for (const auto& [id, observer] : observers_) {
            if (observer.first == name) {
                matching.push_back(observer.second);
            }
        }
    }
    for (const auto& callback : matching) {
        callback(name, object);
    }
}

}  // namespace qox::platform

#include "qt_distributed_notification_center.moc"
