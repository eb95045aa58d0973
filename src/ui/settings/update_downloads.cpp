/*
 * Adapts the networking layer's downloads to what the update window needs, and checks packages on
 * a serial worker queue. The ids returned by the download calls are what cancel expects back. A
 * check takes its inputs by value and posts its outcome to the main queue.
 */
#include "ui/settings/update_downloads.h"

#include "platform/main_queue.h"

namespace qox::settings {

NetworkingUpdateDownloads::NetworkingUpdateDownloads(std::shared_ptr<api::Networking> networking)
    : networking_(std::move(networking)) {}

std::string NetworkingUpdateDownloads::downloadPackage(Progress progress, Done done) {
    return networking_->download(
        api::Endpoint::DownloadUpdate,
        [progress](const api::DownloadProgress& state, double secondsLeft) {
            progress(state.fractionCompleted, secondsLeft);
        },
        std::move(done));
}

std::string NetworkingUpdateDownloads::downloadSignature(Done done) {
    // No progress callback is given, so the fetch of the signature reports nothing until it is
    // done.
    return networking_->download(api::Endpoint::DownloadUpdateSignature, nullptr, std::move(done));
}

void NetworkingUpdateDownloads::cancel(const std::string& identifier) {
    networking_->cancelDownload(identifier);
}

WorkerPackageVerifier::WorkerPackageVerifier(std::string authorityFile)
    : authorityFile_(std::move(authorityFile)),
      worker_(std::make_shared<platform::SerialQueue>("UpdateVerifier.serial.queue")) {}

void WorkerPackageVerifier::verify(std::string packagePath, std::string signature,
                                   std::function<void(Outcome)> done) {
    // A large package takes a while to digest: never on the main thread.
    worker_->async([authority = authorityFile_, packagePath = std::move(packagePath),
                    signature = std::move(signature), done = std::move(done)] {
        // The job reads only its captured copies, the authority path included, and never the
        // verifier object, which may be gone by then.
        const Outcome outcome = core::PackageSignature::verify(packagePath, signature, authority);
        platform::MainQueue::async([done, outcome] { done(outcome); });
    });
}

}  // namespace qox::settings
