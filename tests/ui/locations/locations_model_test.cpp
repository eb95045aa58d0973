/*
 * Checks the location list without its widgets, from small static rules up to the whole list
 * state. The first tests run tables through functions that decide a star click, an arrow, a
 * display name and the cut of a search text. The CountryListStateTest cases build a ListFixture,
 * call appear() and drain the manual main queue, since the rows arrive through it. They then act
 * on the state as a screen would and read back its rows, controls and fieldText.
 */
#include "locations_test_support.h"
#include "ui/locations/country_list_state.h"
#include "ui/locations/list_item.h"
#include "ui/locations/search_steps.h"

#include <gtest/gtest.h>

namespace qox::locations {
namespace {

using test::ListFixture;

using catalogue::Server;
using catalogue::ServerType;
using Change = RowView::FavoriteChange;

catalogue::ServerPtr server(ServerType type, bool favorite = false) {
    auto record = std::make_shared<Server>("11", "Berlin", type, "DE");
    record->ip = "10.0.0.7";
    record->favorite = favorite;
    return record;
}

TEST(LocationRowsTest, StarClickByRowKindAndMark) {
    struct Case {
        RowType type;
        bool favorite;
        Change change;
    };
    // For an unmarked record the row kind decides what a click adds, or that it does nothing. Once
    // marked, the kinds tried here give Remove, so a DedicatedIp row can lose a star that it
    // cannot add.
    const std::vector<Case> cases = {
        {RowType::Country, false, Change::AddFromLocation},
        {RowType::City, false, Change::AddFromLocation},
        {RowType::FastestServer, false, Change::AddFromLocation},
        {RowType::Recent, false, Change::AddFromRecent},
        {RowType::Favorite, false, Change::Nothing},
        {RowType::NotSet, false, Change::Nothing},
        {RowType::DedicatedIp, false, Change::Nothing},
        {RowType::Favorite, true, Change::Remove},
        {RowType::Recent, true, Change::Remove},
        {RowType::DedicatedIp, true, Change::Remove},
    };
    for (const auto& c : cases) {
        // The server type stays City throughout, even on a Country row, so the answer has to come
        // from the row kind and the mark.
        EXPECT_EQ(RowView::favoriteChange({server(ServerType::City, c.favorite), c.type}), c.change)
            << static_cast<int>(c.type) << " " << c.favorite;
    }
    EXPECT_EQ(RowView::favoriteChange({nullptr, RowType::Country}), Change::Nothing);
}

TEST(LocationRowsTest, ArrowOnlyForCitiesUnlessSuppressedOrWithoutButton) {
    struct Case {
        bool hasButton, previous, suppress, hasCities, shown;
    };
    // With a button, the arrow follows hasCities unless suppress is set, whatever was shown
    // before: {true, true, false, false} goes from shown to hidden. Without a button the previous
    // value comes back unchanged, so the last case stays hidden although there are cities.
    const std::vector<Case> cases = {
        {true, false, false, true, true},   {true, true, true, true, false},
        {true, true, false, false, false},  {false, true, false, false, true},
        {false, false, false, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RowView::arrowShown(c.hasButton, c.previous, c.suppress, c.hasCities), c.shown);
    }
}

TEST(LocationRowsTest, DisplayNameByKind) {
    EXPECT_EQ(ServerNameValueTransformer::displayName(server(ServerType::City).get()),
              "Berlin, DE");
    EXPECT_EQ(ServerNameValueTransformer::displayName(server(ServerType::DedicatedIp).get()),
              "10.0.0.7");
    for (auto type : {ServerType::Country, ServerType::FastestServer, ServerType::Shortcut}) {
        EXPECT_EQ(ServerNameValueTransformer::displayName(server(type).get()), "Berlin");
    }
    EXPECT_EQ(ServerNameValueTransformer::displayName(nullptr), std::nullopt);
}

TEST(SearchEditTest, CutsToFiftyGraphemesThenReducesAsTheCatalogueSearches) {
    std::string decomposed;
    // Each round adds three bytes, one for the e and two for the accent, that read as one letter.
    // Sixty rounds make 180 bytes, and the cut after fifty letters must fall at byte 150; counting
    // bytes or code points would cut elsewhere.
    for (int i = 0; i < 60; ++i) decomposed += "e\xCC\x81";  // e + combining acute
    struct Case {
        std::string typed, cut, reduced;
    };
    // The two results part at "@@", where cut keeps both signs and reduced is empty. The Polish
    // letter passes through both unchanged, so no folding happens at this step.
    const std::vector<Case> cases = {
        {std::string(60, 'a'), std::string(50, 'a'), std::string(50, 'a')},
        {decomposed, decomposed.substr(0, 150), decomposed.substr(0, 150)},
        {"@@", "@@", ""},
        {"W\xC5\x82ochy", "W\xC5\x82ochy", "W\xC5\x82ochy"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const auto edit = SearchEdit::of(c.typed);
        EXPECT_EQ(edit.cut, c.cut) << c.typed;
        EXPECT_EQ(edit.reduced, c.reduced) << c.typed;
    }
}

TEST(CountryListStateTest, AppearsOnAllWithRowsAndOneSortFlag) {
    ListFixture f;
    f.appManager->isPopularitySortingEnabled = true;
    f.appManager->isPingSortingEnabled = true;
    f.state->appear();
    f.queue->drain();
    EXPECT_EQ(f.state->tab.get(), CountryTab::All);
    ASSERT_EQ(f.state->rows.get().size(), 3u);
    EXPECT_TRUE(f.state->controls.get().gridLines);
    EXPECT_TRUE(f.appManager->isPopularitySortingEnabled);
    EXPECT_FALSE(f.appManager->isPingSortingEnabled);
    EXPECT_FALSE(f.appManager->isAlphabaticalSortingEnabled);
    // No drain follows, so applySort must have reordered the rows and moved the flag by the time
    // it returns.
    f.state->applySort(catalogue::ServerSortOrder::alphabetical);
    EXPECT_EQ(f.titles(), (std::vector<std::string>{"France", "Germany", "W\xC5\x82ochy"}));
    EXPECT_TRUE(f.appManager->isAlphabaticalSortingEnabled);
    EXPECT_FALSE(f.appManager->isPopularitySortingEnabled);
    // Germany has a city: its arrow shows; its flag is the lower-case code.
    const auto& rows = f.state->rows.get();
    EXPECT_TRUE(rows[1].hasArrow);
    EXPECT_EQ(rows[1].flagCode, "de");
    EXPECT_FALSE(rows[0].hasArrow);
}

TEST(CountryListStateTest, AnEmptyServerListShowsTheEmptyLabel) {
    for (const bool empty : {true, false}) {
        ListFixture f;
        if (empty) f.inventory->list = std::vector<sdk::Country>{};
        f.state->appear();
        f.queue->drain();
        EXPECT_EQ(f.state->rows.get().empty(), empty);
        EXPECT_EQ(f.state->controls.get().emptyLabelShown, empty);
    }
}

// The load's end can be handled before its list: the list, once it lands, takes the notice away.
TEST(CountryListStateTest, AListLandingAfterAnEmptyLoadHidesTheEmptyLabel) {
    ListFixture f;
    f.inventory->list = std::vector<sdk::Country>{};
    f.state->appear();
    f.queue->drain();
    ASSERT_TRUE(f.state->controls.get().emptyLabelShown);
    // Puts the list straight into the model, past the fetcher, to stand for one that lands late.
    // Nothing is drained before the checks, so the state has to react while content is being set.
    f.model->content.set(std::vector<catalogue::ServerPtr>{
        std::make_shared<Server>("DE", "Germany", ServerType::Country, "DE")});
    EXPECT_EQ(f.state->rows.get().size(), 1u);
    EXPECT_FALSE(f.state->controls.get().emptyLabelShown);
    EXPECT_TRUE(f.state->controls.get().gridLines);
}

TEST(CountryListStateTest, TabsSetControlsAndGridByFavouriteCount) {
    struct Case {
        CountryTab tab;
        int favorites;
        bool searchEnabled, buttonsEnabled, grid;
        double boxAlpha;
    };
    // On Favorites the grid lines begin at four rows: three give none, four give them. Recent has
    // none even with four favourites stored, and All has them with no favourites.
    const std::vector<Case> cases = {
        {CountryTab::Favorites, 3, true, false, false, 1.0},
        {CountryTab::Favorites, 4, true, false, true, 1.0},
        {CountryTab::Recent, 4, false, false, false, 0.5},
        {CountryTab::All, 0, true, true, true, 1.0},
    };
    for (const auto& c : cases) {
        ListFixture f;
        f.addFavorites(c.favorites);
        f.state->appear();
        f.queue->drain();
        // Gives showTab a text to clear. The All case shows that choosing the tab already on
        // display clears it too.
        f.state->searchTextChanged("Fra");
        f.state->showTab(c.tab);
        f.queue->drain();
        const auto controls = f.state->controls.get();
        EXPECT_EQ(controls.searchFieldEnabled, c.searchEnabled) << static_cast<int>(c.tab);
        EXPECT_EQ(controls.listButtonsEnabled, c.buttonsEnabled) << static_cast<int>(c.tab);
        EXPECT_EQ(controls.listButtonsAlpha, c.buttonsEnabled ? 1.0 : 0.5);
        EXPECT_EQ(controls.gridLines, c.grid) << static_cast<int>(c.tab) << c.favorites;
        EXPECT_EQ(controls.searchBoxAlpha, c.boxAlpha);
        EXPECT_EQ(f.state->fieldText.get(), "");
        EXPECT_EQ(f.model->favoriteSelected(), c.tab == CountryTab::Favorites);
        EXPECT_EQ(f.state->favoritesTitle.get(), "Favorites (" + std::to_string(c.favorites) + ")");
        if (c.tab == CountryTab::Favorites) {
            EXPECT_EQ(f.state->rows.get().size(), static_cast<std::size_t>(c.favorites));
            for (const auto& row : f.state->rows.get()) EXPECT_FALSE(row.hasArrow);
        }
    }
}

TEST(CountryListStateTest, SearchFoldsLettersAndShowsTheEmptyLabel) {
    struct Case {
        std::string typed, field;
        std::vector<std::string> titles;
        bool emptyLabel, buttons;
        int gap;
    };
    // The plain and the accented spelling find the same row, and the field keeps whichever was
    // typed. "@@" reduces to an empty search, so the field is emptied, the full list stays, the
    // list buttons remain enabled and the gap is 18.
    const std::vector<Case> cases = {
        {"wlochy", "wlochy", {"W\xC5\x82ochy"}, false, false, 0},
        {"W\xC5\x82ochy", "W\xC5\x82ochy", {"W\xC5\x82ochy"}, false, false, 0},
        {"zzz", "zzz", {}, true, false, 0},
        {"@@", "", {"France", "Germany", "W\xC5\x82ochy"}, false, true, 18},
    };
    for (const auto& c : cases) {
        ListFixture f;
        f.appManager->isAlphabaticalSortingEnabled = true;
        f.state->appear();
        f.queue->drain();
        f.state->searchTextChanged(c.typed);
        EXPECT_EQ(f.state->fieldText.get(), c.field);
        EXPECT_EQ(f.titles(), c.titles) << c.typed;
        EXPECT_EQ(f.state->controls.get().emptyLabelShown, c.emptyLabel) << c.typed;
        EXPECT_EQ(f.state->controls.get().listButtonsEnabled, c.buttons) << c.typed;
        EXPECT_EQ(f.state->controls.get().searchGapWidth, c.gap) << c.typed;
        EXPECT_TRUE(f.model->searching.get()) << c.typed;
    }
}

TEST(CountryListStateTest, RowConnectsAsSearchOrListAndStarMarksIt) {
    for (const bool searching : {true, false}) {
        ListFixture f;
        f.appManager->isAlphabaticalSortingEnabled = true;
        f.state->appear();
        f.queue->drain();
        // "germ" leaves Germany alone at row 0; unsearched and sorted by name, it stands at row 1
        // after France. Both must dial DE and differ in the interface reported.
        if (searching) f.state->searchTextChanged("germ");
        const int row = searching ? 0 : 1;
        ASSERT_TRUE(f.state->connectRow(row));
        ASSERT_EQ(f.engine->dials.size(), 1u);
        EXPECT_EQ(f.engine->dials[0].lastConnection.server.id, "DE");
        EXPECT_EQ(f.engine->dials[0].lastConnection.selectedInterface,
                  searching ? core::SelectedInterface::Search : core::SelectedInterface::List);
        // Row 7 lies past the end of either list and must be refused.
        EXPECT_FALSE(f.state->connectRow(7));

        // The chosen change is returned at once, while the star and the count in the title are
        // read after a drain.
        EXPECT_EQ(f.state->toggleFavorite(row), Change::AddFromLocation);
        f.queue->drain();
        EXPECT_TRUE(f.state->rows.get()[static_cast<std::size_t>(row)].starred);
        EXPECT_EQ(f.state->favoritesTitle.get(), "Favorites (1)");
    }
}

TEST(CountryListStateTest, FilterFollowsTheSheetAndReportsItsNames) {
    ListFixture f;
    f.state->appear();
    f.queue->drain();
    EXPECT_FALSE(f.state->p2pFilterOn());
    f.state->didChangeP2PFilter(true);
    EXPECT_TRUE(f.state->p2pFilterOn());
    // countries.json marks DE as P2P and IT as not, and has no entry for FR, so a country without
    // an entry is filtered out too.
    EXPECT_EQ(f.titles(), std::vector<std::string>{"Germany"});
    f.state->didChangeP2PFilter(false);
    // Guards the unsigned size() - 2 below, which would wrap round with fewer than two events.
    ASSERT_GE(f.tracker->events.size(), 2u);
    const auto& on = f.tracker->events[f.tracker->events.size() - 2];
    EXPECT_EQ(on.first, core::EventTracker::Event::appFilterList);
    EXPECT_EQ(on.second["selected_filters_list"], f.model->filterValue().at(0).name);
    EXPECT_EQ(f.tracker->events.back().second["selected_filters_list"], "");
}

}  // namespace
}  // namespace qox::locations
