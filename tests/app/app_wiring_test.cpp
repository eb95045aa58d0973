#include "app_graph_fixture.h"
#include "core/app_error.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

namespace qox::app {
namespace {

using AppWiringTest = AppGraphFixture;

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
