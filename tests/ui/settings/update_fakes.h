#pragma once

// Test doubles of the update window: downloads finished by hand. No threads.

#include "ui/settings/update_downloads.h"

#include <string>
#include <vector>

namespace qox::settings {

// Downloads the test finishes by hand; files land in the test's folder.
class ScriptedDownloads : public UpdateDownloads {
  public:
    std::string downloadPackage(Progress progress, Done done) override {
        packageProgress = std::move(progress);
        packageDone = std::move(done);
        return "package-" + std::to_string(++started);
    }
    std::string downloadSignature(Done done) override {
        signatureDone = std::move(done);
        return "signature-" + std::to_string(++started);
    }
    void cancel(const std::string& identifier) override { cancelled.push_back(identifier); }

    Progress packageProgress;
    Done packageDone;
    Done signatureDone;
    int started = 0;
    std::vector<std::string> cancelled;
};

}  // namespace qox::settings
