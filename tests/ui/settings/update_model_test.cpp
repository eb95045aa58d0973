#include "ui/settings/update_model.h"

#include "core/analytics_client_tracking.h"
#include "launch_fakes.h"
#include "platform/fakes.h"
#include "platform/manual_main_queue.h"
#include "signing/cms_signer.h"
#include "signing/throwaway_pki.h"
#include "store_test_support.h"
#include "ui/kit/fakes.h"
#include "update_fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace qox::settings {
namespace {

namespace fs = std::filesystem;

// The update window's model with real stores, real signed packages and the real worker
// verifier; the request layer's downloads are scripted.
class UpdateModelTest : public ::testing::Test {
  protected:
    UpdateModelTest() {
        platform::MainQueue::setBackend(mainQueue);
        std::string pattern = (fs::temp_directory_path() / "qox-update-XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        std::ofstream(dir / "authority.pem") << authority.certificatePem;
        alerts.presenter = presenter;
        alerts.localizer = localizer;
        alerts.center = &stores.center;
    }
    ~UpdateModelTest() override {
        model.reset();
        platform::MainQueue::setBackend(nullptr);
        fs::remove_all(dir);
    }

    std::shared_ptr<UpdateModel> make(std::string authorityFile) {
        UpdateModel::Services s;
        s.preference = preference;
        s.eventTracker = std::make_shared<core::EventTracker>(
            std::make_shared<core::AnalyticsClientTracking>(analytics), stores.defaults,
            "PRODUCTION", "GroupA", nullptr);
        s.engine = engine;
        s.downloads = downloads;
        s.verifier = std::make_shared<WorkerPackageVerifier>(std::move(authorityFile));
        s.applications = applications;
        s.workspace = workspace;
        s.alerts = alerts;
        s.quit = [this] { ++quits; };
        s.runningVersion = "2.5.0";
        s.defaultReleaseNote = "https://qox.test";
        s.center = &stores.center;
        return UpdateModel::create(std::move(s));
    }
    std::shared_ptr<UpdateModel> make() { return make((dir / "authority.pem").string()); }

    // Writes a package and, as the provider's modes do, its signature file.
    std::pair<std::string, std::string> package(const std::string& mode) {
        const auto path = dir / "qoxvpn_9.0.0_amd64.deb";
        const std::string bytes = "xar!" + std::string(50000, '\x21');
        std::ofstream(path, std::ios::binary) << bytes;
        const auto signer = mode == "foreign" ? strangersSigner : signer_;
        const auto sig = dir / "qoxvpn_9.0.0_amd64.deb.sig";
        EXPECT_TRUE(
            signing::signExecutable(path.string(), signer.keyPem, signer.chainPem, sig.string())
                .ok());
        if (mode == "tampered") std::ofstream(path, std::ios::binary) << bytes << "!";
        return {path.string(), sig.string()};
    }

    // Install pressed, the package and the signature arrive, the worker answers.
    void installAndArrive(const std::string& mode) {
        model->installUpdate();
        auto [path, sig] = package(mode);
        downloads->packageDone(path);
        ASSERT_TRUE(downloads->signatureDone);
        if (mode == "missing") {
            downloads->signatureDone(Error{"NSURLErrorDomain", -1011, "404"});
        } else {
            downloads->signatureDone(sig);
        }
        mainQueue->drainUntil([&] { return !model->verifying.get(); });
    }

    std::vector<std::string> trackedEvents() const {
        std::vector<std::string> names;
        for (const auto& call : analytics->tracked()) names.push_back(call["event"]);
        return names;
    }

    std::shared_ptr<platform::ManualMainQueue> mainQueue =
        std::make_shared<platform::ManualMainQueue>();
    core::store_test::StoreFixture stores;
    std::shared_ptr<core::PreservedPreferences> preference =
        std::make_shared<core::PreservedPreferences>(stores.preserved());
    std::shared_ptr<core::Localizer> localizer =
        std::make_shared<core::Localizer>(std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
    std::shared_ptr<platform::RecordingAnalyticsClient> analytics =
        std::make_shared<platform::RecordingAnalyticsClient>();
    std::shared_ptr<launch::RecordingLaunchEngine> engine =
        std::make_shared<launch::RecordingLaunchEngine>();
    std::shared_ptr<ScriptedDownloads> downloads = std::make_shared<ScriptedDownloads>();
    std::shared_ptr<platform::FakeDefaultApplications> applications =
        std::make_shared<platform::FakeDefaultApplications>();
    std::shared_ptr<platform::FakeWorkspace> workspace =
        std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<kit::RecordingAlertPresenter> presenter =
        std::make_shared<kit::RecordingAlertPresenter>();
    kit::AlertContext alerts;
    signing::CertificateAuthority authority = signing::makeCertificateAuthority("Update CA");
    signing::SigningIdentity signer_ = signing::issueSigningIdentity(authority, "Updates");
    signing::SigningIdentity strangersSigner =
        signing::issueSigningIdentity(signing::makeCertificateAuthority("Update CA"), "Updates");
    fs::path dir;
    int quits = 0;
    std::shared_ptr<UpdateModel> model;
};

TEST_F(UpdateModelTest, RemainingTimeReadsInEitherLanguage) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(UpdateModel::remainingText(inf, *localizer), "∞");
    EXPECT_EQ(UpdateModel::remainingText(std::nan(""), *localizer), std::nullopt);
    struct Case {
        const char* language;
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {"en", 0, "0 seconds remaining"},
        {"en", 1, "1 second remaining"},
        {"en", 59.2, "1 minute, 0 seconds remaining"},
        {"en", 65, "1 minute, 5 seconds remaining"},
        {"en", 3725, "62 minutes, 5 seconds remaining"},
        {"pl", 1, "Pozostało: 1 sekunda"},
        {"pl", 22, "Pozostało: 22 sekundy"},
        {"pl", 12, "Pozostało: 12 sekund"},
        {"pl", 125, "Pozostało: 2 minuty, 5 sekund"},
        {"pl", 300, "Pozostało: 5 minut, 0 sekund"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(localizer->setLanguage(c.language).ok());
        EXPECT_EQ(UpdateModel::remainingText(c.seconds, *localizer), c.text) << c.seconds;
    }
}

TEST_F(UpdateModelTest, ReleaseNotesLoadOnlyOverHttp) {
    const std::pair<const char*, bool> cases[] = {
        {"https://qox.test/notes/9", true},
        {"HTTP://qox.test", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"qox.test/notes", false},
        {"https://", false},
        {"https://a b/", false},
        {"", false},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(UpdateModel::releaseNotesAddress(text).has_value(), shown) << text;
    }
}

TEST_F(UpdateModelTest, AVerifiedPackageOpensAndTheAppQuits) {
    model = make();
    model->availableVersion.set("9.0.0");
    model->installUpdate();
    EXPECT_TRUE(model->downloading.get());
    EXPECT_TRUE(preference->isInstallNow());
    EXPECT_EQ(model->timeRemaining.get(), "Calculating…");
    ASSERT_EQ(trackedEvents(), std::vector<std::string>{"app_update_ignored"});
    EXPECT_EQ(analytics->tracked()[0]["properties"]["available"], "9.0.0");
    EXPECT_EQ(analytics->tracked()[0]["properties"]["forced"], false);

    downloads->packageProgress(0.0, std::numeric_limits<double>::infinity());
    EXPECT_EQ(model->timeRemaining.get(), "∞");
    downloads->packageProgress(0.5, 3);
    EXPECT_EQ(model->timeRemaining.get(), "3 seconds remaining");
    downloads->packageProgress(0.6, std::nan(""));  // the text stays
    EXPECT_EQ(model->timeRemaining.get(), "3 seconds remaining");
    EXPECT_DOUBLE_EQ(model->downloadProgress.get(), 0.6);

    auto [path, sig] = package("valid");
    downloads->packageDone(path);
    downloads->signatureDone(sig);
    EXPECT_TRUE(model->verifying.get());
    EXPECT_FALSE(model->downloading.get());
    EXPECT_FALSE(preference->isInstallNow());
    ASSERT_TRUE(mainQueue->drainUntil([&] { return quits == 1; }));
    EXPECT_EQ(applications->opened, std::vector<std::string>{path});
    EXPECT_TRUE(workspace->openedUrls.empty());
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(sig));  // read, then removed
    EXPECT_TRUE(presenter->shown.empty());
}

TEST_F(UpdateModelTest, ARefusedPackageIsDeletedAndNothingOpens) {
    struct Case {
        const char* mode;
        bool withAuthority;
    };
    const Case cases[] = {
        {"foreign", true}, {"tampered", true}, {"missing", true}, {"valid", false}};
    for (const auto& c : cases) {
        model = c.withAuthority ? make() : make("");
        presenter->shown.clear();
        installAndArrive(c.mode);
        EXPECT_FALSE(fs::exists(dir / "qoxvpn_9.0.0_amd64.deb")) << c.mode;
        EXPECT_TRUE(workspace->openedUrls.empty() && applications->opened.empty()) << c.mode;
        EXPECT_EQ(quits, 0) << c.mode;
        ASSERT_EQ(presenter->shown.size(), 1u) << c.mode;
        EXPECT_EQ(presenter->last().message.value, "The update was not installed") << c.mode;
        EXPECT_FALSE(preference->isInstallNow()) << c.mode;
        EXPECT_FALSE(model->downloading.get() || model->verifying.get()) << c.mode;
    }
}

// A signature the network failed to bring says nothing of the package: it is a failed download,
// not a refused signature (a 404 from the server is the missing-signature refusal above).
TEST_F(UpdateModelTest, ASignatureTheNetworkLostIsAFailedDownload) {
    model = make();
    model->installUpdate();
    auto [path, sig] = package("valid");
    downloads->packageDone(path);
    downloads->signatureDone(Error{"NSURLErrorDomain", -1004, "could not connect"});
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(workspace->openedUrls.empty() && applications->opened.empty());
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->last().informative.value,
              "The update could not be downloaded. Press Install now to try again.");
    EXPECT_FALSE(model->downloading.get() || model->verifying.get());
}

// A package past its limit was stopped and deleted by the transport: the user is told so, and
// no signature is fetched for it.
TEST_F(UpdateModelTest, APackageLargerThanItMayBeIsStoppedAndSaidSo) {
    model = make();
    model->installUpdate();
    downloads->packageDone(Error{"NSURLErrorDomain", -1103, "too large"});
    EXPECT_FALSE(downloads->signatureDone);
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->last().informative.value,
              "The update was larger than it may be, so the download was stopped and what had "
              "arrived was deleted. Nothing was installed.");
    EXPECT_FALSE(model->downloading.get() || model->verifying.get());
    EXPECT_FALSE(preference->isInstallNow());
    EXPECT_TRUE(workspace->openedUrls.empty() && applications->opened.empty());
}

TEST_F(UpdateModelTest, ACancelWhileTheSignatureArrivesIsNoSignatureVerdict) {
    struct Case {
        const char* how;
        std::vector<std::string> titles;
    };
    const Case cases[] = {{"cancel", {}}, {"network lost", {"No internet connection."}}};
    for (const auto& c : cases) {
        model = make();
        presenter->shown.clear();
        downloads->cancelled.clear();
        model->installUpdate();
        auto [path, sig] = package("valid");
        downloads->packageDone(path);
        if (std::string(c.how) == "cancel") {
            model->cancelDownload();
        } else {
            stores.center.post("NetworkReachabilityChangedNotification",
                               nlohmann::json{{"reachable", false}});
            mainQueue->drain();
        }
        ASSERT_EQ(downloads->cancelled.size(), 1u) << c.how;
        EXPECT_EQ(downloads->cancelled[0].rfind("signature-", 0), 0u) << c.how;
        downloads->signatureDone(Error{"NSURLErrorDomain", -999, "cancelled"});
        mainQueue->drain();
        std::vector<std::string> titles;
        for (const auto& shown : presenter->shown) titles.push_back(shown.spec.message.value);
        EXPECT_EQ(titles, c.titles) << c.how;
        EXPECT_FALSE(fs::exists(path)) << c.how;
        EXPECT_TRUE(workspace->openedUrls.empty() && applications->opened.empty()) << c.how;
        EXPECT_EQ(quits, 0) << c.how;
        EXPECT_FALSE(model->downloading.get() || model->verifying.get()) << c.how;
        EXPECT_FALSE(preference->isInstallNow()) << c.how;
    }
}

// No application for the package's type: nothing else is tried with it (a browser would only
// offer to save it); its folder opens, an alert names it, and the app stays.
TEST_F(UpdateModelTest, NothingOpensThePackageSoItsFolderOpensAndTheAppStays) {
    model = make();
    applications->hasDefault = false;
    installAndArrive("valid");
    const auto path = dir / "qoxvpn_9.0.0_amd64.deb";
    EXPECT_EQ(applications->opened, std::vector<std::string>{path.string()});
    EXPECT_EQ(workspace->openedUrls, std::vector<std::string>{"file://" + dir.string()});
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(model->verifying.get() || model->downloading.get());
    EXPECT_EQ(quits, 0);
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_NE(presenter->last().informative.value.find(path.string()), std::string::npos);
}

TEST_F(UpdateModelTest, RemindMeLaterKeepsTheDownloadButNeverQuitsUnasked) {
    model = make();
    std::vector<std::string> posted;
    auto observer = stores.center.addScopedObserver(
        "RemindMeLaterClicked", [&](const platform::Notification& n) { posted.push_back(n.name); });
    model->installUpdate();
    model->remindMeLater();
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_TRUE(downloads->cancelled.empty());
    EXPECT_EQ(trackedEvents(),
              (std::vector<std::string>{"app_update_ignored", "app_submit_feedback"}));
    auto [path, sig] = package("valid");
    downloads->packageDone(path);
    downloads->signatureDone(sig);
    mainQueue->drainUntil([&] { return !model->verifying.get(); });
    EXPECT_TRUE(workspace->openedUrls.empty() && applications->opened.empty());
    EXPECT_EQ(quits, 0);

    // Install later opens the kept package, checked again, without a second download.
    model->installUpdate();
    ASSERT_TRUE(mainQueue->drainUntil([&] { return quits == 1; }));
    EXPECT_EQ(applications->opened, std::vector<std::string>{path});
    EXPECT_EQ(downloads->started, 2);
}

TEST_F(UpdateModelTest, AQuitDuringADownloadCancelsIt) {
    model = make();
    model->installUpdate();
    model->remindMeLater();
    model->applicationWillTerminate();
    EXPECT_EQ(downloads->cancelled, std::vector<std::string>{"package-1"});
    downloads->packageDone(Error{"NSURLErrorDomain", -999, "cancelled"});
    model->applicationWillTerminate();  // nothing runs any more
    EXPECT_EQ(downloads->cancelled.size(), 1u);

    model->installUpdate();
    model.reset();  // the window goes with its download
    EXPECT_EQ(downloads->cancelled, (std::vector<std::string>{"package-1", "package-2"}));
}

TEST_F(UpdateModelTest, InstallNowIsSetOnlyWhileADownloadRuns) {
    model = make();
    engine->status = 3;
    model->installUpdate();
    EXPECT_FALSE(preference->isInstallNow());
    EXPECT_EQ(downloads->started, 0);
    EXPECT_TRUE(trackedEvents().empty());
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->last().informative.value,
              "Disconnect the VPN before you install the update.");

    engine->status = 0;
    model->installUpdate();
    downloads->packageDone(Error{"NSURLErrorDomain", -1005, "lost"});
    EXPECT_FALSE(preference->isInstallNow());
    EXPECT_FALSE(model->downloading.get());
    // A failed download says so; the user can press Install again.
    ASSERT_EQ(presenter->shown.size(), 2u);
    EXPECT_EQ(presenter->last().informative.value,
              "The update could not be downloaded. Press Install now to try again.");
    // Nothing runs, so a later loss of network interrupts nothing.
    stores.center.post("NetworkReachabilityChangedNotification",
                       nlohmann::json{{"reachable", false}});
    mainQueue->drain();
    EXPECT_EQ(presenter->shown.size(), 2u);

    model->installUpdate();
    stores.center.post("NetworkReachabilityChangedNotification",
                       nlohmann::json{{"reachable", false}});
    mainQueue->drain();
    EXPECT_EQ(downloads->cancelled, std::vector<std::string>{"package-2"});
    // The cancelled download's answer adds nothing to the no-internet alert.
    downloads->packageDone(Error{"NSURLErrorDomain", -999, "cancelled"});
    ASSERT_EQ(presenter->shown.size(), 3u);
    EXPECT_EQ(presenter->last().message.value, "No internet connection.");
    EXPECT_FALSE(preference->isInstallNow());
}

}  // namespace
}  // namespace qox::settings
