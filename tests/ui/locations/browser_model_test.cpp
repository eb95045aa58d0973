/*
 * Tests the models behind the location lists, from the data they are given to the rows, titles,
 * alerts and dials that come out, without widgets. Fixtures extend ListFixture, whose engine,
 * store, preferences and queue are shared by the models under test. Work posted to the main queue
 * runs when a test drains it, so the usual order is to change something, drain, then read the
 * published values. Connections are judged by two traces: the request notifications and the
 * engine's recorded dials, which differ when a request is announced but not dialled.
 */
#include "locations_test_support.h"
#include "ui/locations/city_list_state.h"
#include "ui/locations/explore_model.h"
#include "ui/locations/left_panel_view_model.h"
#include "ui/locations/protocol_notice.h"
#include "ui/locations/second_design_rows.h"
#include "ui/locations/second_design_state.h"
#include "ui/locations/settings_location_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace qox::locations {
namespace {

using catalogue::Server;
using catalogue::ServerPtr;
using catalogue::ServerType;
using test::ListFixture;

// The defaults make a German city, so a test names just what matters to it. Calls that pass
// Country without a code still get "DE".
ServerPtr place(const std::string& id, const std::string& name, ServerType type = ServerType::City,
                const std::string& code = "DE") {
    return std::make_shared<Server>(id, name, type, code);
}

std::vector<std::string> names(const std::vector<ServerPtr>& servers) {
    std::vector<std::string> out;
    for (const auto& server : servers) out.push_back(server->name);
    return out;
}

// Local time is the machine's; the tests pin it to UTC.
struct UtcZone {
    UtcZone() {
        // The pointer from getenv may become invalid once setenv runs, so the text is copied
        // before the variable is changed.
        const char* old = std::getenv("TZ");
        if (old) saved = old;
        // Kept apart from the saved text because an empty TZ and a missing one are different
        // states and must be restored differently.
        had = old != nullptr;
        setenv("TZ", "UTC", 1);
        // The C library caches the zone, so a changed TZ needs tzset here and again after the
        // restore.
        tzset();
    }
    ~UtcZone() {
        if (had) {
            setenv("TZ", saved.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::string saved;
    bool had = false;
};

TEST(ExploreModelTest, PingTimeIsNotAvailableThenTheCalendarDateIn24Hours) {
    UtcZone utc;
    ListFixture f;
    std::optional<std::string> language;
    // The lambda reads the local variable by reference. The loop below changes the language
    // without rebuilding the model, so the text must follow the language at each call.
    ExploreModel model(f.preferences, [&language] { return language; });
    EXPECT_EQ(model.lastPingText(), "N/A");
    // 29 December 2025, 15:04 UTC: its week-year is already 2026.
    f.preferences->setPingedAt(std::chrono::system_clock::from_time_t(1767020640));
    // With no language set the text is the English one. The Polish row differs in word order as
    // well as in the month's name, so translating the month alone would not pass.
    struct Case {
        std::optional<std::string> language;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, "December 29, 2025 15:04"},
                                           {"en", "December 29, 2025 15:04"},
                                           {"pl", "29 grudnia 2025 15:04"}}) {
        language = c.language;
        EXPECT_EQ(model.lastPingText(), c.text);
    }
}

struct CityFixture : ListFixture {
    CityFixture() {
        // Given in neither name nor ping order, so a list that skipped sorting would fail. The
        // latencies are set by position: Munich 40, Berlin 90, Hamburg 10.
        cities = {place("3", "Munich"), place("1", "Berlin"), place("2", "Hamburg")};
        cities[0]->latency = 40;
        cities[1]->latency = 90;
        cities[2]->latency = 10;
        cityState->fill(cities, std::string("Cities / Germany"));
        cityState->appear();
        // The rows are read after the queue has run, so the fixture starts with a list that is
        // already filled.
        queue->drain();
    }
    std::vector<std::string> cityTitles() const {
        std::vector<std::string> out;
        // As read: the direction isolates around outside text have their own tests in the kit.
        for (const auto& row : cityState->rows.get()) {
            std::string title = row.title;
            // Each mark is three bytes in UTF-8, so the whole sequence is erased at once; removing
            // one byte would leave broken text. The search starts again after an erase until none
            // is left.
            for (const char* mark : {"\u2068", "\u2069"})
                for (auto at = title.find(mark); at != std::string::npos; at = title.find(mark))
                    title.erase(at, std::string(mark).size());
            out.push_back(title);
        }
        return out;
    }
    std::vector<ServerPtr> cities;
    // Declared before cityState, which takes it as an argument; members are initialised in
    // declaration order.
    std::shared_ptr<catalogue::CitiesControllerModel> cityModel =
        catalogue::CitiesControllerModel::create(
            {fetcher, engine, preferences, tracker, alerts, &stores.center});
    std::shared_ptr<CityListState> cityState =
        CityListState::create({cityModel, fetcher, preferences});
};

TEST(CityListStateTest, ListsByNameOrPingSearchesAndShowsTheNoMatchLabel) {
    CityFixture f;
    EXPECT_EQ(f.cityTitles(),
              (std::vector<std::string>{"Berlin, DE", "Hamburg, DE", "Munich, DE"}));
    EXPECT_EQ(f.cityModel->countryName.get(), "Cities / Germany");
    // Order 1 sorts by ping, lowest first: 10, 40, 90 gives Hamburg, Munich, Berlin.
    f.cityState->applySortOrder(1);
    EXPECT_EQ(f.cityTitles(),
              (std::vector<std::string>{"Hamburg, DE", "Munich, DE", "Berlin, DE"}));
    // 0 brings back the order by name, and the other two values must leave it so.
    for (const int other : {0, 2, 9}) {
        f.cityState->applySortOrder(other);
        EXPECT_EQ(f.cityTitles().front(), "Berlin, DE") << other;
    }

    struct Case {
        std::string typed, field;
        std::size_t rows;
        bool noMatch;
    };
    // The cases run on one state, so the third also shows that "@@", cleaned to an empty field,
    // takes back the no-match label of the second and lists the three cities again. In the last,
    // 60 characters are cut to 50.
    const std::vector<Case> cases = {
        {"ham", "ham", 1, false},
        {"zzz", "zzz", 0, true},
        {"@@", "", 3, false},
        {std::string(60, 'b'), std::string(50, 'b'), 0, true},
    };
    for (const auto& c : cases) {
        f.cityState->searchTextChanged(c.typed);
        EXPECT_EQ(f.cityState->fieldText.get(), c.field) << c.typed;
        EXPECT_EQ(f.cityState->rows.get().size(), c.rows) << c.typed;
        EXPECT_EQ(f.cityState->noMatchShown.get(), c.noMatch) << c.typed;
    }
}

TEST(CityListStateTest, StoredFavouriteShowsItsStarAndARowConnectsAsSearchOrList) {
    CityFixture f;
    // A separate object with the same id as the listed city, so the star cannot depend on sharing
    // one instance.
    Server hamburg("2", "Hamburg", ServerType::City, "DE");
    f.store->addFavorite(hamburg, catalogue::FavoriteVia::Location);
    f.queue->drain();
    f.cityState->reloadContent();
    // By name the rows are Berlin, Hamburg, Munich, so index 1 is the favourite.
    EXPECT_TRUE(f.cityState->rows.get()[1].starred);
    EXPECT_FALSE(f.cityState->rows.get()[0].hasArrow);

    // Berlin is row 0 in both passes, first by name and then as the single match for "berl". The
    // dialled server stays the same and just the recorded interface changes.
    for (const bool searching : {false, true}) {
        if (searching) f.cityState->searchTextChanged("berl");
        ASSERT_TRUE(f.cityState->connectRow(0));
        EXPECT_EQ(f.engine->dials.back().lastConnection.server.id, "1");
        EXPECT_EQ(f.engine->dials.back().lastConnection.selectedInterface,
                  searching ? core::SelectedInterface::Search : core::SelectedInterface::List);
    }
    // The search has left one row, so 5 is past the end and must be refused.
    EXPECT_FALSE(f.cityState->connectRow(5));
}

struct RecordingNotice : catalogue::ProtocolNoticeDelegate {
    void showWireGuardBetaInformation() override { ++shown; }
    int shown = 0;
};

struct PanelFixture : ListFixture {
    PanelFixture() { panel->setDelegate(notice); }
    // Rebuilds the panel, drains the queue and flattens the rows to strings, so a whole panel can
    // be compared in one line. Some tests call it just for the rebuild.
    std::vector<std::string> shapes() {
        panel->updateContent();
        queue->drain();
        std::vector<std::string> out;
        for (const auto& row : panel->content.get()) {
            if (const auto* header = std::get_if<LeftPanelHeader>(&row)) {
                out.push_back("header " + header->name);
            } else if (const auto* empty = std::get_if<LeftPanelEmptyRow>(&row)) {
                out.push_back("empty " + empty->message);
            } else {
                const auto& item = std::get<ListItem>(row);
                // Rows that are neither header nor empty message must be favourites; an id alone
                // would not show a row of the wrong kind.
                EXPECT_EQ(item.rowType, RowType::Favorite);
                out.push_back(item.server->id);
            }
        }
        return out;
    }
    // Counts announcements, not dials: a refused connection still adds one here.
    std::size_t requests() const {
        return count(catalogue::ConnectionRequest::kConnectionRequestedNotification);
    }
    std::shared_ptr<RecordingNotice> notice = std::make_shared<RecordingNotice>();
    std::shared_ptr<LeftPanelViewModel> panel = LeftPanelViewModel::create(
        {fetcher, engine, preferences, appPreferences, alerts,
         [](const std::string& key) { return "<" + key + ">"; }, &stores.center});
};

// A pass over the stored favourites (the countries file's flags, measured latencies) must cost
// the lists a fixed number of rebuilds, whatever their length: announced and answered one
// favourite at a time, 500 favourites froze the window for half a minute.
TEST(LongFavouritesTest, APassOverTheFavouritesRebuildsEachListAFixedNumberOfTimes) {
    // Holds the count for 3 favourites, then for 40. Equal counts show that the cost does not grow
    // with the length, and the limit of 4 covers both lists together.
    std::vector<std::size_t> rebuilds;
    for (const int count : {3, 40}) {
        PanelFixture f;
        std::vector<Server> favorites;
        for (int i = 0; i < count; ++i) {
            Server city(std::to_string(100 + i), "City " + std::to_string(i), ServerType::City,
                        "DE");
            city.favorite = true;
            favorites.push_back(city);
        }
        // Written straight to the preferences, so the set-up does not go through the store's pass
        // that is measured later.
        f.preferences->setFavorites(favorites);
        f.state->showTab(CountryTab::Favorites);
        f.panel->updateContent();
        f.queue->drain();
        ASSERT_EQ(f.state->rows.get().size(), favorites.size());
        // Declared before the two observers because their lambdas refer to it. They are attached
        // after the first fill, which is therefore not counted.
        std::size_t published = 0;
        auto rows = f.state->rows.observe([&](const auto&) { ++published; });
        auto panel = f.panel->content.observe([&](const auto&) { ++published; });

        auto measured = favorites;  // a ping pass that measured every favourite
        for (auto& server : measured) server.latency = 42;
        // The whole list is handed over in one call; this is the pass whose rebuilds are counted.
        f.store->updateFavorites(measured);
        f.queue->drain();

        rebuilds.push_back(published);
        EXPECT_EQ(f.state->rows.get().size(), favorites.size());
        EXPECT_EQ(f.panel->content.get().size(), favorites.size() + 1);  // under the header
        // The title is checked too, so a pass that saved rebuilds by losing rows or the count
        // would fail.
        EXPECT_EQ(f.state->favoritesTitle.get(), "Favorites (" + std::to_string(count) + ")");
    }
    EXPECT_EQ(rebuilds[0], rebuilds[1]);
    EXPECT_LE(rebuilds[1], 4u);
}

TEST(LeftPanelViewModelTest, FavouritesUnderTheirHeaderOrTheEmptyMessage) {
    PanelFixture f;
    EXPECT_EQ(f.shapes(), (std::vector<std::string>{"header <left.panel.favorite.section.title>",
                                                    "empty <empty.favorites>"}));
    f.addFavorites(3);
    // A recent location must not appear in the panel: the expected rows are the header and the
    // three favourites.
    Server recent("FR", "France", ServerType::Country, "FR");
    f.store->addToRecents(recent);
    EXPECT_EQ(f.shapes(), (std::vector<std::string>{"header <left.panel.favorite.section.title>",
                                                    "AA", "BB", "CC"}));
    // A stored change rebuilds on its own, on the main queue.
    Server dd("DD", "DD", ServerType::Country, "DD");
    f.store->addFavorite(dd, catalogue::FavoriteVia::Location);
    f.queue->drain();
    // Four favourites and the header. shapes() is not used here because it calls updateContent
    // itself and would hide a missing automatic rebuild.
    EXPECT_EQ(f.panel->content.get().size(), 5u);
}

TEST(LeftPanelViewModelTest, RefusalCodesRaiseTheirAlerts) {
    struct Case {
        long code;
        std::string alert;
    };
    // An empty string means that no alert is raised, which also holds for a code without an entry,
    // such as 42. The location alerts carry the place: -1001 gives its code DE, -1002 its name
    // Germany.
    const std::vector<Case> cases = {
        {998, "noSubscription"},
        {701, "userExpired 0"},
        {533, "userDisabled"},
        {1111, "dedicatedProtocolNotSupported"},
        {999, ""},   // a changed password: dropped by the panel
        {5002, ""},  // a missing credential: dropped by the panel
        {-1001, "changeOfConnection DE Country Favorite Location"},
        {-1002, "sameLocation Germany Country Favorite Location"},
        {42, ""},
    };
    for (const auto& c : cases) {
        // A new fixture for each code keeps requests and alerts from adding up across cases.
        PanelFixture f;
        Server germany("DE", "Germany", ServerType::Country, "DE");
        f.store->addFavorite(germany, catalogue::FavoriteVia::Location);
        // Called to fill the panel: row 0 is the header, so Germany is at index 1 when it is
        // connected below.
        f.shapes();
        f.engine->refusal = c.code;
        f.panel->connect(std::get<ListItem>(f.panel->content.get()[1]));
        f.queue->drain();
        // The request is announced although the engine refuses it, also for codes that raise no
        // alert.
        EXPECT_EQ(f.requests(), 1u) << c.code;
        EXPECT_EQ(f.alerts->shown.empty() ? "" : f.alerts->shown.front(), c.alert) << c.code;
        // The recommended row's refusals follow the same table, location alerts aside.
        f.alerts->shown.clear();
        f.panel->connect(
            {place("x", "Fastest", ServerType::FastestServer), RowType::FastestServer});
        f.queue->drain();
        // These two alerts name the chosen place, so the favourite's expected text does not fit
        // the recommended row, and its result is left unchecked.
        const bool location = c.code == -1001 || c.code == -1002;
        if (!location) {
            EXPECT_EQ(f.alerts->shown.empty() ? "" : f.alerts->shown.front(), c.alert) << c.code;
        }
    }
}

TEST(LeftPanelViewModelTest, MissingExtensionShowsTheNoticeAndRecommendedUsesIpsec) {
    PanelFixture f;
    f.preferences->setSelectedProtocol(core::PreservedPreferences::VPNProtocol::WireGuard);
    f.panel->connect({place("DE", "Germany", ServerType::Country), RowType::Favorite});
    // Read without draining the queue, so the notice must come within the call itself. With it,
    // neither an announcement nor a dial may happen.
    EXPECT_EQ(f.notice->shown, 1);
    EXPECT_EQ(f.requests(), 0u);
    EXPECT_TRUE(f.engine->dials.empty());

    f.preferences->setSelectedProtocol(core::PreservedPreferences::VPNProtocol::IPSec);
    // A city: its id is no country code, and the record's code must be the country's.
    Server recommended("1234", "Kelmonlan", ServerType::City, "NL");
    // The pressed row has the id "x" and the name "Fastest", while the place to dial is this
    // stored one. The record must take id, code and name from here but keep the type
    // FastestServer.
    f.appPreferences->setRecommendedServer<Server>(recommended);
    f.panel->connect({place("x", "Fastest", ServerType::FastestServer), RowType::FastestServer});
    ASSERT_EQ(f.engine->dials.size(), 1u);
    ASSERT_EQ(f.engine->recommendedProperties.size(), 1u) << "the engine's recommended entry";
    EXPECT_EQ(f.engine->recommendedProperties[0].protocol->sdkName(), "IPSEC");
    const auto& dial = f.engine->dials[0];
    EXPECT_EQ(dial.via, core::ConnectVia::SmartConnect);
    EXPECT_EQ(dial.lastConnection.server.type, ServerType::FastestServer);
    EXPECT_EQ(dial.lastConnection.server.id, "1234");
    EXPECT_EQ(dial.lastConnection.server.code, "NL");
    EXPECT_EQ(dial.lastConnection.server.name, "Kelmonlan");
    // Points into the recorded posts, so it is used before the next connect adds another. The
    // pointer form of any_cast leaves it null if the object is not a Server, and the check after
    // the loop catches that.
    const Server* announced = nullptr;
    for (const auto& note : f.stores.posts) {
        if (note.name == catalogue::ConnectionRequest::kConnectionRequestedNotification)
            announced = std::any_cast<Server>(&note.object);
    }
    ASSERT_NE(announced, nullptr);
    EXPECT_EQ(announced->code, "NL") << "the request names the same location as the record";
    EXPECT_EQ(dial.lastConnection.selectedInterface, core::SelectedInterface::Recommended);
    EXPECT_TRUE(dial.refuseIfConnected);
    // A shortcut is only announced.
    f.panel->connect({place("s", "Shortcut", ServerType::Shortcut), RowType::Favorite});
    // The recommended row made the first announcement and the shortcut the second; the WireGuard
    // attempt made none. The dial count stays at 1.
    EXPECT_EQ(f.requests(), 2u);
    EXPECT_EQ(f.engine->dials.size(), 1u);
}

TEST(LeftPanelViewModelTest, InterfaceByRowKind) {
    using core::SelectedInterface;
    // Row kinds without an interface of their own, such as Country, City and NotSet, fall back to
    // Recent.
    const std::vector<std::pair<RowType, SelectedInterface>> cases = {
        {RowType::Recent, SelectedInterface::Recent},
        {RowType::Favorite, SelectedInterface::Favorite},
        {RowType::FastestServer, SelectedInterface::Recommended},
        {RowType::DedicatedIp, SelectedInterface::DedicatedIp},
        {RowType::Country, SelectedInterface::Recent},
        {RowType::City, SelectedInterface::Recent},
        {RowType::NotSet, SelectedInterface::Recent},
    };
    for (const auto& [type, interface] : cases) {
        EXPECT_EQ(LeftPanelViewModel::selectedInterface(type), interface) << static_cast<int>(type);
    }
}

TEST(SettingsLocationListTest, CountriesInStableCodePointOrderCitiesAndBack) {
    auto germany = place("DE", "Germany", ServerType::Country);
    // Germany alone is given cities. The twin used at the end has none and so shows what a country
    // without them gives.
    germany->servers = std::vector<ServerPtr>{place("2", "Munich"), place("1", "Berlin")};
    // The twins share a name and differ in id. Germany stands between them in the input, so a sort
    // that is not stable could swap them.
    auto first = place("X1", "Twin", ServerType::Country);
    auto second = place("X2", "Twin", ServerType::Country);
    const std::vector<ServerPtr> countries = {place("al", "\xC3\x85land", ServerType::Country),
                                              place("ex", "estonia", ServerType::Country),
                                              first,
                                              germany,
                                              second,
                                              place("AT", "Austria", ServerType::Country)};
    SettingsLocationList list;
    list.showCountries(countries, true);
    // With the second argument true, the countries passed in are not listed and the content has no
    // value.
    EXPECT_FALSE(list.content.get());
    list.showCountries(countries, false);
    // Comparison is by code point: capitals come before small letters, so "estonia" follows
    // "Twin", and the accented capital (U+00C5) comes after both.
    EXPECT_EQ(names(*list.content.get()),
              (std::vector<std::string>{"Austria", "Germany", "Twin", "Twin", "estonia",
                                        "\xC3\x85land"}));
    EXPECT_EQ(list.serverAt(2), first);
    EXPECT_EQ(list.serverAt(3), second);
    list.showCities(*germany);
    EXPECT_TRUE(list.showingCities.get());
    EXPECT_EQ(list.titleText.get(), "Germany");
    EXPECT_EQ(names(*list.content.get()), (std::vector<std::string>{"Berlin", "Munich"}));
    list.back();
    EXPECT_FALSE(list.showingCities.get());
    // The six countries come back without being passed in again, so the list must have kept them.
    EXPECT_EQ(list.content.get()->size(), 6u);
    list.showCities(*first);
    // No cities gives no value rather than an empty list, and asking for a row then returns null
    // instead of failing.
    EXPECT_FALSE(list.content.get());
    EXPECT_EQ(list.serverAt(0), nullptr);
}

TEST(SecondDesignRowsTest, SectionsMapTableRows) {
    struct Case {
        bool searching;
        std::size_t locations;
        int count;
        std::vector<SecondDesignRows::Position> positions;  // of rows 0, 1, 2 and -1
    };
    // A position is a section and a row in it. Without a search, table row 0 is section 0 and the
    // locations follow in section 1, so with three of them row 2 is {1, 1}. A search drops the
    // first row but keeps the section number, so row 2 becomes {1, 2}. With no locations one row
    // remains for the empty message. Rows outside the table give {0, 0}.
    const std::vector<Case> cases = {
        {false, 0, 2, {{0, 0}, {1, 0}, {0, 0}, {0, 0}}},
        {false, 3, 4, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}},
        {true, 0, 1, {{1, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {true, 3, 3, {{1, 0}, {1, 1}, {1, 2}, {0, 0}}},
    };
    for (const auto& c : cases) {
        const SecondDesignRows rows(c.searching, c.locations);
        EXPECT_EQ(rows.rowCount(), c.count);
        const int probes[] = {0, 1, 2, -1};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(rows.position(probes[i]), c.positions[static_cast<std::size_t>(i)])
                << c.searching << c.locations << " row " << probes[i];
        }
        // Probes the first row of section 1, which is a location when there is one and the empty
        // message otherwise. The next check takes the row just before it.
        EXPECT_EQ(rows.isLocation(c.searching ? 0 : 1), c.locations > 0);
        EXPECT_FALSE(rows.isLocation(c.searching ? -1 : 0));
    }
    const std::vector<ServerPtr> content = {place("IT", "W\xC5\x82ochy", ServerType::Country, "IT"),
                                            place("DE", "Germany", ServerType::Country, "DE")};
    // Case and the stroke of the l are both folded, so plain "wlochy" finds the name; the next
    // search shows that the accented spelling works too.
    EXPECT_EQ(names(SecondDesignRows::nameMatches(content, "wlochy")),
              std::vector<std::string>{"W\xC5\x82ochy"});
    EXPECT_EQ(names(SecondDesignRows::nameMatches(content, "W\xC5\x82o")),
              std::vector<std::string>{"W\xC5\x82ochy"});
    // Names only: the code "DE" does not match.
    EXPECT_TRUE(SecondDesignRows::nameMatches(content, "de").empty());
    using Order = catalogue::ServerSortOrder;
    // The numbers belong to this design: 1 is popularity here, while the city list above sorts by
    // ping for 1.
    EXPECT_EQ(SecondDesignRows::sortOrder(0), Order::alphabetical);
    EXPECT_EQ(SecondDesignRows::sortOrder(1), Order::popularity);
    EXPECT_EQ(SecondDesignRows::sortOrder(5), Order::ping);
}

TEST(SecondDesignStateTest, OwnListSearchedByNameSortedAndFilteredByItsSheets) {
    ListFixture f;
    const auto state = SecondDesignState::create(
        {f.model, f.fetcher, f.appManager, f.tracker, [](const std::string& key) { return key; }});
    // Reads the rows anew at each call, so it can be used after every change of the state.
    const auto titles = [&state] {
        std::vector<std::string> out;
        for (const auto& row : state->rows.get()) out.push_back(row.title);
        return out;
    };
    const std::string fastest = SecondDesignState::kFastestServerKey;
    // Nothing has been fetched yet, so the fastest entry is followed by the empty message. Neither
    // can be selected, even though the callback agrees.
    EXPECT_EQ(titles(), (std::vector<std::string>{fastest, "empty.locations"}));
    EXPECT_FALSE(state->shouldSelectRow(0, [] { return true; }));
    EXPECT_FALSE(state->shouldSelectRow(1, [] { return true; }));

    // Every appearance refetches and orders by popularity, whatever was chosen before.
    f.appManager->isAlphabaticalSortingEnabled = true;
    state->appear();
    f.queue->drain();
    const std::vector<std::string> byRank = {fastest, "W\xC5\x82ochy", "Germany", "France"};
    EXPECT_EQ(titles(), byRank);
    // The orders exclude each other: choosing popularity must also clear the alphabetical flag set
    // above.
    EXPECT_TRUE(f.appManager->isPopularitySortingEnabled);
    EXPECT_FALSE(f.appManager->isAlphabaticalSortingEnabled);
    EXPECT_TRUE(state->rows.get()[1].hasArrow);
    EXPECT_FALSE(state->rows.get()[1].showsStar);

    // Names only, folded as the catalogue folds them; the code "DE" finds nothing.
    state->searchTextChanged("wlo");
    EXPECT_TRUE(state->searching.get());
    // The fastest entry is gone while searching, so a match starts at row 0.
    EXPECT_EQ(titles(), std::vector<std::string>{"W\xC5\x82ochy"});
    state->searchTextChanged("de");
    EXPECT_EQ(titles(), std::vector<std::string>{"empty.locations"});
    // Cleaned to an empty text, which ends the search and brings back the full list in its former
    // order.
    state->searchTextChanged("@@");
    EXPECT_EQ(state->fieldText.get(), "");
    EXPECT_FALSE(state->searching.get());
    EXPECT_TRUE(f.model->searching.get());  // until the next edit
    EXPECT_EQ(titles(), byRank);

    state->didSelectSort(0);
    EXPECT_EQ(titles(), (std::vector<std::string>{fastest, "France", "Germany", "W\xC5\x82ochy"}));
    // The ping flag must replace the alphabetical one set by the previous choice; the other two
    // are checked together.
    state->didSelectSort(5);
    EXPECT_TRUE(f.appManager->isPingSortingEnabled);
    EXPECT_FALSE(f.appManager->isAlphabaticalSortingEnabled ||
                 f.appManager->isPopularitySortingEnabled);

    state->didChangeP2PFilter(true);
    EXPECT_TRUE(state->p2pFilterOn());
    // The filter leaves one location but not the fastest entry out of account: that row stays on
    // top.
    EXPECT_EQ(titles(), (std::vector<std::string>{fastest, "Germany"}));
    EXPECT_EQ(f.tracker->events.back().second["selected_filters_list"], "p2p");
    state->didChangeP2PFilter(false);
    // Counts locations without the fastest entry, so switching the filter off gives 3 and not 4.
    EXPECT_EQ(state->locations().size(), 3u);

    // A location row is selected whether or not it connects; none while a connection is set up.
    f.inventory->connectionStatus = 2;
    // Returns true although nothing is dialled: the result speaks of the row's highlight, not of a
    // connection.
    EXPECT_TRUE(state->shouldSelectRow(1, [] { return true; }));
    EXPECT_TRUE(f.engine->dials.empty());
    f.inventory->connectionStatus = 3;
    // The status now allows a connection, but the callback declines, so again the row is selected
    // and no dial follows.
    EXPECT_TRUE(state->shouldSelectRow(1, [] { return false; }));
    EXPECT_TRUE(f.engine->dials.empty());
    state->searchTextChanged("germ");
    // During the search Germany is row 0, the index that held the fastest entry and was refused
    // before. Status and callback both agree now, so this is the first dial.
    EXPECT_TRUE(state->shouldSelectRow(0, [] { return true; }));
    f.queue->drain();
    ASSERT_EQ(f.engine->dials.size(), 1u);
    EXPECT_EQ(f.engine->dials[0].lastConnection.server.id, "DE");
    // Recorded as chosen from the list, also during a search.
    EXPECT_EQ(f.engine->dials[0].lastConnection.selectedInterface, core::SelectedInterface::List);
    EXPECT_EQ(state->locationAt(0)->id, "DE");
    // One match is left, so index 1 is past the end and gives null.
    EXPECT_EQ(state->locationAt(1), nullptr);
}

TEST(ProtocolNoticeTextTest, NamesTheSelectedProtocolIpsecByDefault) {
    using Protocol = core::PreservedPreferences::VPNProtocol;
    ListFixture f;
    // Returns a pattern for the details key and the key itself for others, so the message shows
    // the inserted name while title and button show which keys were looked up.
    const auto lookup = [](const std::string& key) {
        return key == ProtocolNoticeText::kDetailsKey ? std::string("%@ is in beta") : key;
    };
    // No protocol has been stored at this point, so this is the default. It must run before the
    // loop, which stores one.
    EXPECT_EQ(ProtocolNoticeText::make(*f.preferences, lookup).message, "IPSec is in beta");
    const std::vector<std::pair<Protocol, std::string>> cases = {{Protocol::IKEv2, "IKEv2"},
                                                                 {Protocol::TCP, "TCP"},
                                                                 {Protocol::UDP, "UDP"},
                                                                 {Protocol::WireGuard, "WireGuard"},
                                                                 {Protocol::IPSec, "IPSec"}};
    // The same preferences are changed in each round, so a new text must follow the latest choice.
    // The names are those shown to the user: "IPSec" here, while the engine's name for it is
    // "IPSEC".
    for (const auto& [protocol, name] : cases) {
        f.preferences->setSelectedProtocol(protocol);
        const auto text = ProtocolNoticeText::make(*f.preferences, lookup);
        EXPECT_EQ(text.message, name + " is in beta");
        EXPECT_EQ(text.title, ProtocolNoticeText::kTitleKey);
        EXPECT_EQ(text.button, "ok");
    }
}

}  // namespace
}  // namespace qox::locations
