/*
 * Checks how verdicts on servers are filed under the code of the last connected location and read
 * back from there. The model and the fixture share the same preferences, so a test sets up state,
 * lets the model record, and reads the stored map directly. A verdict is kept only while
 * personalising is enabled, a last connection exists and the identifier is not empty.
 */
#include "catalogue/personalize_server_model.h"
#include "catalogue_test_support.h"

#include <gtest/gtest.h>

namespace qox::catalogue {
namespace {

using test::CatalogueFixture;

struct PersonalizeFixture : CatalogueFixture {
    // Must run before recordFeedback, since the model takes the location from this record and not
    // from an argument.
    void lastConnectionTo(const std::string& code) {
        LastConnection record;
        record.server = Server(code, code, ServerType::Country, code);
        appPreferences->setLastConnection<Server>(record);
    }
    // An absent map and an absent code both read as an empty list, so steps that record nothing
    // can be compared with {}.
    std::vector<core::PersonalizeServer> stored(const std::string& code) const {
        const auto map = preferences->personalizeServer();
        if (!map || !map->count(code)) return {};
        return map->at(code);
    }
    PersonalizeServerModel model{preferences, appPreferences};
};

TEST(PersonalizeServerModelTest, RecordsOneVerdictPerServerNewestLast) {
    struct Step {
        bool enabled;
        bool lastConnection;
        std::string identifier;
        bool liked;
        std::vector<core::PersonalizeServer> after;
    };
    // The rows run in order on one fixture and build on each other. The first three each lack one
    // condition and store nothing. In the last, the old nas-a verdict is taken out and the new one
    // goes to the end, so the list stays at two.
    const std::vector<Step> steps = {
        {false, true, "nas-a", true, {}},
        {true, false, "nas-a", true, {}},
        {true, true, "", true, {}},
        {true, true, "nas-a", true, {{"nas-a", true}}},
        {true, true, "nas-b", false, {{"nas-a", true}, {"nas-b", false}}},
        {true, true, "nas-a", false, {{"nas-b", false}, {"nas-a", false}}},
    };
    PersonalizeFixture f;
    for (const auto& step : steps) {
        f.preferences->setEnablePersonaliseServer(step.enabled);
        if (step.lastConnection) {
            f.lastConnectionTo("de");
        } else {
            f.appPreferences->setLastConnection<Server>(std::nullopt);
        }
        f.model.recordFeedback(step.identifier, step.liked);
        EXPECT_EQ(f.stored("de"), step.after) << step.identifier;
    }
}

TEST(PersonalizeServerModelTest, LastServerLikedReadsTheOldestVerdictOfTheLocation) {
    PersonalizeFixture f;
    EXPECT_FALSE(f.model.isLastConnectedServerLiked());
    f.preferences->setEnablePersonaliseServer(true);
    f.lastConnectionTo("de");
    EXPECT_FALSE(f.model.isLastConnectedServerLiked());
    f.model.recordFeedback("nas-a", true);
    f.model.recordFeedback("nas-b", false);
    // nas-a stands first in the list, so its like decides although the dislike of nas-b is newer.
    EXPECT_TRUE(f.model.isLastConnectedServerLiked());
    f.lastConnectionTo("fr");
    EXPECT_FALSE(f.model.isLastConnectedServerLiked());
    // A location without a code (a quick connect with nothing recommended) keeps its verdicts
    // under the empty code, and reads them back.
    f.lastConnectionTo("");
    f.model.recordFeedback("nas-q", true);
    EXPECT_EQ(f.stored(""), (std::vector<core::PersonalizeServer>{{"nas-q", true}}));
    EXPECT_TRUE(f.model.isLastConnectedServerLiked());

    // Damaged stored data reads as no verdicts, and the next verdict replaces it.
    const std::string damaged = "{not json";
    (void)f.stores.defaults->set("alice.personalizeServer",
                                 platform::UserDefaults::Bytes(damaged.begin(), damaged.end()));
    f.lastConnectionTo("de");
    EXPECT_FALSE(f.model.isLastConnectedServerLiked());
    f.model.recordFeedback("nas-c", true);
    // The two earlier verdicts for "de" went with the damaged text, so the new one stands alone.
    EXPECT_EQ(f.stored("de"), (std::vector<core::PersonalizeServer>{{"nas-c", true}}));
}

}  // namespace
}  // namespace qox::catalogue
