#pragma once

#include "api/networking.h"
#include "core/package_signature.h"
#include "platform/error.h"
#include "platform/serial_queue.h"

#include <functional>
#include <memory>
#include <string>

namespace qox::settings {

// Where the update window gets the package and its signature from.
class UpdateDownloads {
  public:
    using Progress = std::function<void(double fraction, double secondsLeft)>;
    using Done = std::function<void(Result<std::string> file)>;

    virtual ~UpdateDownloads() = default;
    // Both answer on the main queue with the saved file's path; return the download's id.
    virtual std::string downloadPackage(Progress progress, Done done) = 0;
    virtual std::string downloadSignature(Done done) = 0;
    virtual void cancel(const std::string& identifier) = 0;
};

// The request layer's downloads: the package and "<package>.sig" from the same host.
class NetworkingUpdateDownloads : public UpdateDownloads {
  public:
    explicit NetworkingUpdateDownloads(std::shared_ptr<api::Networking> networking);
    std::string downloadPackage(Progress progress, Done done) override;
    std::string downloadSignature(Done done) override;
    void cancel(const std::string& identifier) override;

  private:
    std::shared_ptr<api::Networking> networking_;
};

// Checks a downloaded package before anything opens it.
class PackageVerifier {
  public:
    using Outcome = core::PackageSignature::Outcome;
    virtual ~PackageVerifier() = default;
    // `done` runs on the main queue.
    virtual void verify(std::string packagePath, std::string signature,
                        std::function<void(Outcome)> done) = 0;
};

// Verifies on its own worker thread against the deployment's update-signing authority only.
class WorkerPackageVerifier : public PackageVerifier {
  public:
    explicit WorkerPackageVerifier(std::string authorityFile);
    void verify(std::string packagePath, std::string signature,
                std::function<void(Outcome)> done) override;

  private:
    std::string authorityFile_;
    std::shared_ptr<platform::SerialQueue> worker_;
};

}  // namespace qox::settings
