#include "app/app_graph.h"
#include "core/app_error.h"
#include "core/bundle_configuration.h"
#include "platform/fakes.h"
#include "provider/deployment_config_writer.h"
#include "provider/provider_secrets.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace qox::app {
namespace {

namespace fs = std::filesystem;

// The real object graph over a well-formed deployment (nothing listens at its port), stores
// in a temp folder and a recording analytics client.
class AppWiringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qox-wiring-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        platform::UserDefaults::setStandard(nullptr);
        core::Localizer::setShared(nullptr);
        core::CoreDataService::setShared(nullptr);
    }
    void TearDown() override {
        platform::UserDefaults::setStandard(nullptr);
        core::Localizer::setShared(nullptr);
        core::CoreDataService::setShared(nullptr);
        fs::remove_all(dir_);
    }

    static nlohmann::json deployment() {
        static const auto secrets = provider::ProviderSecrets::generate().value();
        provider::DeploymentConfigWriter writer;
        writer.port = 1;
        return writer.build(secrets);
    }

    Result<std::shared_ptr<AppGraph>> build(nlohmann::json values = deployment()) {
        auto bundle = core::BundleConfiguration::load(platform::Bundle(QOX_RESOURCES_DIR));
        EXPECT_TRUE(bundle.ok());
        return AppGraph::build(std::make_shared<const platform::DeploymentConfig>(values),
                               bundle.value(), QCoreApplication::instance(), analytics_);
    }

    fs::path dir_;
    std::shared_ptr<platform::RecordingAnalyticsClient> analytics_ =
        std::make_shared<platform::RecordingAnalyticsClient>();
};

TEST_F(AppWiringTest, StoresGetTheirDefaultsFromTheWiring) {
    const auto values = deployment();
    auto built = build(values);
    ASSERT_TRUE(built.ok()) << built.error().localizedDescription;
    auto graph = built.value();

    // The default update record points at the support answers with the app's query items.
    const auto record = graph->makeAppPreferences()->updateAvailable();
    const std::string answers = values["support_answers_url"];
    EXPECT_EQ(record.releaseNoteURL.rfind(answers, 0), 0u) << record.releaseNoteURL;
    EXPECT_NE(record.releaseNoteURL.find("utm_source="), std::string::npos);
    EXPECT_EQ(record.forcedTillVersion, graph->bundleConfiguration().shortVersion());

    // The generic error record's page is the help centre on the support host.
    const std::string supportHost = values["support_host"];
    EXPECT_EQ(graph->coreData()->supportPageUrl(), "https://" + supportHost + "/hc/en-us");
}

TEST_F(AppWiringTest, AnalyticsCarryTheDrawnTestGroupAndTheBundlesReleaseCode) {
    auto graph = build().value();
    graph->makeDefaultEventTracker();
    const auto group = graph->makePreferences()->userTestGroup();  // stored at the first draw
    bool registered = false;
    for (const auto& call : analytics_->calls()) {
        if (call["call"] != "registerSuperProperties") continue;
        registered = true;
        EXPECT_EQ(call["properties"]["app_release_code"],
                  graph->bundleConfiguration().releaseCode());
        EXPECT_EQ(call["properties"]["test_group"], core::PreservedPreferences::rawValue(group));
    }
    EXPECT_TRUE(registered);
}

TEST_F(AppWiringTest, GenericErrorRecordsAreStoredInEnglishWhateverTheShownLanguage) {
    auto graph = build().value();
    ASSERT_TRUE(core::Localizer::shared()->setLanguage("pl").ok());
    const auto record = core::AppError::genericError(*graph->coreData(), 42);
    EXPECT_EQ(record->title, "Cannot Connect");
    ASSERT_TRUE(record->message.has_value());
    EXPECT_NE(record->message->find("(Error Code 42)"), std::string::npos) << *record->message;
    EXPECT_EQ(record->url, graph->coreData()->supportPageUrl());
}

TEST_F(AppWiringTest, AMalformedRequestDeadlineStopsTheBuild) {
    auto values = deployment();
    values["api_request_deadline_seconds"] = "soon";
    auto built = build(values);
    ASSERT_FALSE(built.ok());
    EXPECT_NE(built.error().localizedDescription.find("api_request_deadline_seconds"),
              std::string::npos)
        << built.error().localizedDescription;
}

}  // namespace
}  // namespace qox::app
