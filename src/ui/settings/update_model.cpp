/*
 * Takes an update from the offer to the hand-over. installUpdate fetches the package, then its
 * signature, and has the verifier check them; a valid package is opened through the desktop, and
 * the app quits once that has started. The downloading and verifying flags mark the busy phases
 * and block a second install. Asynchronous callbacks hold the model weakly and do nothing once it
 * is gone. A package found valid after remindMeLater is kept instead of opened, and the next
 * install checks it again.
 */
#include "ui/settings/update_model.h"

#include "platform/desktop_entry.h"
#include "platform/http_client.h"
#include "platform/log.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qox::settings {

namespace {

namespace fs = std::filesystem;
using Outcome = PackageVerifier::Outcome;

// An error status from the server, as opposed to a network that failed before any answer.
bool answeredByServer(const Error& error) {
    // An error from any other domain counts as an answer too, which makes signatureArrived refuse
    // the package instead of reporting a failed download.
    return error.domain != platform::url_error::kDomain ||
           error.code == platform::url_error::kBadServerResponse;
}

// A download stopped by a cancel (the user's, or the lost network's, which says so itself).
bool wasCancelled(const Error& error) {
    return error.domain == platform::url_error::kDomain &&
           error.code == platform::url_error::kCancelled;
}
using Event = core::EventTracker::Event;

// A body past its limit: the transport stopped it and deleted what had arrived.
bool wasTooLarge(const Error& error) {
    return error.domain == platform::url_error::kDomain &&
           error.code == platform::url_error::kDataLengthExceedsMaximum;
}

// A signature file is a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kSignatureLimit = 1024 * 1024;

std::string lower(std::string text) {
    // tolower is defined only for unsigned char values and EOF, so a negative char has to be cast
    // first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Polish counts take three forms; English two.
std::string unitKey(const std::string& unit, long long count) {
    // The last two digits are needed because 12 to 14 end in 2 to 4 yet take the last form: 22
    // gives "few", while 12 and 21 give "many".
    const long long tens = count % 100;
    const long long ones = count % 10;
    if (count == 1) return "update.unit." + unit + ".one";
    if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) return "update.unit." + unit + ".few";
    return "update.unit." + unit + ".many";
}

std::string fill(std::string text, const std::string& value) {
    const auto at = text.find("%@");
    // Only the first %@ is replaced; a text without one comes back unchanged and the value is not
    // shown.
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

void removeQuietly(const std::string& path) {
    // The error_code overload reports a failed removal without throwing, so clean-up cannot
    // interrupt the caller.
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

std::shared_ptr<UpdateModel> UpdateModel::create(Services services) {
    // observe has to wait until a shared_ptr owns the model: inside the constructor weak_from_this
    // is still empty, and the observer would never reach the model.
    std::shared_ptr<UpdateModel> model(new UpdateModel(std::move(services)));
    model->observe();
    return model;
}

UpdateModel::UpdateModel(Services services) : services_(std::move(services)) {
    timeRemaining.set(localized("update.calculating"));
    releaseNote.set(services_.defaultReleaseNote);
}

UpdateModel::~UpdateModel() {
    // The weak pointers in the callbacks no longer lock here, so the cancelled transfer changes no
    // state and shows no alert.
    applicationWillTerminate();
}

void UpdateModel::applicationWillTerminate() {
    if (runningId_) services_.downloads->cancel(*runningId_);
}

void UpdateModel::observe() {
    auto& center =
        services_.center ? *services_.center : platform::NotificationCenter::defaultCenter();
    std::weak_ptr<UpdateModel> weak = weak_from_this();
    // The callback holds the model weakly, since a strong capture would let the subscription keep
    // its own owner alive.
    reachability_ = center.addScopedObserver(kReachabilityChanged, nullptr,
                                             platform::NotificationCenter::Delivery::MainQueue,
                                             [weak](const platform::Notification& note) {
                                                 if (auto self = weak.lock())
                                                     self->networkReachablityChanged(note.object);
                                             });
}

std::string UpdateModel::localized(const std::string& key) const {
    return services_.alerts.localizer ? services_.alerts.localizer->string(key) : key;
}

std::optional<std::string> UpdateModel::releaseNotesAddress(const std::string& text) {
    const auto colon = text.find("://");
    if (colon == std::string::npos) return std::nullopt;
    // The scheme is compared in lower case, but the text is returned as it was given.
    const std::string scheme = lower(text.substr(0, colon));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const std::string rest = text.substr(colon + 3);
    // The host part ends at the first slash, question mark or hash; without one it is the whole
    // rest.
    const auto hostEnd = rest.find_first_of("/?#");
    const std::string host = rest.substr(0, hostEnd);
    // Refuses an empty host, a port with no host before it, and user information in front of the
    // host.
    if (host.empty() || host.front() == ':' || host.find('@') != std::string::npos) {
        return std::nullopt;
    }
    // Read as unsigned bytes, so UTF-8 bytes from 0x80 up pass, while a space, a control character
    // or DEL anywhere refuses the whole text.
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    }
    return text;
}

std::optional<std::string> UpdateModel::remainingText(double seconds,
                                                      const core::Localizer& localizer) {
    // Not-a-number compares false with everything and needs its own test. It and infinity must be
    // gone before the cast below, because converting either to an integer is undefined.
    if (std::isnan(seconds) || seconds < 0) return std::nullopt;
    if (std::isinf(seconds)) return std::string("∞");
    // Rounded up, so a fraction of a second still counts as one: 125.2 becomes 126, shown as 2
    // minutes and 6 seconds. Exactly 60 shows 1 minute and 0 seconds.
    const auto total = static_cast<long long>(std::ceil(seconds));
    const long long minutes = total / 60;
    const long long rest = total % 60;
    auto part = [&](const std::string& unit, long long count) {
        return std::to_string(count) + " " + localizer.string(unitKey(unit, count));
    };
    const std::string amount =
        minutes > 0 ? part("minute", minutes) + ", " + part("second", rest) : part("second", rest);
    return fill(localizer.string("update.time.remaining %@"), amount);
}

nlohmann::json UpdateModel::eventProperties(const char* forcedName) const {
    // The key of the forced flag depends on the event, so the caller passes it: "forced" from
    // installUpdate, "force" from remindMeLater and quitClicked.
    return {{"current", services_.runningVersion},
            {"available", availableVersion.get()},
            {"auto_update", services_.preference->automaticallyCheckForUpdate()},
            {forcedName, forceUpdate.get()}};
}

void UpdateModel::viewWillAppear() {
    services_.preference->setManuallyCheckForUpdate(false);
}

void UpdateModel::installUpdate() {
    // A second start would overwrite the id of the running transfer, and Cancel could no longer
    // reach the first one.
    if (downloading.get() || verifying.get()) return;
    // Tested before any state changes, so after this alert the user can disconnect and press
    // Install again.
    if (launch::LaunchEngine::isBusy(services_.engine->vpnStatus())) {
        kit::Alert::make(services_.alerts)
            ->show(localized("update.available.alert.title"),
                   localized("vpn.disconnect.on.logout"));
        return;
    }
    // Pressing Install takes back an earlier "Remind me later"; otherwise verified would only
    // store the package again.
    deferred_ = false;
    std::weak_ptr<UpdateModel> weak = weak_from_this();
    // A ready package that has since been deleted falls through to a new download.
    if (readyPackage_ && fs::exists(*readyPackage_)) {
        // Checked again: the file sat on disk since its first check.
        const std::string package = *readyPackage_;
        // Forgotten before the check, so only a new valid outcome can make it ready again.
        readyPackage_.reset();
        verifying.set(true);
        services_.verifier->verify(package, readySignature_, [weak, package](Outcome outcome) {
            if (auto self = weak.lock()) self->verified(package, outcome);
        });
        return;
    }
    services_.eventTracker->track(Event::appUpdateIgnored, eventProperties("forced"));
    downloadProgress.set(0.0);
    timeRemaining.set(localized("update.calculating"));
    downloading.set(true);
    // Marks the download as wanted by the user: networkReachablityChanged acts on a lost network
    // only while this is set.
    services_.preference->setIsInstallNow(true);
    const std::string id = services_.downloads->downloadPackage(
        [weak](double fraction, double secondsLeft) {
            if (auto self = weak.lock()) self->progressed(fraction, secondsLeft);
        },
        [weak](Result<std::string> file) {
            if (auto self = weak.lock()) self->packageArrived(std::move(file));
        });
    // The two ids part ways later: runningId_ moves on to the signature and is cleared when the
    // transfers end, while requestId_ stays until cancelDownload.
    requestId_ = id;
    runningId_ = id;
}

void UpdateModel::progressed(double fraction, double secondsLeft) {
    downloadProgress.set(fraction);
    if (!services_.alerts.localizer) return;
    if (auto text = remainingText(secondsLeft, *services_.alerts.localizer)) {
        timeRemaining.set(*text);
    }
}

// Called when the package fails or when the signature fetch ends, not between the two, so
// downloading stays true across both transfers.
void UpdateModel::finishDownload() {
    runningId_.reset();
    downloading.set(false);
    services_.preference->setIsInstallNow(false);
}

void UpdateModel::packageArrived(Result<std::string> file) {
    if (!file) {
        finishDownload();
        platform::Log::line("Error: " + file.error().localizedDescription);
        // An oversized package gets its own message, a cancel only the log line above, and any
        // other failure the general alert.
        if (wasTooLarge(file.error())) {
            kit::Alert::make(services_.alerts)
                ->show(localized("update.verify.failed"),
                       localized("update.download.too.large.message"));
        } else if (!wasCancelled(file.error())) {
            sayDownloadFailed();
        }
        return;
    }
    // The signature is fetched without progress reports, so the bar stays full from here on.
    downloadProgress.set(1.0);
    const std::string package = file.value();
    std::weak_ptr<UpdateModel> weak = weak_from_this();
    // From here runningId_ names the signature's transfer, so Cancel and a quitting app stop that
    // one.
    runningId_ = services_.downloads->downloadSignature([weak, package](Result<std::string> sig) {
        if (auto self = weak.lock()) self->signatureArrived(package, std::move(sig));
    });
}

void UpdateModel::signatureArrived(const std::string& package, Result<std::string> file) {
    finishDownload();
    // The order of these tests matters: a cancel is a network error too and would otherwise raise
    // the failure alert below. What passes both tests counts as the server's answer and refuses
    // the package.
    if (!file && wasCancelled(file.error())) {
        // Cancel, or the lost network that cancels, says nothing about the package itself.
        removeQuietly(package);
        platform::Log::line("Error: " + file.error().localizedDescription);
        return;
    }
    if (!file && !answeredByServer(file.error())) {
        // The network failed before the server answered: nothing is known of the signature.
        removeQuietly(package);
        platform::Log::line("Error: " + file.error().localizedDescription);
        sayDownloadFailed();
        return;
    }
    if (!file) {
        refuse(package, "the signature could not be fetched: " + file.error().localizedDescription);
        return;
    }
    const std::string path = file.value();
    // equivalent compares the files themselves, not the spelling of their paths, so a link to the
    // package is caught too.
    std::error_code error;
    // A signature saved over the package itself leaves nothing to check.
    if (fs::equivalent(path, package, error) || !fs::exists(package)) {
        refuse(package, "the signature replaced the package");
        return;
    }
    std::string signature;
    // file_size returns the largest possible value on failure, so an unreadable size also misses
    // the limit. Either way the signature stays empty and the verifier's outcome decides.
    if (fs::file_size(path, error) <= kSignatureLimit && !error) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        signature = bytes.str();
    }
    removeQuietly(path);
    verifying.set(true);
    std::weak_ptr<UpdateModel> weak = weak_from_this();
    services_.verifier->verify(package, signature, [weak, package](Outcome outcome) {
        if (auto self = weak.lock()) self->verified(package, outcome);
    });
    // Kept for a package that becomes ready: installUpdate passes this signature to the repeated
    // check.
    readySignature_ = signature;
}

// Ends both the first check and the repeated one. deferred_ is read only now, so a remindMeLater
// call made during the download or the check still keeps the package from opening.
void UpdateModel::verified(const std::string& package, Outcome outcome) {
    if (outcome != Outcome::valid) {
        refuse(package, core::PackageSignature::describe(outcome));
        return;
    }
    platform::Log::line("UpdateViewController", "The update package's signature is valid.");
    if (deferred_) {
        // Deferred by the user: nothing opens and nothing quits until Install is pressed.
        verifying.set(false);
        readyPackage_ = package;
        return;
    }
    handOver(package);
}

void UpdateModel::sayDownloadFailed() {
    kit::Alert::make(services_.alerts)
        ->show(localized("update.verify.failed"), localized("update.download.failed.message"));
}

// Deletes the package and forgets it, so the next Install starts with a new download.
void UpdateModel::refuse(const std::string& package, const std::string& reason) {
    verifying.set(false);
    removeQuietly(package);
    readyPackage_.reset();
    platform::Log::line("UpdateViewController", "The update package was refused: " + reason);
    kit::Alert::make(services_.alerts)
        ->show(localized("update.verify.failed"), localized("update.verify.failed.message"));
}

void UpdateModel::handOver(const std::string& package) {
    // Still busy while the desktop is asked: no second Install meanwhile.
    std::weak_ptr<UpdateModel> weak = weak_from_this();
    services_.applications->openFile(package, [weak, package](bool started) {
        if (auto self = weak.lock()) self->handedOver(package, started);
    });
}

void UpdateModel::handedOver(const std::string& package, bool started) {
    verifying.set(false);
    if (started) {
        // The app quits only after the desktop reports a start; the package is not removed, since
        // the started application needs it.
        services_.quit();
        return;
    }
    // No application for its type (a browser's "save" would lose it): the user gets its folder
    // and its name, and the app stays.
    // Watched, so a desktop with no file manager is logged by us, not by its opener.
    services_.workspace->openUrlWatched(platform::fileUrl(fs::path(package).parent_path().string()),
                                        [] {});
    kit::Alert::make(services_.alerts)
        ->show(localized("update.open.failed.title"),
               fill(localized("update.open.failed.message %@"), package));
}

// Only asks the transfer to stop. The busy state is cleared by finishDownload, when the transfer's
// callback arrives.
void UpdateModel::cancelDownload() {
    services_.preference->setIsInstallNow(false);
    // The first cancel clears requestId_, so a repeated call ends here.
    if (!requestId_) return;
    if (runningId_) services_.downloads->cancel(*runningId_);
    requestId_.reset();
}

void UpdateModel::remindMeLater() {
    // With this off, a lost network no longer cancels the download or shows an alert; a running
    // transfer goes on.
    services_.preference->setIsInstallNow(false);
    deferred_ = true;
    auto& center = services_.alerts.notificationCenter();
    center.post(kRemindMeLaterClicked);
    services_.eventTracker->track(Event::appSubmitFeedback, eventProperties("force"));
}

void UpdateModel::quitClicked() {
    services_.preference->setIsInstallNow(false);
    services_.eventTracker->track(Event::appSubmitFeedback, eventProperties("force"));
    // Comes last, so the event is tracked before the app starts to quit.
    services_.quit();
}

void UpdateModel::networkReachablityChanged(const std::any& object) {
    // The request layer posts {"reachable": Bool}; anything else is not a loss of network.
    const nlohmann::json* json = std::any_cast<nlohmann::json>(&object);
    if (json == nullptr || !json->is_object() || !json->contains("reachable") ||
        !(*json)["reachable"].is_boolean() || (*json)["reachable"].get<bool>() ||
        !services_.preference->isInstallNow()) {
        return;
    }
    // This also clears isInstallNow, so a second notice of the lost network does not alert again.
    cancelDownload();
    kit::Alert::make(services_.alerts)
        ->show(localized("no.internet"), localized("download.interrupted"));
}

}  // namespace qox::settings
