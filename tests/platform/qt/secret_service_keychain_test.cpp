#include "platform/qt/secret_service_keychain.h"
#include "platform/qt/system_keychain_factory.h"

#include "keychain_contract.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <unistd.h>

#include <filesystem>

namespace qox::platform {
namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");

bool awaitSecretService(int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.interface()->isServiceRegistered(kSecretService)) {
        return true;
    }
    QDBusServiceWatcher watcher(kSecretService, bus, QDBusServiceWatcher::WatchForRegistration);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // Registered between the first check and the watcher's start?
    if (!bus.interface()->isServiceRegistered(kSecretService)) {
        loop.exec();
    }
    return bus.interface()->isServiceRegistered(kSecretService);
}

// Starts an unlocked GNOME Keyring for the secrets component on the test process's own bus, its
// keyrings in the process's own data folder; it ends with that bus. `replace` takes the bus name
// over from a daemon that serves it without an unlocked login collection.
std::string launchKeyring(bool replace) {
    QProcess daemon;
    daemon.setStandardOutputFile(QProcess::nullDevice());
    daemon.setStandardErrorFile(QProcess::nullDevice());
    QStringList arguments{"--unlock", "--components=secrets"};
    if (replace) {
        arguments.prepend("--replace");
    }
    daemon.start("gnome-keyring-daemon", arguments);
    if (!daemon.waitForStarted(10000)) {
        return "gnome-keyring-daemon cannot be started";
    }
    // An empty line is the empty password that creates or unlocks the login keyring (end of
    // input alone leaves it locked, and it would then ask a prompter that is not there).
    daemon.write("\n");
    daemon.closeWriteChannel();
    daemon.waitForFinished(30000);
    return {};
}

// Whether the running service has a default collection (an activated daemon that nobody
// unlocked has none, and writes to it fail).
bool hasDefaultCollection(QDBusConnection& bus) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kSecretService, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias");
    call << QStringLiteral("default");
    QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, 10000);
    return reply.isValid() && reply.value().path() != QStringLiteral("/");
}

std::string probeSecretService() {
    if (!awaitSecretService(30000)) {
        return "the Secret Service did not appear on the session bus";
    }
    SecretServiceKeychain probe("probe", 30000);
    const std::string key = "probe-" + std::to_string(::getpid());
    if (Status written = probe.set(key, "x"); !written) {
        return "the Secret Service refuses items: " + written.error().localizedDescription;
    }
    (void)probe.remove(key);
    return {};
}

// Starts an unlocked GNOME Keyring on this test process's bus unless one already serves it. A
// daemon that bus activation started has no unlocked login collection: it is replaced by one
// that has.
std::string startSecretService() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return "no D-Bus session bus (run the tests under dbus-run-session)";
    }
    if (!bus.interface()->isServiceRegistered(kSecretService)) {
        if (std::string failed = launchKeyring(false); !failed.empty()) {
            return failed;
        }
    } else if (!hasDefaultCollection(bus)) {
        if (std::string failed = launchKeyring(true); !failed.empty()) {
            return failed;
        }
    }
    return probeSecretService();
}

struct SecretServiceBackend {
    static std::unique_ptr<Keychain> make(const std::string& prefix) {
        // Unique per process so parallel test processes never see each other's items.
        return std::make_unique<SecretServiceKeychain>(prefix + "." + std::to_string(::getpid()));
    }
    static std::string unavailableReason() {
        static const std::string reason = startSecretService();
        return reason;
    }
};

using Backends = ::testing::Types<SecretServiceBackend>;
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, KeychainContract, Backends);

TEST(SystemKeychainFactoryTest, PicksTheSecretServiceWhenTheSessionHasOne) {
    if (std::string reason = SecretServiceBackend::unavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    testing::TempDir directory;
    const std::string filePath = directory.file("keychain.json");
    auto factory = makeSystemKeychainFactory(filePath);
    auto keychain = factory("UserPreferences." + std::to_string(::getpid()));
    EXPECT_NE(dynamic_cast<SecretServiceKeychain*>(keychain.get()), nullptr);
    ASSERT_TRUE(keychain->set("token", "value"));
    EXPECT_FALSE(std::filesystem::exists(filePath));
    ASSERT_TRUE(keychain->remove("token"));
}

}  // namespace
}  // namespace qox::platform
