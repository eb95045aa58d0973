/*
 * Drives the real country list screen with mouse and keyboard events and checks what reaches the
 * list, the recording engine and the event tracker. ScreenFixture puts a CountryListScreen on top
 * of ListFixture's state, with a ConnectGate that decides whether a chosen row may dial. A test
 * calls show() first, which loads the rows and lays them out, because clicks are aimed at
 * rectangles taken from the list. Several tests run in English and Polish and save pictures of the
 * screen as they go.
 */
#include "locations_test_support.h"
#include "typed_children.h"
#include "ui/kit/alert.h"
#include "ui/kit/nib_loadable.h"
#include "ui/kit/row_list_view.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/tab_button.h"
#include "ui/kit/text_fields.h"
#include "ui/locations/country_list_screen.h"
#include "ui/locations/filter_sheet.h"
#include "ui/locations/sort_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace qox::locations {
namespace {

const QString kItalyInPolish = QString::fromUtf8("W\xC5\x82ochy");

// Types `text` key by key, letters outside ASCII included, as a keyboard layout delivers them.
void typeKeys(QWidget* field, const QString& text) {
    // The key code says nothing here; the field takes the letter from the event's text. The loop
    // goes by QChar, so a character outside the basic plane would arrive as two halves.
    for (const QChar letter : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(field, &release);
    }
}

struct ScreenFixture : test::ListFixture {
    // The user is made Active so that the gate lets row clicks through; a test that wants a
    // refusal changes the status later. Opening a country's cities is replaced by noting its id.
    ScreenFixture() {
        user->setStatus(core::User::Status::Active);
        localizer->setLanguage("en");
        screen = std::make_unique<CountryListScreen>(
            state, gate, stores.center, LocationTexts(localizer),
            [this](const catalogue::ServerPtr& country) { cities.push_back(country->id); });
        screen->resize(420, 560);
    }
    // Runs before ListFixture's destructor, so the screen is gone before the state it shows. The
    // scene registry is shared by the whole process, and the factories that tests add hold a
    // reference to this fixture, so they must not outlive it.
    ~ScreenFixture() {
        screen.reset();
        kit::SceneRegistry::shared().clear();
    }

    // The drain brings the rows in, and the event loop then lays them out; before that, rowRect
    // has no useful answer.
    void show() {
        screen->show();
        queue->drain();
        QApplication::processEvents();
    }
    void grab(QWidget* widget, const QString& name, const std::string& language) {
        QDir().mkpath(QStringLiteral(QOX_GRABS_DIR));
        const QString path =
            QStringLiteral(QOX_GRABS_DIR "/%1_%2.png").arg(name, QString::fromStdString(language));
        EXPECT_TRUE(widget->grab().toImage().save(path)) << path.toStdString();
    }
    // The rectangle is in the viewport's coordinates, so clicks made with it must be sent to the
    // viewport and not to the list.
    QRect rowRect(int row) const {
        auto* list = screen->list();
        return list->visualRect(list->model()->index(row, 0));
    }
    // Hides the base fixture's titles() and reads the list widget's rows instead of the state's,
    // so a row that never reached the widget shows up as missing.
    QStringList titles() const {
        QStringList out;
        for (const auto& row : screen->list()->rows()->rows())
            out << QString::fromStdString(row.title);
        return out;
    }

    std::shared_ptr<core::User> user = stores.user();
    std::shared_ptr<core::Localizer> localizer =
        std::make_shared<core::Localizer>(std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
    std::shared_ptr<kit::ConnectGate> gate =
        std::make_shared<kit::ConnectGate>(user, kit::ConnectGate::AlertFactory{}, &stores.center);
    std::vector<std::string> cities;
    std::unique_ptr<CountryListScreen> screen;
};

TEST(CountryListScreenTest, EachTabAndAnEmptySearchInBothLanguages) {
    for (const std::string language : {"en", "pl"}) {
        ScreenFixture f;
        ASSERT_TRUE(f.localizer->setLanguage(language));
        // The old screen goes first so that two screens never follow one state, and the new one is
        // built with the language already chosen.
        f.screen.reset();
        f.screen = std::make_unique<CountryListScreen>(f.state, f.gate, f.stores.center,
                                                       LocationTexts(f.localizer),
                                                       CountryListScreen::ShowCities{});
        f.screen->resize(420, 560);
        f.addFavorites(4);
        f.show();
        EXPECT_EQ(f.titles().size(), 3);
        f.grab(f.screen.get(), "countries_all", language);

        QTest::keyClicks(f.screen->searchField(), "zzz");
        EXPECT_TRUE(f.screen->emptyLabel()->isVisibleTo(f.screen.get()));
        EXPECT_FALSE(f.screen->sortButton()->isEnabled());
        f.grab(f.screen.get(), "countries_no_match", language);
        // Escape empties the field and the whole list comes back.
        QTest::keyClick(f.screen->searchField(), Qt::Key_Escape);
        EXPECT_TRUE(f.screen->searchField()->text().isEmpty());
        EXPECT_EQ(f.titles().size(), 3);
        EXPECT_FALSE(f.screen->emptyLabel()->isVisibleTo(f.screen.get()));
        EXPECT_TRUE(f.screen->sortButton()->isEnabled());
        // Leaves a search without matches in place, so the change of tab has both a text and an
        // empty label to clear.
        QTest::keyClicks(f.screen->searchField(), "zzz");

        QTest::mouseClick(f.screen->tabButton(CountryTab::Favorites), Qt::LeftButton);
        f.queue->drain();
        EXPECT_EQ(f.screen->tabButton(CountryTab::Favorites)->text(), "Favorites (4)");
        EXPECT_EQ(f.titles().size(), 4);
        EXPECT_TRUE(f.screen->searchField()->text().isEmpty());
        EXPECT_FALSE(f.screen->emptyLabel()->isVisibleTo(f.screen.get()));
        f.grab(f.screen.get(), "countries_favorites", language);

        QTest::mouseClick(f.screen->tabButton(CountryTab::Recent), Qt::LeftButton);
        EXPECT_FALSE(f.screen->searchField()->isEnabled());
        f.grab(f.screen.get(), "countries_recent", language);
    }
}

TEST(CountryListScreenTest, SearchAsYouTypeFindsTheCountryWithOrWithoutItsLetters) {
    for (const QString& typed : {QStringLiteral("wlochy"), kItalyInPolish}) {
        ScreenFixture f;
        f.show();
        // typeKeys is used because one of the spellings holds a letter outside ASCII.
        typeKeys(f.screen->searchField(), typed);
        EXPECT_EQ(f.titles(), QStringList{kItalyInPolish}) << typed.toStdString();
        EXPECT_EQ(f.screen->searchField()->text(), typed);
    }
}

TEST(CountryListScreenTest, RowClickConnectsAndLeavesNoSelectionStarMarksArrowOpensCities) {
    ScreenFixture f;
    f.appManager->isAlphabaticalSortingEnabled = true;
    f.show();
    ASSERT_EQ(f.titles(), (QStringList{"France", "Germany", kItalyInPolish}));
    auto* viewport = f.screen->list()->viewport();
    // The middle of a row belongs to neither the star nor the arrow, so this click connects.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, f.rowRect(1).center());
    ASSERT_EQ(f.engine->dials.size(), 1u);
    EXPECT_EQ(f.engine->dials[0].lastConnection.server.id, "DE");
    EXPECT_EQ(f.engine->dials[0].lastConnection.selectedInterface, core::SelectedInterface::List);
    EXPECT_TRUE(f.screen->list()->selectionModel()->selectedIndexes().isEmpty());

    const QRect row = f.rowRect(1);
    // starRect and arrowRect work out their places from the row's rectangle, so the test aims
    // where the delegate says the marks are.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, kit::RowDelegate::starRect(row).center());
    f.queue->drain();
    EXPECT_TRUE(f.screen->list()->rows()->rows()[1].starred);
    EXPECT_EQ(f.screen->tabButton(CountryTab::Favorites)->text(), "Favorites (1)");
    // The dial count checked below is still 1, so neither the star nor the arrow passes its click
    // on as a choice of the row.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, kit::RowDelegate::arrowRect(row).center());
    EXPECT_EQ(f.cities, std::vector<std::string>{"DE"});
    EXPECT_EQ(f.engine->dials.size(), 1u);

    // Signed out of the subscription: the gate refuses and nothing is dialled.
    f.user->setStatus(core::User::Status::Expired);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, f.rowRect(0).center());
    EXPECT_EQ(f.engine->dials.size(), 1u);
}

TEST(CountryListScreenTest, SortPopoverOrdersAndCloses) {
    for (const std::string language : {"en", "pl"}) {
        ScreenFixture f;
        ASSERT_TRUE(f.localizer->setLanguage(language));
        // Registered before the sort button is clicked, since the popover gets its SortView
        // through this factory. It captures f by reference, and f's destructor clears the
        // registry.
        kit::SceneRegistry::shared().add(kit::kNibStoryboard, "SortView", [&f](QWidget* parent) {
            return new SortView(f.appManager, f.stores.center, LocationTexts(f.localizer), parent);
        });
        f.show();
        QTest::mouseClick(f.screen->sortButton(), Qt::LeftButton);
        ASSERT_NE(f.screen->popOver(), nullptr);
        QApplication::processEvents();
        auto* sort = qox::testing::childOfType<SortView>(*f.screen->popOver());
        ASSERT_NE(sort, nullptr);
        f.grab(f.screen.get(), "countries_sort_popover", language);
        QTest::mouseClick(sort->alphabeticalButton(), Qt::LeftButton);
        // Lets the event loop turn once, so that a popover which closes through a queued event is
        // gone before the check.
        QApplication::processEvents();
        EXPECT_EQ(f.screen->popOver(), nullptr);
        EXPECT_EQ(f.titles(), (QStringList{"France", "Germany", kItalyInPolish}));
        EXPECT_TRUE(f.appManager->isAlphabaticalSortingEnabled);
        EXPECT_FALSE(f.appManager->isPopularitySortingEnabled);
        // A second click on the button closes an open popover.
        QTest::mouseClick(f.screen->sortButton(), Qt::LeftButton);
        QTest::mouseClick(f.screen->sortButton(), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(f.screen->popOver(), nullptr);
    }
}

TEST(CountryListScreenTest, EscapeClosesTheSortPopoverWithoutChoosing) {
    ScreenFixture f;
    kit::SceneRegistry::shared().add(kit::kNibStoryboard, "SortView", [&f](QWidget* parent) {
        return new SortView(f.appManager, f.stores.center, LocationTexts(f.localizer), parent);
    });
    f.show();
    const auto order = f.titles();
    QTest::mouseClick(f.screen->sortButton(), Qt::LeftButton);
    ASSERT_NE(f.screen->popOver(), nullptr);
    QApplication::processEvents();
    // The key goes where the focus is: it must be inside the popover, not on the button
    // hidden behind it.
    QWidget* focused = f.screen->focusWidget();
    ASSERT_NE(focused, nullptr);
    ASSERT_TRUE(f.screen->popOver()->isAncestorOf(focused));
    QTest::keyClick(focused, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(f.screen->popOver(), nullptr);
    EXPECT_EQ(f.titles(), order);
    // Focus returns to the button that opened the popover, so the keyboard user goes on from the
    // same place.
    EXPECT_EQ(f.screen->focusWidget(), f.screen->sortButton());
}

TEST(CountryListScreenTest, ArrowsAndReturnConnectLikeAClick) {
    ScreenFixture f;
    f.appManager->isAlphabaticalSortingEnabled = true;
    f.show();
    auto* list = f.screen->list();
    // Starts from row 0, so one Down reaches row 1, which is Germany when sorted by name. A dial
    // to FR would mean that Down was lost.
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(f.engine->dials.size(), 1u);
    EXPECT_EQ(f.engine->dials[0].lastConnection.server.id, "DE");
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
}

// From the search field the keyboard goes on into the list: Down takes the first match, Return
// connects to it, with no Tab or mouse between.
TEST(CountryListScreenTest, DownFromTheSearchFieldTakesTheFirstMatchAndReturnConnects) {
    ScreenFixture f;
    f.appManager->isAlphabaticalSortingEnabled = true;
    f.show();
    // hasFocus() is true only in the active window, so the test waits for activation before it
    // checks focus.
    f.screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.screen.get()));
    auto* field = f.screen->searchField();
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());
    // Keys go to whichever widget holds the focus, as real ones do. Sending them to the field or
    // the list by name would pass even if focus had not moved.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    auto* list = f.screen->list();
    EXPECT_TRUE(list->hasFocus());
    ASSERT_EQ(list->selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_TRUE(list->selectionModel()->isSelected(list->currentIndex()));
    EXPECT_TRUE(f.engine->dials.empty()) << "taking a row is not choosing it";
    f.grab(f.screen.get(), "countries_down_from_search", "en");

    // Searched, the first row is the first match.
    QTest::mouseClick(field, Qt::LeftButton);
    typeKeys(QApplication::focusWidget(), QStringLiteral("wlochy"));
    ASSERT_EQ(f.titles(), QStringList{kItalyInPolish});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_TRUE(list->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // One dial in total, although Down was pressed twice: moving onto a row does not connect,
    // Return does. The text still in the field makes the interface Search.
    ASSERT_EQ(f.engine->dials.size(), 1u);
    EXPECT_EQ(f.engine->dials[0].lastConnection.server.id, "IT");
    EXPECT_EQ(f.engine->dials[0].lastConnection.selectedInterface, core::SelectedInterface::Search);
}

TEST(CountryListScreenTest, FilterSheetCancelTellsNothingApplyTellsOnce) {
    for (const std::string language : {"en", "pl"}) {
        ScreenFixture f;
        ASSERT_TRUE(f.localizer->setLanguage(language));
        f.show();
        // Showing the screen may already have reported events, so the checks below compare with
        // this count and not with zero.
        const auto events = f.tracker->events.size();
        f.screen->openFilterSheet();
        auto* sheet = f.screen->filterSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_FALSE(sheet->p2pBox()->isChecked());
        sheet->p2pBox()->click();
        sheet->adjustSize();
        f.grab(sheet, "filter_sheet", language);
        sheet->cancel();
        EXPECT_EQ(f.tracker->events.size(), events);
        EXPECT_FALSE(f.state->p2pFilterOn());

        f.screen->openFilterSheet();
        // The sheet is fetched afresh because the first one was cancelled. The box must start
        // unticked again: if the cancelled tick had been kept, this click would clear it and the
        // filter would stay off.
        f.screen->filterSheet()->p2pBox()->click();
        f.screen->filterSheet()->proceed();
        EXPECT_EQ(f.tracker->events.size(), events + 1);
        EXPECT_TRUE(f.state->p2pFilterOn());
        EXPECT_EQ(f.titles(), QStringList{"Germany"});
    }
}

// The P2P filter is a popup over the list's window: hanging from the top of that window inside
// it, with no frame offering to minimise or maximise it. It takes the window's clicks: a real
// click on the window outside it cancels it, and the ticked box applies nothing.
TEST(CountryListScreenTest, FilterIsAPopupOnTheListsWindowThatAnOutsideClickCancels) {
    ScreenFixture f;
    QWidget main;
    main.setGeometry(100, 80, 760, 500);
    f.screen->setParent(&main);
    main.show();
    f.queue->drain();
    QApplication::processEvents();
    f.screen->openFilterSheet();
    // A QPointer becomes null when its widget is deleted, which lets the end of the test see that
    // the sheet is really gone and not just hidden.
    QPointer<FilterViewController> sheet = f.screen->filterSheet();
    ASSERT_NE(sheet, nullptr);
    QApplication::processEvents();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), &main);
    EXPECT_EQ(QApplication::activePopupWidget(), sheet.data());
    const auto flags = sheet->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(sheet->property("kitSurface").toString(), QStringLiteral("sheet"));
    // Both are windows of their own, so both geometries are in screen coordinates and can be
    // compared directly.
    EXPECT_TRUE(main.geometry().contains(sheet->geometry()));
    EXPECT_EQ(sheet->geometry().top(), main.geometry().top());

    sheet->p2pBox()->click();
    // Ten pixels in from the left and bottom edges, (10, 490) for a height of 500. The next check
    // makes sure that the sheet, which hangs from the top, does not cover the point.
    const QPoint outside(10, main.height() - 10);
    ASSERT_FALSE(sheet->geometry().contains(main.mapToGlobal(outside)));
    // Clicks the native window and not the widget, so that Qt routes the event to the open popup.
    // An event sent straight to main would never reach the sheet.
    QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, outside);
    // Deferred deletes wait for an event loop that this test does not run, so they are delivered
    // by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(f.state->p2pFilterOn());
    // main was declared after f and is destroyed first, and a QWidget deletes its children. The
    // screen belongs to the fixture's unique_ptr, so it has to leave main before that or it would
    // be deleted twice.
    f.screen->setParent(nullptr);
}

}  // namespace
}  // namespace qox::locations
