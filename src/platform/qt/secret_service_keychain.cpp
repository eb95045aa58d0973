/*
 * Reads, writes and deletes secrets by building one QtKeychain job per call and blocking until it
 * answers. The three item methods differ in the job they set up and in how they judge a missing
 * entry; runJob() waits and gathers an Outcome, and failure() turns a bad one into an Error. Calls
 * share nothing but the prefix and time-out fixed at construction.
 */
#include "platform/qt/secret_service_keychain.h"

#include <qt6keychain/keychain.h>
#include <nlohmann/json.hpp>

#include <QEventLoop>
#include <QTimer>

namespace qox::platform {
namespace {

// On a time-out `finished` stays false while `error` still reads NoError, so callers have to check
// both.
struct Outcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    std::string errorString;
    QByteArray data;
};

// Runs a job to its end or to the time-out. The job deletes itself when it finishes, even after
// we stopped waiting, so a late answer never touches freed memory.
Outcome runJob(QKeychain::Job* job, int timeoutMs) {
    Outcome outcome;
    QEventLoop loop;
    job->setAutoDelete(true);
    // The local loop is the connection's context: it dies when this function returns, so a job
    // that finishes after the time-out cannot write to the vanished `outcome`.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* finished) {
        outcome.finished = true;
        outcome.error = finished->error();
        outcome.errorString = finished->errorString().toStdString();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished)) {
            outcome.data = read->binaryData();
        }
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // When the job already finished inside start(), its quit() came before exec() and had no
    // effect; entering the loop then would wait out the whole time-out.
    if (!outcome.finished) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return outcome;
}

Error failure(const std::string& operation, const std::string& key, const Outcome& outcome) {
    // The key names the item, never its value; QtKeychain's texts do not carry secrets either.
    std::string reason =
        outcome.finished ? outcome.errorString : "no answer from the Secret Service";
    Error error = keychainError(KeychainError::backendFailed,
                                "Cannot " + operation + " keychain item " + key + ": " + reason);
    error.userInfo["qtKeychainError"] = static_cast<int>(outcome.error);
    return error;
}

}  // namespace

SecretServiceKeychain::SecretServiceKeychain(std::string prefix, int timeoutMs)
    : Keychain(std::move(prefix)), timeoutMs_(timeoutMs) {}

std::string SecretServiceKeychain::serviceName() const {
    return "QoxVPN." + prefix();
}

Result<std::optional<Keychain::Bytes>> SecretServiceKeychain::readItem(const std::string& key) {
    auto* job = new QKeychain::ReadPasswordJob(QString::fromStdString(serviceName()));
    job->setKey(QString::fromStdString(key));
    Outcome outcome = runJob(job, timeoutMs_);
    // A missing item is an answer, not a failure: it gives an empty optional, while a stored empty
    // value gives an optional holding zero bytes.
    if (outcome.finished && outcome.error == QKeychain::EntryNotFound) {
        return std::optional<Bytes>{};
    }
    if (!outcome.finished || outcome.error != QKeychain::NoError) {
        return failure("read", key, outcome);
    }
    return std::optional<Bytes>{Bytes(outcome.data.begin(), outcome.data.end())};
}

Status SecretServiceKeychain::writeItem(const std::string& key, const Bytes& value) {
    auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(serviceName()));
    job->setKey(QString::fromStdString(key));
    job->setBinaryData(QByteArray(reinterpret_cast<const char*>(value.data()),
                                  static_cast<qsizetype>(value.size())));
    Outcome outcome = runJob(job, timeoutMs_);
    // Giving up does not cancel the job, so after a time-out the value may still get stored later.
    if (!outcome.finished || outcome.error != QKeychain::NoError) {
        return failure("write", key, outcome);
    }
    return success();
}

Status SecretServiceKeychain::removeItem(const std::string& key) {
    auto* job = new QKeychain::DeletePasswordJob(QString::fromStdString(serviceName()));
    job->setKey(QString::fromStdString(key));
    Outcome outcome = runJob(job, timeoutMs_);
    // Removing an absent item succeeds, so repeated removals are harmless.
    if (outcome.finished &&
        (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)) {
        return success();
    }
    return failure("remove", key, outcome);
}

}  // namespace qox::platform
