/*
 * Drives the location screens through synthetic mouse and key events, then checks what they show
 * and what they cause: rows, labels, recorded dials and posted notifications. Each test builds a
 * fixture holding a small stock of countries and shared service objects, passes those services to
 * a screen, and keeps changing the same objects while the screen is open. Work runs through a
 * queue and the Qt event loop, so settle() has to run after a screen is shown or a notification is
 * posted before the outcome can be relied on. Clicks on rows are aimed at rectangles computed from
 * the list's current layout. Several tests repeat in English and Polish, so they take expected
 * texts from the localizer and save screenshots under a name per language.
 */
#include "engine/engine_records.h"
#include "locations_test_support.h"
#include "ui/kit/app_main_tab.h"
#include "ui/kit/row_list_view.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/theme.h"
#include "ui/locations/city_list_screen.h"
#include "ui/locations/country_list_screen.h"
#include "ui/locations/explore_controller.h"
#include "ui/locations/explore_tabs.h"
#include "ui/locations/left_panel_view.h"
#include "ui/locations/second_design_screen.h"
#include "ui/locations/settings_location_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace qox::locations {
namespace {

using catalogue::Server;
using catalogue::ServerType;

// The two escaped bytes are the UTF-8 form of "ł". A hex escape takes in as many hex digits as
// follow it, and it ends here only because "o" is not one; a name going on with a letter from a to
// f would need the literal split.
const QString kWlochy = QString::fromUtf8("W\xC5\x82ochy");

// Types `text` key by key, letters outside ASCII included, as a keyboard layout delivers them.
void type(QWidget* field, const QString& text) {
    // Walks UTF-16 units, so a character outside the basic plane would arrive as two separate
    // events.
    for (const QChar letter : text) {
        // The letter travels in the event's text, which is what a line edit inserts; the key code
        // can therefore stay unknown for letters that have no Qt::Key of their own.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
        // sendEvent delivers synchronously and does not take ownership, so the event can live on
        // the stack and the field has handled one letter before the next is built.
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(field, &release);
    }
}

// Whether the field shows a button at its trailing end (the clear button).
bool clearButtonShown(QLineEdit* field) {
    // The clear button of a line edit is an internal child that has no public accessor, so it is
    // looked up by type.
    for (auto* button : field->findChildren<QToolButton*>()) {
        // isVisibleTo(field) ignores hidden ancestors, so the answer also holds for a field on a
        // page that is not in front. The position rules out buttons at the leading end: in a field
        // 200 wide, a button counts from x = 101 on.
        if (button->isVisibleTo(field) && button->x() > field->width() / 2) return true;
    }
    return false;
}

// Keeps the parent of each call, so a test can check both how often the notice came up and over
// which widget. The pointers are for comparison only and own nothing.
struct RecordingNotice : WireGuardNotice {
    void present(QWidget* parent) override { parents.push_back(parent); }
    std::vector<QWidget*> parents;
};

// The base class supplies the stores, queue, engine and inventory used here, and it is constructed
// first, so the member initialisers below may already read `stores`.
struct BrowserFixture : test::ListFixture {
    explicit BrowserFixture(const std::string& language = "en") {
        // The gate consults this user, and an account that is not active is refused; without this
        // line the clicks that expect a dial would record none.
        user->setStatus(core::User::Status::Active);
        localizer->setLanguage(language);
        // The parameter hides the member of the same name, hence `this->`; grab() reads the member
        // later.
        this->language = language;
        // Germany lists three cities, Włochy one with letters beyond ASCII.
        sdk::City berlin{}, hamburg{}, munich{}, milan{};
        // The numeric ids come back as strings in the dialled server: Hamburg's 12 is expected as
        // "12".
        berlin.id = 11;
        berlin.name = "Berlin";
        berlin.countryCode = "DE";
        hamburg.id = 12;
        hamburg.name = "Hamburg";
        hamburg.countryCode = "DE";
        munich.id = 13;
        munich.name = "M\xC3\xBCnchen";
        munich.countryCode = "DE";
        milan.id = 21;
        milan.name = "Mediolan";
        milan.countryCode = "IT";
        // The delivery order, Germany, Włochy, France, is neither the alphabetical nor the
        // popularity order the tests expect, so a screen that merely passed the list through would
        // fail.
        inventory->list = std::vector{test::sdkCountry("DE", "Germany", {berlin, hamburg, munich}),
                                      test::sdkCountry("IT", "W\xC5\x82ochy", {milan}),
                                      test::sdkCountry("FR", "France")};
    }
    // The registry is shared by the whole process, so scenes left in it would reach the next
    // fixture, including the next language of the same test. Tests declare their screens after the
    // fixture, so those are destroyed before this runs.
    ~BrowserFixture() { kit::SceneRegistry::shared().clear(); }

    // The bundle refers to the fixture's own objects, which is why a test can change preferences,
    // inventory or user after the screen is built. It also holds the address of `stores.center`,
    // so the fixture must outlive every screen made from it.
    LocationServices services() {
        LocationServices out;
        // Filled by position: the order must match the fields' declaration, and the first one is
        // left null.
        out.countries = {nullptr,    engine, fetcher,        preferences, tracker,
                         appManager, alerts, &stores.center, clock};
        out.gate = gate;
        out.localizer = localizer;
        out.wireGuardNotice = notice;
        out.appPreferences = appPreferences;
        return out;
    }
    // Drained work can post Qt events, and their handlers can queue more work, so one pass may not
    // be enough. Three rounds carry a chain such as fetch, update, repaint; a longer chain would
    // need more rounds.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            queue->drain();
            QApplication::processEvents();
        }
    }
    void grab(QWidget* widget, const QString& name) {
        // mkpath also succeeds when the directory exists, so each grab can call it without a
        // check.
        QDir().mkpath(QStringLiteral(QOX_GRABS_DIR));
        // Both placeholders are filled in one call, giving for example "cities_pl.png"; the
        // language suffix keeps the second pass from overwriting the first.
        const QString path =
            QStringLiteral(QOX_GRABS_DIR "/%1_%2.png").arg(name, QString::fromStdString(language));
        EXPECT_TRUE(widget->grab().toImage().save(path)) << path.toStdString();
    }
    // Reads the model rather than the painted view, so section headings, message rows and rows
    // hidden in the view are included, in model order.
    static QStringList titles(kit::RowListView* list) {
        QStringList out;
        // As read: the direction isolates around outside text have their own tests in the kit.
        for (const auto& row : list->rows()->rows())
            out << QString::fromStdString(row.title).remove(QChar(0x2068)).remove(QChar(0x2069));
        return out;
    }
    // The rectangle is in viewport coordinates, so clicks must go to list->viewport() and not to
    // the list itself. It reflects the layout at the time of the call and has to be asked for
    // again after rows change.
    static QRect rowRect(kit::RowListView* list, int row) {
        return list->visualRect(list->model()->index(row, 0));
    }

    std::string language;
    // Declared before the gate because members are initialised in declaration order and the gate
    // takes this pointer. Both then share one user, so a later setStatus() changes the gate's
    // answer.
    std::shared_ptr<core::User> user = stores.user();
    std::shared_ptr<core::Localizer> localizer =
        std::make_shared<core::Localizer>(std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
    std::shared_ptr<kit::ConnectGate> gate =
        std::make_shared<kit::ConnectGate>(user, kit::ConnectGate::AlertFactory{}, &stores.center);
    std::shared_ptr<RecordingNotice> notice = std::make_shared<RecordingNotice>();
};

// One long walk in which each step starts from the state the last one left: the search text, the
// single dial and the sort order carry over, so steps can't be reordered freely.
TEST(ExploreTabsTest, ArrowOpensTheCitiesWhichSearchConnectAndGoBack) {
    // A new fixture per language resets the recorders, so counts such as one dial hold in both
    // passes.
    for (const std::string language : {"en", "pl"}) {
        BrowserFixture f(language);
        // Set before the screen is built, so the first load already comes out as France, Germany,
        // Włochy.
        f.appManager->isAlphabaticalSortingEnabled = true;
        ExploreTabViewController tabs(f.services());
        tabs.resize(460, 560);
        tabs.show();
        f.settle();
        auto* countries = tabs.countries()->list();
        // A failed ASSERT returns from the whole test function, so the second language is not run
        // either; it is used where later lines index into the rows.
        ASSERT_EQ(BrowserFixture::titles(countries), (QStringList{"France", "Germany", kWlochy}));
        f.grab(&tabs, "explore_countries");
        // Row 1 is Germany in the alphabetical order. The arrow opens its cities, while a click on
        // the body of a row asks for a connection.
        QTest::mouseClick(
            countries->viewport(), Qt::LeftButton, {},
            kit::RowDelegate::arrowRect(BrowserFixture::rowRect(countries, 1)).center());
        f.settle();
        ASSERT_EQ(tabs.currentIndex(), ExploreTabViewController::Cities);
        auto* cities = tabs.cities();
        const QString title =
            QString::fromStdString(f.localizer->string("cities")) + QStringLiteral(" / Germany");
        EXPECT_EQ(cities->titleLabel()->text(), title);
        EXPECT_EQ(
            BrowserFixture::titles(cities->list()),
            (QStringList{"Berlin, DE", "Hamburg, DE", QString::fromUtf8("M\xC3\xBCnchen, DE")}));
        f.grab(&tabs, "cities");

        // Typed through the real field: the letters beyond ASCII stay and still match.
        type(cities->searchField(), QString::fromUtf8("m\xC3\xBC"));
        EXPECT_EQ(BrowserFixture::titles(cities->list()),
                  QStringList{QString::fromUtf8("M\xC3\xBCnchen, DE")});
        // Added to the text already there, the field now holds "müzz", which matches no city.
        QTest::keyClicks(cities->searchField(), QStringLiteral("zz"));
        EXPECT_TRUE(cities->noMatchLabel()->isVisibleTo(cities));
        f.grab(&tabs, "cities_no_match");
        cities->searchField()->clear();
        // Lower-case "ham" finds "Hamburg", so matching ignores case. Row 0 is now Hamburg rather
        // than Berlin, which the click below relies on.
        QTest::keyClicks(cities->searchField(), QStringLiteral("ham"));
        ASSERT_EQ(BrowserFixture::titles(cities->list()), QStringList{"Hamburg, DE"});
        QTest::mouseClick(cities->list()->viewport(), Qt::LeftButton, {},
                          BrowserFixture::rowRect(cities->list(), 0).center());
        ASSERT_EQ(f.engine->dials.size(), 1u);
        EXPECT_EQ(f.engine->dials[0].lastConnection.server.id, "12");
        EXPECT_EQ(f.engine->dials[0].lastConnection.selectedInterface,
                  core::SelectedInterface::Search);
        // This list drops its selection once the row has been acted on, unlike the second design,
        // where the country stays selected.
        EXPECT_TRUE(cities->list()->selectionModel()->selectedIndexes().isEmpty());

        // The star of a city marks it as a favourite.
        QTest::mouseClick(
            cities->list()->viewport(), Qt::LeftButton, {},
            kit::RowDelegate::starRect(BrowserFixture::rowRect(cities->list(), 0)).center());
        // The store changes on the click, but the row is checked only after the queued updates
        // have had their turn.
        f.settle();
        EXPECT_EQ(f.store->favorites().size(), 1u);
        EXPECT_TRUE(cities->list()->rows()->rows()[0].starred);

        // The order in use stands out from the other one.
        const auto textOf = [cities](int tag) {
            // Reads the palette on each call, so the same lambda serves before and after the order
            // changes.
            return cities->sortButton(tag)->palette().color(QPalette::ButtonText);
        };
        const QColor chosen = kit::Theme::named("ThemeColor");
        EXPECT_EQ(textOf(0), chosen);
        EXPECT_NE(textOf(1), chosen);
        QTest::mouseClick(cities->sortButton(1), Qt::LeftButton);
        EXPECT_EQ(cities->state().model().sortDescriptors.get(),
                  catalogue::ServerSort::cityPingSet());
        EXPECT_EQ(textOf(1), chosen);
        EXPECT_NE(textOf(0), chosen);
        f.grab(&tabs, "cities_by_ping");
        QTest::mouseClick(cities->backButton(), Qt::LeftButton);
        EXPECT_EQ(tabs.currentIndex(), ExploreTabViewController::Countries);
        // Page 1 again shows the same country.
        tabs.selectPage(ExploreTabViewController::Cities);
        f.settle();
        EXPECT_EQ(cities->titleLabel()->text(), title);
        EXPECT_EQ(cities->list()->rows()->rows().size(), 3u);
        // Escape leaves the page as well: the first one empties a search, the next goes back.
        QTest::keyClicks(cities->searchField(), QStringLiteral("ber"));
        QTest::keyClick(cities->searchField(), Qt::Key_Escape);
        EXPECT_EQ(tabs.currentIndex(), ExploreTabViewController::Cities);
        EXPECT_EQ(cities->list()->rows()->rows().size(), 3u);
        QTest::keyClick(cities->searchField(), Qt::Key_Escape);
        EXPECT_EQ(tabs.currentIndex(), ExploreTabViewController::Countries);
    }
}

// Typed key by key into each list's search field, the field shows exactly what is searched:
// junk dropped at once, also where the cleaned text equals the one before, and no more than 50
// characters, the caret where the typing goes on.
TEST(SearchFieldTest, EveryListFieldShowsWhatIsSearchedKeyByKey) {
    const QString fifty(50, QLatin1Char('a'));
    struct Case {
        QString typed;
        QString shown;
    };
    // Two of the rules meet in the sixth case: after fifty letters "!" is dropped as junk and "b"
    // is dropped for length, so the text stays as it was. The last case shows that "ł" is kept
    // while "?" is not.
    const std::vector<Case> cases = {
        {QStringLiteral("ger!"), QStringLiteral("ger")},
        {QStringLiteral("#"), QString()},
        {QStringLiteral("@@"), QString()},
        {QStringLiteral("g#e@r"), QStringLiteral("ger")},
        {QString(61, QLatin1Char('a')), fifty},
        {fifty + QStringLiteral("!b"), fifty},
        {QString::fromUtf8("W\xC5\x82ochy?"), kWlochy},
    };
    BrowserFixture f;
    ExploreTabViewController tabs(f.services());
    tabs.resize(460, 560);
    tabs.show();
    f.settle();
    // Made without a parent, so no Qt object deletes it and the unique_ptr has to.
    std::unique_ptr<CountriesViewController1> second(
        CountriesViewController1::make(f.services(), nullptr));
    second->show();
    f.settle();
    // The cities page is not brought to the front here. Events are sent straight to the field, so
    // it needs neither focus nor visibility to take the typing.
    const std::vector<std::pair<const char*, QLineEdit*>> fields = {
        {"countries", tabs.countries()->searchField()},
        {"cities", tabs.cities()->searchField()},
        {"second design", second->searchField()}};
    for (const auto& [name, field] : fields) {
        for (const auto& c : cases) {
            // The fields are reused from case to case, so each starts from an empty text with the
            // caret at 0.
            field->clear();
            type(field, c.typed);
            EXPECT_EQ(field->text(), c.shown) << name << ": " << c.typed.toStdString();
            EXPECT_EQ(field->cursorPosition(), c.shown.size()) << name;
            // A refused character that leaves the field empty leaves no clear button either.
            EXPECT_EQ(clearButtonShown(field), !c.shown.isEmpty())
                << name << ": " << c.typed.toStdString();
        }
        // Junk typed inside the text leaves the caret where it was.
        field->clear();
        type(field, QStringLiteral("gr"));
        // The caret now stands between "g" and "r". Typing "e" gives "ger" with the caret at 2,
        // and the dropped "!" must leave it there; putting the cleaned text back without restoring
        // the caret would move it to 3.
        field->setCursorPosition(1);
        type(field, QStringLiteral("e!"));
        EXPECT_EQ(field->text(), QStringLiteral("ger")) << name;
        EXPECT_EQ(field->cursorPosition(), 2) << name;
    }
}

TEST(ExploreTabsTest, AnEmptyServerListSaysSo) {
    for (const std::string language : {"en", "pl"}) {
        BrowserFixture f(language);
        // A list that loads and holds no country, which is a different case from a fetch that
        // fails through `error`.
        f.inventory->list = std::vector<sdk::Country>{};
        ExploreTabViewController tabs(f.services());
        tabs.resize(460, 560);
        tabs.show();
        f.settle();
        EXPECT_TRUE(BrowserFixture::titles(tabs.countries()->list()).isEmpty());
        // Found by object name, so renaming the label makes this null; the check that follows
        // stops before it is used.
        auto* label = tabs.countries()->findChild<QLabel*>(QStringLiteral("emptyLabel"));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text().toStdString(), f.localizer->string("locations.empty"));
        f.grab(&tabs, "explore_empty_list");
    }
}

// Only a new measuring time ends a refresh: one whose server list does not load measures
// nothing and stays busy, but its button stays live, so a later refresh can measure.
TEST(ExploreTabsTest, ARefreshStaysBusyUntilANewMeasuringTime) {
    BrowserFixture f;
    // The ping area is shown only while this setting is on, so it is set before the screen reads
    // it.
    f.preferences->setEnablePing(true);
    // The stock stays in place, but the fetch now ends in this error, including the first one made
    // when the screen opens.
    f.inventory->error = Error{"Inventory", -1009, "offline"};
    ExploreTabViewController tabs(f.services());
    tabs.resize(460, 560);
    tabs.show();
    f.settle();
    auto* ping = tabs.pingArea();
    ASSERT_TRUE(ping->showRefreshPingView());
    // Taken after the opening fetch has settled, so any growth comes from the button.
    const auto requests = f.inventory->countryRequests;
    QTest::mouseClick(ping->refreshButton(), Qt::LeftButton);
    f.settle();
    EXPECT_GT(f.inventory->countryRequests, requests) << "the refresh asked for the list";
    EXPECT_TRUE(ping->refreshing()) << "the fetch ended without a new time";
    EXPECT_TRUE(ping->refreshButton()->isEnabled());
    EXPECT_EQ(ping->lastPing(), "N/A");

    // Once the list loads, a refresh measures and shows the new time, which ends the busy state.
    f.inventory->error.reset();
    // This click arrives while the earlier refresh is still marked busy, which works because the
    // button was left enabled.
    QTest::mouseClick(ping->refreshButton(), Qt::LeftButton);
    f.settle();
    EXPECT_FALSE(ping->refreshing());
    EXPECT_NE(ping->lastPing(), "N/A");
}

TEST(ExploreTabsTest, MissingExtensionShowsTheNoticeOnTheListAndDialsNothing) {
    BrowserFixture f;
    ExploreTabViewController tabs(f.services());
    tabs.resize(460, 560);
    tabs.show();
    f.settle();
    // Switched after the screen is built, so the protocol in force at the time of the click
    // decides.
    f.preferences->setSelectedProtocol(core::PreservedPreferences::VPNProtocol::WireGuard);
    auto* countries = tabs.countries()->list();
    QTest::mouseClick(countries->viewport(), Qt::LeftButton, {},
                      BrowserFixture::rowRect(countries, 0).center());
    // Comparing the whole vector checks two things: the notice came up exactly once, and over the
    // countries page rather than the tab widget.
    EXPECT_EQ(f.notice->parents, std::vector<QWidget*>{tabs.countries()});
    // Opens the page directly, without an arrow click. This Server is built without any cities,
    // and the page lists none.
    tabs.showCities(*std::make_shared<Server>("DE", "Germany", ServerType::Country, "DE"));
    EXPECT_EQ(tabs.cities()->list()->rows()->rows().size(), 0u);
    EXPECT_TRUE(f.engine->dials.empty());
}

TEST(SecondDesignTest, FastestRowOverTheCountriesSortSheetAndBack) {
    for (const std::string language : {"en", "pl"}) {
        BrowserFixture f(language);
        std::unique_ptr<CountriesViewController1> screen(
            CountriesViewController1::make(f.services(), nullptr));
        screen->resize(460, 560);
        screen->show();
        f.settle();
        auto* list = screen->list();
        const QString fastest =
            QString::fromStdString(f.localizer->string(SecondDesignState::kFastestServerKey));
        // The screen opens in popularity order. The fastest-server row stands above the countries
        // and keeps its place through the sorting and filtering below.
        ASSERT_EQ(BrowserFixture::titles(list),
                  (QStringList{fastest, kWlochy, "Germany", "France"}));
        f.grab(screen.get(), "second_design");

        // The fastest-server row does nothing; a country row connects and stays selected.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          BrowserFixture::rowRect(list, 0).center());
        EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
        // Row 0 is the fastest server, so the countries start at row 1 and row 2 is Germany.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          BrowserFixture::rowRect(list, 2).center());
        f.settle();
        ASSERT_EQ(f.engine->dials.size(), 1u);
        EXPECT_EQ(f.engine->dials[0].lastConnection.server.id, "DE");
        EXPECT_EQ(list->selectionModel()->selectedIndexes().size(), 1);

        type(screen->searchField(), QStringLiteral("zz"));
        // The message replaces every row, the fastest server included.
        EXPECT_EQ(BrowserFixture::titles(list),
                  QStringList{QString::fromStdString(f.localizer->string("empty.locations"))});
        f.grab(screen.get(), "second_design_no_match");
        screen->searchField()->clear();
        // "@" is dropped by the field, so the search stays empty and all four rows return: the
        // fastest server and three countries.
        type(screen->searchField(), QStringLiteral("@"));
        ASSERT_EQ(BrowserFixture::titles(list).size(), 4);

        // The sort sheet shows the order in use; a choice reorders and closes it.
        QTest::mouseClick(screen->sortButton(), Qt::LeftButton);
        f.settle();
        // The sheet is fetched again after each opening, and the checks test it for null first,
        // since a closed sheet may be gone.
        auto* sort = screen->sortSheet();
        ASSERT_TRUE(sort && sort->isVisible());
        EXPECT_TRUE(sort->popularityButton()->isChecked());
        EXPECT_FALSE(sort->alphabeticalButton()->isChecked() || sort->pingButton()->isChecked());
        f.grab(sort, "second_design_sort");
        QTest::mouseClick(sort->alphabeticalButton(), Qt::LeftButton);
        f.settle();
        EXPECT_FALSE(screen->sortSheet() && screen->sortSheet()->isVisible());
        EXPECT_EQ(BrowserFixture::titles(list),
                  (QStringList{fastest, "France", "Germany", kWlochy}));
        // Any release elsewhere closes it too, once the release has landed.
        QTest::mouseClick(screen->sortButton(), Qt::LeftButton);
        f.settle();
        ASSERT_TRUE(screen->sortSheet() && screen->sortSheet()->isVisible());
        EXPECT_TRUE(screen->sortSheet()->alphabeticalButton()->isChecked());
        QTest::mouseClick(screen->sortSheet(), Qt::LeftButton, {}, QPoint(4, 4));
        // Checked before settle() on purpose: the watch for clicks ends with the release, while
        // the sheet itself still exists and closes only when the event loop runs.
        EXPECT_FALSE(screen->sortSheet()->monitoring());
        f.settle();
        EXPECT_FALSE(screen->sortSheet() && screen->sortSheet()->isVisible());

        QTest::mouseClick(screen->p2pButton(), Qt::LeftButton);
        f.settle();
        ASSERT_TRUE(screen->filterSheet());
        screen->filterSheet()->p2pBox()->setChecked(true);
        // Called directly in place of a click on the sheet; the rows are compared only after this
        // has been carried through.
        screen->filterSheet()->proceed();
        f.settle();
        EXPECT_EQ(BrowserFixture::titles(list), (QStringList{fastest, "Germany"}));

        // The counter adds up over the fixture's life, so the test compares against the value just
        // before the click.
        const auto backs = f.count(kit::AppMainViewController::kAppShowController);
        QTest::mouseClick(screen->backButton(), Qt::LeftButton);
        EXPECT_EQ(f.count(kit::AppMainViewController::kAppShowController), backs + 1);
    }
}

// Runs the ping area alone, with no list behind it. Nothing answers the refresh request, so the
// test plays the part of the measurement itself.
TEST(ExploreControllerTest, PingAreaFollowsTheSettingAndTheMeasuringTime) {
    for (const std::string language : {"en", "pl"}) {
        BrowserFixture f(language);
        f.preferences->setEnablePing(true);
        // The lambda captures the language by copy, so the model can go on calling it without
        // depending on the loop variable.
        auto model = std::make_shared<ExploreModel>(
            f.preferences, [language] { return std::optional<std::string>(language); });
        ExploreController ping(model, f.stores.center, LocationTexts(f.localizer));
        ping.resize(420, 40);
        ping.show();
        f.settle();
        EXPECT_TRUE(ping.showRefreshPingView());
        EXPECT_EQ(ping.lastPing(), "N/A");
        f.grab(&ping, "ping_area");

        const auto refreshes = f.count(catalogue::CountriesModel::kRefreshPingValuesNotification);
        QTest::mouseClick(ping.refreshButton(), Qt::LeftButton);
        EXPECT_TRUE(ping.refreshing());
        EXPECT_EQ(f.count(catalogue::CountriesModel::kRefreshPingValuesNotification),
                  refreshes + 1);
        // The notification carries no value, so the time must be stored before it is posted; the
        // other way round the area could read the old one.
        f.preferences->setPingedAt(std::chrono::system_clock::now());
        f.stores.center.post(catalogue::CountriesModel::kPingedAtChangedNotification);
        f.settle();
        EXPECT_FALSE(ping.refreshing());
        EXPECT_NE(ping.lastPing(), "N/A");
        // The text depends on the current time, so it is compared with the model's wording rather
        // than with a fixed string.
        EXPECT_EQ(ping.lastPing().toStdString(), model->lastPingText());

        // The payload is a string where a bool is expected; such a message must change nothing, so
        // the area stays visible.
        f.stores.center.post(catalogue::LocationListModel::kEnablePingChangedNotification,
                             std::any(std::string("yes")));
        f.settle();
        EXPECT_TRUE(ping.showRefreshPingView());
        // The stored preference is still true at this point, so the hiding follows from the
        // payload alone.
        f.stores.center.post(catalogue::LocationListModel::kEnablePingChangedNotification,
                             std::any(false));
        f.settle();
        EXPECT_FALSE(ping.showRefreshPingView());
        EXPECT_FALSE(ping.refreshButton()->isVisibleTo(&ping));
    }
}

TEST(LeftPanelTest, EmptyPanelHasTwoInertRowsFavouritesConnect) {
    for (const std::string language : {"en", "pl"}) {
        BrowserFixture f(language);
        LeftPanelViewController panel(f.services());
        panel.resize(226, 240);
        panel.show();
        f.settle();
        auto* list = panel.list();
        ASSERT_EQ(list->rows()->rows().size(), 2u);
        EXPECT_EQ(list->rows()->rows()[0].kind, kit::ListRow::Kind::Section);
        EXPECT_EQ(list->rows()->rows()[1].title, f.localizer->string("empty.favorites"));
        f.grab(&panel, "left_panel_empty");
        // The two rows are the section heading and the "no favourites" message; neither may raise
        // a connection request.
        for (int row : {0, 1}) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              BrowserFixture::rowRect(list, row).center());
        }
        EXPECT_EQ(f.count(catalogue::ConnectionRequest::kConnectionRequestedNotification), 0u);

        Server germany("DE", "Germany", ServerType::Country, "DE");
        Server berlin("11", "Berlin", ServerType::City, "DE");
        f.store->addFavorite(germany, catalogue::FavoriteVia::Location);
        f.store->addFavorite(berlin, catalogue::FavoriteVia::Location);
        f.settle();
        // A city carries its country code in the title and a country does not. Row 0 remains the
        // heading, so the first favourite is row 1.
        EXPECT_EQ(BrowserFixture::titles(list),
                  (QStringList{QString::fromStdString(
                                   f.localizer->string("left.panel.favorite.section.title")),
                               "Germany", "Berlin, DE"}));
        f.grab(&panel, "left_panel_favorites");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          BrowserFixture::rowRect(list, 1).center());
        f.settle();
        ASSERT_EQ(f.engine->dials.size(), 1u);
        EXPECT_EQ(f.engine->dials[0].lastConnection.server.id, "DE");
        // The source of the request is recorded with the dial, which tells a favourite apart from
        // the same place picked through a search.
        EXPECT_EQ(f.engine->dials[0].lastConnection.selectedInterface,
                  core::SelectedInterface::Favorite);
        EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());

        // The star of a favourite removes it.
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {},
            kit::RowDelegate::starRect(BrowserFixture::rowRect(list, 2), false).center());
        f.settle();
        // The heading and Germany are left, so row 1 is still a country that could be dialled in
        // the next step.
        EXPECT_EQ(BrowserFixture::titles(list).size(), 2);

        // An expired account: the gate refuses, nothing is requested.
        f.user->setStatus(core::User::Status::Expired);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          BrowserFixture::rowRect(list, 1).center());
        EXPECT_EQ(f.engine->dials.size(), 1u);
    }
}

// Copies the id out during the call, so the record does not depend on how long the server
// reference stays valid.
struct RecordingSelection : SettingsLocationSelectionDelegate {
    void selectionDidChangedWithServer(const Server& server) override {
        chosen.push_back(server.id);
    }
    std::vector<std::string> chosen;
};

TEST(SettingsLocationPickerTest, ListsByNameOpensCitiesAndHandsTheChoiceOver) {
    for (const std::string language : {"en", "pl"}) {
        BrowserFixture f(language);
        auto picker = std::make_unique<SettingsLocationViewController>(f.services());
        auto selection = std::make_shared<RecordingSelection>();
        picker->setDelegate(selection);
        // show() returns at once, whereas exec() would start a nested event loop and block the
        // test before its first click.
        picker->show();
        f.settle();
        auto* table = picker->table();
        // Sorted by name although this test does not switch alphabetical sorting on.
        ASSERT_EQ(BrowserFixture::titles(table), (QStringList{"France", "Germany", kWlochy}));
        EXPECT_EQ(BrowserFixture::rowRect(table, 0).height(), 56);
        EXPECT_FALSE(table->rows()->rows()[1].showsStar);
        f.grab(picker.get(), "settings_location_countries");
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          kit::RowDelegate::arrowRect(BrowserFixture::rowRect(table, 1)).center());
        f.settle();
        EXPECT_EQ(picker->titleLabel()->text(), "Germany");
        EXPECT_TRUE(picker->backButton()->isVisibleTo(picker.get()));
        f.grab(picker.get(), "settings_location_cities");
        // The same table now holds Germany's cities by name: Berlin is row 0, Hamburg row 1, hence
        // id "12" below.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          BrowserFixture::rowRect(table, 1).center());
        // Checked without settle(): the choice is handed over and the dialog accepted within the
        // click itself.
        EXPECT_EQ(selection->chosen, std::vector<std::string>{"12"});
        EXPECT_EQ(picker->result(), QDialog::Accepted);
        EXPECT_FALSE(picker->isVisible());

        // A connection that starts while the picker is open closes it.
        picker->show();
        f.settle();
        qox::engine::ConnectionInfo info;
        info.state = qox::engine::EngineConnectionState::Connecting;
        f.stores.center.post(qox::engine::notification::kVPNStateNotification, std::any(info));
        f.settle();
        EXPECT_FALSE(picker->isVisible());
        // Still the one choice from before, so closing because of a connection hands nothing over.
        EXPECT_EQ(selection->chosen.size(), 1u);
    }
}

}  // namespace
}  // namespace qox::locations

namespace qox::locations {
namespace {

// Has no spaces, so the text offers no word boundary to wrap at and must be shortened where room
// is short.
const std::string kLongCountry = "Verylongcountrynamethatgoesonandon";

// A country name too long for the cities header ends in "…" there, whole in its tool tip, and
// the header stays within the screen.
TEST(LongNamesTest, TheCitiesHeaderElidesALongCountryName) {
    for (const std::string language : {"en", "pl"}) {
        BrowserFixture f(language);
        sdk::City town{};
        town.id = 31;
        town.name = "Town000";
        town.countryCode = "VL";
        // Replaces the fixture's stock before the screen is built, so the first fetch already
        // returns the long name.
        f.inventory->list = std::vector{test::sdkCountry("VL", kLongCountry, {town})};
        ExploreTabViewController tabs(f.services());
        // Narrower than the 460 used in the other tests, so that the header can't show the whole
        // name.
        tabs.resize(300, 400);
        tabs.show();
        f.settle();
        // Opened through showCities() rather than an arrow click, so the country and its city are
        // built by hand with the ids used in the stock above.
        Server country("VL", kLongCountry, ServerType::Country, "VL");
        country.servers = std::vector<catalogue::ServerPtr>{
            std::make_shared<Server>("31", "Town000", ServerType::City, "VL")};
        tabs.showCities(country);
        f.settle();
        auto* title = tabs.cities()->titleLabel();
        const QString whole =
            QString::fromStdString(f.localizer->string("cities") + " / " + kLongCountry);
        // The label still reports the full string, so shortening affects only what is painted; the
        // tool tip is what gives away that it happened.
        EXPECT_EQ(title->text(), whole);
        f.grab(&tabs, "cities_long_country");
        EXPECT_EQ(title->toolTip(), whole) << "the header ends in an ellipsis";
        // Maps the label's top-left corner into the tab widget's coordinates, so the two
        // rectangles can be compared; the whole box must lie within 300 by 400.
        const QRect box(title->mapTo(&tabs, QPoint()), title->size());
        EXPECT_TRUE(tabs.rect().contains(box));
    }
}

// The left panel's favourites: the title stands over the list, whose scroll bar runs beside the
// favourites only, and a row without an arrow gives its name the arrow's room.
TEST(LongNamesTest, TheLeftPanelsRowsUseTheirRoomUnderAFixedTitle) {
    for (const std::string language : {"en", "pl"}) {
        BrowserFixture f(language);
        LeftPanelViewController panel(f.services());
        panel.resize(226, 300);
        panel.show();
        f.settle();
        // Eight towns and one country make nine favourites, more than a panel 300 high can show.
        // The one-digit suffix keeps the town names equally long.
        for (int i = 0; i < 8; ++i) {
            Server town(std::to_string(100 + i), "Town00" + std::to_string(i), ServerType::City,
                        "DE");
            f.store->addFavorite(town, catalogue::FavoriteVia::Location);
        }
        Server longest("99", kLongCountry, ServerType::Country, "DE");
        f.store->addFavorite(longest, catalogue::FavoriteVia::Location);
        f.settle();
        f.grab(&panel, "left_panel_long_names");
        auto* list = panel.list();
        const QString title =
            QString::fromStdString(f.localizer->string("left.panel.favorite.section.title"));
        // The rows stay the content's, the header first; the title over the list shows it.
        ASSERT_EQ(list->rows()->rows()[0].kind, kit::ListRow::Kind::Section);
        // The heading row is hidden in the view but still counts in the model, so the favourites
        // keep starting at row 1.
        EXPECT_TRUE(list->isRowHidden(0));
        EXPECT_EQ(panel.heading()->text(), title);
        EXPECT_TRUE(panel.heading()->isVisible());
        auto* bar = list->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible()) << "nine favourites scroll";
        // Bar and heading have different parents, so both are mapped into the panel first. The bar
        // may start no higher than the heading's lower edge.
        EXPECT_GE(bar->mapTo(&panel, QPoint()).y(),
                  panel.heading()->mapTo(&panel, QPoint()).y() + panel.heading()->height());
        // "Town000, DE" fits between its flag and its star, which sits at the row's end.
        const QRect row = BrowserFixture::rowRect(list, 1);
        const QRect star = kit::RowDelegate::starRect(row, false);
        // QRect::right() is one less than left plus width; both sides use it, so the difference is
        // exactly the 16-pixel margin.
        EXPECT_EQ(star.right(), row.right() - 16);
        QFont font = list->font();
        font.setPixelSize(14);
        // Margin, flag, then gap: with row.left() at 0, the name starts at 28 plus the flag's
        // width. The room for it ends 12 pixels before the star.
        const int textStart = row.left() + 16 + kit::RowDelegate::kFlagSize.width() + 12;
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(QStringLiteral("Town000, DE")),
                  star.left() - 12 - textStart);
    }
}

}  // namespace
}  // namespace qox::locations
