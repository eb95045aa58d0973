#include "platform/qt/system_keychain_factory.h"

#include "platform/file_keychain.h"
#include "platform/log.h"
#include "platform/qt/secret_service_keychain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QStringList>

#include <unistd.h>

#include <string>

namespace qox::platform {
namespace {

const QString kSecretServiceName = QStringLiteral("org.freedesktop.secrets");

bool probeWorks() {
    // Short time-out: a keyring that waits for a person to unlock it is not usable at start-up.
    SecretServiceKeychain probe("probe", 5000);
    // An item of this process alone: another instance probing at the same moment must not
    // remove it between our write and our read.
    const std::string key = "probe-" + std::to_string(::getpid());
    const std::string value = "probe";
    if (!probe.set(key, value)) {
        return false;
    }
    auto read = probe.getString(key);
    bool ok = read && read.value() == value;
    return probe.remove(key) && ok;
}

}  // namespace

bool sessionHasSecretService() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return false;
    }
    if (bus.interface()->isServiceRegistered(kSecretServiceName)) {
        return true;
    }
    QDBusReply<QStringList> activatable =
        bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(kSecretServiceName);
}

KeychainFactory makeSystemKeychainFactory(const std::string& fileStorePath) {
    if (sessionHasSecretService() && probeWorks()) {
        return [](const std::string& prefix) -> std::unique_ptr<Keychain> {
            return std::make_unique<SecretServiceKeychain>(prefix);
        };
    }
    Log::warning("Keychain", "no usable Secret Service; secrets go to " + fileStorePath);
    return [fileStorePath](const std::string& prefix) -> std::unique_ptr<Keychain> {
        return std::make_unique<FileKeychain>(prefix, fileStorePath);
    };
}

}  // namespace qox::platform
