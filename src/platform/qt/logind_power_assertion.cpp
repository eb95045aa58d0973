/*
 * Keeps the machine awake by holding descriptors from logind, one per assertion, in a map keyed by
 * id. begin() asks over D-Bus and stores a descriptor, end() closes it, and the destructor closes
 * those left. The mutex covers just the map and the id counter, so a slow logind call in begin()
 * does not block end() on another thread.
 */
#include "platform/qt/logind_power_assertion.h"

#include "platform/log.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace qox::platform {
namespace {

// The longest begin() waits for logind's answer.
constexpr int kCallTimeoutMs = 10000;

}  // namespace

LogindPowerAssertion::LogindPowerAssertion(QDBusConnection bus, QString service)
    : bus_(std::move(bus)), service_(std::move(service)) {}

// Takes no lock, so begin() and end() must have returned on other threads before destruction.
LogindPowerAssertion::~LogindPowerAssertion() {
    for (const auto& [id, fd] : held_) {
        ::close(fd);
    }
}

Result<PowerAssertion::Id> LogindPowerAssertion::begin(const std::string& reason) {
    if (!bus_.isConnected()) {
        Log::line("PowerAssertion", "No system bus; cannot keep the machine awake");
        return Error{kErrorDomain, 1, "No system bus to reach logind"};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        service_, QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("QoxVPN")
         << QString::fromStdString(reason) << QStringLiteral("block");
    QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    // A timeout arrives as an error message too, so refusal, silence and a reply of the wrong
    // shape all end here.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        !reply.arguments().front().canConvert<QDBusUnixFileDescriptor>()) {
        std::string detail = reply.type() == QDBusMessage::ErrorMessage
                                 ? reply.errorMessage().toStdString()
                                 : std::string("unexpected reply");
        Log::line("PowerAssertion", "logind refused the inhibitor lock: " + detail);
        return Error{kErrorDomain, 2, "Cannot keep the machine awake: " + detail};
    }
    auto descriptor = reply.arguments().front().value<QDBusUnixFileDescriptor>();
    // The message owns its descriptor; keep our own duplicate for the life of the lock.
    int fd = descriptor.isValid() ? ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) {
        return Error{kErrorDomain, 3, "logind returned no inhibitor descriptor"};
    }
    std::lock_guard lock(mutex_);
    Id id = nextId_++;
    // When the counter comes round to 0 it moves on to 1, so begin() never returns 0.
    if (nextId_ == 0) {
        nextId_ = 1;
    }
    held_[id] = fd;
    return id;
}

void LogindPowerAssertion::end(Id id) {
    std::lock_guard lock(mutex_);
    auto it = held_.find(id);
    if (it == held_.end()) {
        return;
    }
    ::close(it->second);
    // Erased together with the close: a second end() with this id finds nothing, and cannot close
    // an unrelated file that has since been given the same descriptor number.
    held_.erase(it);
}

}  // namespace qox::platform
