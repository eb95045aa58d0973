// The kit's form and list controls: bindings both ways, keyboard, limits, search, long lists,
// the flag cache, sheets through the queue and the screens' base.
#include "catalogue/server.h"
#include "core/localizer.h"
#include "platform/bundle.h"
#include "platform/fake_timer_scheduler.h"
#include "platform/fakes.h"
#include "platform/notification_center.h"
#include "platform/observable.h"
#include "ui/kit/alert_dialog.h"
#include "ui/kit/base_view_controller.h"
#include "ui/kit/bind.h"
#include "ui/kit/custom_buttons.h"
#include "ui/kit/custom_segmented_control.h"
#include "ui/kit/custom_tab_view.h"
#include "ui/kit/grapheme_limit.h"
#include "ui/kit/icons.h"
#include "ui/kit/kit_transformers.h"
#include "ui/kit/limited_text_edit.h"
#include "ui/kit/row_list_view.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/segue_registry.h"
#include "ui/kit/sheet_queue.h"
#include "ui/kit/tab_button.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/theme_notifier.h"
#include "ui/kit/toggle_switch.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace qox::kit {
namespace {

using namespace std::chrono_literals;

// Builds rows with predictable content that the tests below count on: even rows are Germany, odd
// ones Poland, and the number is in both id and title. With sectionEvery at 0 there are no
// sections; otherwise one goes before each group, so manyRows(2000, 500) adds headers at 0, 500,
// 1000 and 1500 and returns 2004 entries.
std::vector<ListRow> manyRows(int count, int sectionEvery = 0) {
    std::vector<ListRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (sectionEvery > 0 && i % sectionEvery == 0) {
            rows.push_back(ListRow::section("Section " + std::to_string(i / sectionEvery)));
        }
        ListRow row;
        row.id = "row" + std::to_string(i);
        row.flagCode = i % 2 == 0 ? "de" : "pl";
        row.title = "City " + std::to_string(i);
        row.subtitle = i % 2 == 0 ? "Germany" : "Poland";
        row.showsStar = true;
        row.hasArrow = true;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Each control: the observable drives the property, the user's change drives the observable,
// and a write from another thread reaches the widget only through the event loop.
TEST(KitBindingTest, EveryControlBindsBothWays) {
    {
        // In these blocks the observable is declared before its control and so outlives it, which
        // means the control never refers to a destroyed value while it is being torn down.
        platform::Observable<std::int64_t> index(1);
        CustomSegmentedControl control;
        // The titles come before the binding so that index 1, which the binding writes at once,
        // names an existing segment.
        control.setSegmentsTitles("VPN,App");
        ASSERT_TRUE(bindTwoWay(index, &control, "selectedSegmentIndex"));
        EXPECT_EQ(control.selectedSegmentIndex(), 1);
        control.handleSegmentClick(0);
        EXPECT_EQ(index.get(), 0);
        index.set(1);
        EXPECT_EQ(control.selectedSegmentIndex(), 1);
    }
    {
        platform::Observable<bool> selected(false);
        CustomTabView tab;
        ASSERT_TRUE(bindTwoWay(selected, &tab, "isSelected"));
        selected.set(true);
        EXPECT_TRUE(tab.isSelected());
        tab.setIsSelected(false);  // what its owner does on a click elsewhere
        EXPECT_FALSE(selected.get());
    }
    {
        platform::Observable<bool> selected(true);
        platform::Observable<std::int64_t> count(0);
        TabButton tab;
        ASSERT_TRUE(bindTwoWay(selected, &tab, "selected"));
        // Two observables are bound to separate properties of one widget, and neither binding may
        // disturb the other.
        ASSERT_TRUE(bindTwoWay(count, &tab, "count"));
        EXPECT_TRUE(tab.selected());
        count.set(3);
        EXPECT_EQ(tab.count(), 3);
        ASSERT_NE(tab.countBox(), nullptr);
        tab.setCount(0);
        EXPECT_EQ(count.get(), 0);
        tab.setSelected(false);
        EXPECT_FALSE(selected.get());
    }
    {
        platform::Observable<bool> on(false);
        ToggleSwitch toggle;
        ASSERT_TRUE(bindTwoWay(on, &toggle, "checked"));
        toggle.setFocus();
        QTest::keyClick(&toggle, Qt::Key_Space);
        EXPECT_TRUE(on.get());
        on.set(false);
        EXPECT_FALSE(toggle.isChecked());

        // join() returns only after set() has finished, so the toggle still being off on the next
        // line shows that the change was queued and not merely slow to arrive.
        std::thread([&on] { on.set(true); }).join();
        EXPECT_FALSE(toggle.isChecked());  // never touched from the other thread
        EXPECT_TRUE(QTest::qWaitFor([&] { return toggle.isChecked(); }, 20000));
    }
    {
        platform::Observable<std::string> text("hi");
        LimitedTextEdit field(20);
        ASSERT_TRUE(bindTwoWay(text, &field, "plainText"));
        EXPECT_EQ(field.toPlainText(), QStringLiteral("hi"));
        // Setting the text leaves the cursor at the start, where the typed " there" would end up
        // in front of "hi".
        field.moveCursor(QTextCursor::End);
        QTest::keyClicks(&field, QStringLiteral(" there"));
        EXPECT_EQ(text.get(), "hi there");
        text.set("bye");
        EXPECT_EQ(field.toPlainText(), QStringLiteral("bye"));
    }
    {
        platform::Observable<std::string> query("");
        CustomSearchField field;
        ASSERT_TRUE(bindTwoWay(query, &field, "text"));
        QTest::keyClicks(&field, QStringLiteral("ber"));
        EXPECT_EQ(query.get(), "ber");
    }
    platform::Observable<bool> flag(false);
    QLabel label;
    // Properties are found by name at run time, so a misspelt one can't be caught by the compiler;
    // the result has to be checked.
    EXPECT_FALSE(bindTwoWay(flag, &label, "noSuchProperty"));
}

TEST(ToggleSwitchTest, KeyboardFocusRingDisabledAndName) {
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* toggle = new ToggleSwitch(&window);
    toggle->setAccessibleName(QStringLiteral("Kill switch"));
    // Moved down so that the toggle doesn't lie on top of the line edit.
    toggle->move(0, 40);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy toggled(toggle, &QAbstractButton::toggled);

    toggle->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(toggle->showsFocusRing());  // a click's focus draws no ring
    QTest::keyClick(toggle, Qt::Key_Return);
    QTest::keyClick(toggle, Qt::Key_Enter);
    QTest::keyClick(toggle, Qt::Key_Space);
    // Return, Enter and Space each toggle once, off to on to off to on, so three signals leave it
    // checked.
    EXPECT_EQ(toggled.count(), 3);
    EXPECT_TRUE(toggle->isChecked());

    before->setFocus();
    // Tab follows the order in which the children were created, so it goes from the line edit to
    // the toggle and brings keyboard focus, the kind that shows the ring.
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(toggle->hasFocus());
    EXPECT_TRUE(toggle->showsFocusRing());

    // The toggle was checked before it was disabled, so if either the key or the click got
    // through, alone, it would end up unchecked.
    toggle->setEnabled(false);
    QTest::keyClick(toggle, Qt::Key_Space);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Kill switch"));
    EXPECT_TRUE(accessible->state().checkable);
}

TEST(KitButtonTest, EnterAndSpaceClickAFocusedButtonAndHeldDownLooksDifferent) {
    QWidget window;
    auto* kw = new KwButton(&window);
    auto* custom = new CustomButton(&window);
    auto* support = new SupportButton(&window);
    // Held as QPushButton pointers so that the same key checks run on all three classes; the class
    // name in the failure message tells which one broke.
    std::vector<QPushButton*> buttons{kw, custom, support};
    for (QPushButton* button : buttons) {
        button->setText(QStringLiteral("Go"));
        button->resize(80, 32);
    }
    custom->setBackgroundColor(QColor(Qt::blue));
    window.show();
    for (QPushButton* button : buttons) {
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Enter);
        QTest::keyClick(button, Qt::Key_Space);
        // Polled rather than compared at once, so that clicks delivered later through the event
        // loop are counted too.
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicked.count() == 3; }, 20000))
            << button->metaObject()->className();
    }
    // stateFill works out the colour from the button's state and a base colour, so the states can
    // be compared without painting. setDown changes the state without emitting clicked.
    const QColor normal = stateFill(*custom, Qt::blue);
    custom->setDown(true);
    EXPECT_NE(stateFill(*custom, Qt::blue), normal);
    custom->setDown(false);
    EXPECT_EQ(stateFill(*custom, Qt::blue), normal);
    // A clear button gets a wash when held, so it still answers the press visibly.
    kw->setDown(true);
    EXPECT_GT(stateFill(*kw, Qt::transparent).alpha(), 0);
    kw->setDown(false);
    EXPECT_EQ(stateFill(*kw, Qt::transparent).alpha(), 0);
}

TEST(GraphemeLimitTest, CountsAndCutsWholeCharacters) {
    // A text, the number of characters a reader would count in it, how many to keep, and the
    // expected remainder.
    struct Case {
        QString text;
        int count;
        int keep;
        QString kept;
    };
    // A flag is two regional indicators, each a surrogate pair in UTF-16, so it takes four QChars.
    // That is why flags.left(4) is exactly the first flag.
    const QString flags = QStringLiteral("\U0001F1F5\U0001F1F1\U0001F1E9\U0001F1EA");  // PL DE
    // Three emoji held together by zero-width joiners count as one character, so cutting to one
    // must keep the whole sequence.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const std::vector<Case> cases = {
        {QString(), 0, 3, QString()},
        {QStringLiteral("abc"), 3, 2, QStringLiteral("ab")},
        {QStringLiteral("Zażółć"), 6, 3, QStringLiteral("Zaż")},
        {QStringLiteral("e\u0301e"), 2, 1, QStringLiteral("e\u0301")},
        {flags, 2, 1, flags.left(4)},
        {family + QStringLiteral("x"), 2, 1, family},
        {QStringLiteral("ab"), 2, 5, QStringLiteral("ab")},
        {QStringLiteral("ab"), 2, 0, QString()},
    };
    // The last two cases mark the ends of the range: keeping more than there is returns the text
    // unchanged, and keeping 0 returns an empty one.
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text.toStdString();
        EXPECT_EQ(leftGraphemes(c.text, c.keep), c.kept) << c.text.toStdString();
    }
}

TEST(LimitedTextEditTest, TypedPastedAndSetTextStopsAtTheLimit) {
    LimitedTextEdit field(5);
    field.show();
    field.setFocus();
    // Seven keys go in and five stay: "f" and "g" are dropped, and the text before them isn't
    // touched.
    QTest::keyClicks(&field, QStringLiteral("abcdefg"));
    EXPECT_EQ(field.toPlainText(), QStringLiteral("abcde"));
    EXPECT_EQ(field.counter()->text(), QStringLiteral("5/5"));
    EXPECT_TRUE(field.nearLimit());

    // A paste in the middle keeps what was there; the paste is cut, and arrives plain.
    field.setPlainText(QStringLiteral("ab"));
    EXPECT_EQ(field.counter()->text(), QStringLiteral("2/5"));
    EXPECT_FALSE(field.nearLimit());
    QTextCursor cursor = field.textCursor();
    // The cursor stands between "a" and "b". Two of the five places are taken, so three characters
    // of "XYZW" fit and the result is "aXYZb"; the "b" after the cursor isn't pushed out.
    cursor.setPosition(1);
    field.setTextCursor(cursor);
    // Carries a bold HTML form next to the plain one, so the field has to prefer the plain text.
    // The clipboard takes ownership of the object.
    auto* rich = new QMimeData;
    rich->setHtml(QStringLiteral("<b>XYZW</b>"));
    rich->setText(QStringLiteral("XYZW"));
    QApplication::clipboard()->setMimeData(rich);
    field.paste();
    EXPECT_EQ(field.toPlainText(), QStringLiteral("aXYZb"));
    QTextCursor pasted(field.document());
    // charFormat() describes the character before the cursor, so position 2 reads the format of
    // the pasted "X".
    pasted.setPosition(2);
    EXPECT_NE(pasted.charFormat().fontWeight(), QFont::Bold);

    // The flag counts as one although it is four QChars long, so four letters still fit. A limit
    // counted in QChars would have left room for just one.
    field.setPlainText(QStringLiteral("\U0001F1F5\U0001F1F1abcdef"));
    EXPECT_EQ(field.toPlainText(), QStringLiteral("\U0001F1F5\U0001F1F1abcd"));
    EXPECT_EQ(field.used(), 5);
}

TEST(SearchFieldTest, DebouncedFilterRunsOnceTheTypingPausesAndOnlyForANewQuery) {
    platform::FakeClock clock;
    // A shared pointer because the field is handed the scheduler for its filter, while the test
    // keeps it to advance the time.
    auto timers = std::make_shared<platform::FakeTimerScheduler>(clock);
    CustomSearchField field;
    std::vector<QString> queries;
    field.setFilter([&queries](const QString& query) { queries.push_back(query); }, 250ms, timers);
    QTest::keyClicks(&field, QStringLiteral("ber"));
    EXPECT_TRUE(queries.empty());
    EXPECT_TRUE(field.filterPending());
    // The wait restarts with every key. The first three are due at 250 ms, but the "l" at 200 ms
    // moves that to 450 ms, so nothing has run at 400 ms and the last 50 ms bring one call with
    // "berl".
    timers->advance(200ms);
    QTest::keyClick(&field, Qt::Key_L);
    timers->advance(200ms);  // the keystroke started the wait again
    EXPECT_TRUE(queries.empty());
    timers->advance(50ms);
    EXPECT_EQ(queries, std::vector<QString>{QStringLiteral("berl")});
    // The trailing space does start another wait, but the trimmed query equals the last one
    // delivered, so the filter isn't called again.
    QTest::keyClick(&field, Qt::Key_Space);  // the same query once trimmed
    timers->advance(1s);
    EXPECT_EQ(queries.size(), 1u);

    CustomSearchField immediate;
    std::vector<QString> now;
    // Without a delay and a scheduler the filter runs on each keystroke.
    immediate.setFilter([&now](const QString& query) { now.push_back(query); });
    QTest::keyClicks(&immediate, QStringLiteral("ab"));
    EXPECT_EQ(now, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("ab")}));
}

TEST(RowListTest, ANewListResetsARowUpdateNamesOnlyThatRow) {
    RowListModel model;
    platform::Observable<std::vector<ListRow>> rows(manyRows(3));
    model.bind(rows);
    EXPECT_EQ(model.rowCount(), 3);
    // The spies are made after the binding, so the reset that brought in the first three rows
    // isn't counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    rows.set(manyRows(2000));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 2000);

    // Works on a copy, because updateRow compares the new row with the one it holds to decide
    // whether there is anything to announce.
    ListRow starred = *model.rowAt(1500);
    starred.starred = true;
    ASSERT_TRUE(model.updateRow(1500, starred));
    ASSERT_EQ(changes.count(), 1);
    // The first and last changed index are the same row, so a view repaints one row and not the
    // whole list.
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 1500);
    EXPECT_EQ(changes[0][1].toModelIndex().row(), 1500);
    EXPECT_TRUE(model.index(1500).data(RowListModel::StarredRole).toBool());
    // True means that the row exists, not that it changed. Row 2000 is one past the end, so the
    // call for it returns false.
    EXPECT_TRUE(model.updateRow(1500, starred));  // unchanged: nothing said
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(model.updateRow(2000, starred));
    EXPECT_EQ(resets.count(), 1);

    // A list published on another thread arrives through the event loop.
    std::thread([&rows] { rows.set(manyRows(7)); }).join();
    // The other thread has finished by now, yet the model keeps its old rows until the GUI thread
    // handles its events; a view never sees them change in the middle of its work.
    EXPECT_EQ(model.rowCount(), 2000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == 7; }, 20000));
}

TEST(RowListTest, PickedRowsAreSharedAndAStarChangesOnlyTheListsCopy) {
    const auto all = std::make_shared<const std::vector<ListRow>>(manyRows(5));
    // A list made of picks refers to the shared rows by position, in the given order: entry 0 is
    // row 4 of the source and entry 1 is row 1.
    const ListRows picked(all, {4, 1});
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].id, (*all)[4].id);
    EXPECT_EQ(picked.copy(), (std::vector<ListRow>{(*all)[4], (*all)[1]}));
    // Equality goes by content and order, so a picked list equals its own copy, but picking 1 and
    // 4 instead of 4 and 1 gives a different list.
    EXPECT_EQ(picked, ListRows(picked.copy()));
    EXPECT_FALSE(picked == ListRows(all, {1, 4}));

    RowListModel model;
    model.setRows(picked);
    // Compares addresses, not values: the model must show the source's own row. Entry 1 of the
    // picks {4, 1} happens to be row 1 of the source as well.
    EXPECT_EQ(&model.rows()[1], &(*all)[1]);  // shown without a copy
    ListRow starred = picked[1];
    starred.starred = true;
    ASSERT_TRUE(model.updateRow(1, starred));
    EXPECT_TRUE(model.rows()[1].starred);
    // The update must give the model a row of its own before changing it, because other lists may
    // be showing the same source.
    EXPECT_FALSE((*all)[1].starred);
}

TEST(RowListTest, TwoThousandRowsWithSectionsFilterWithoutAWidgetPerRow) {
    RowListView view;
    view.resize(360, 480);
    view.rows()->setRows(manyRows(2000, 500));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // 2000 rows plus a header for every 500 make 2004.
    EXPECT_EQ(view.model()->rowCount(), 2004);
    EXPECT_TRUE(view.uniformItemSizes());
    // Rows are painted by the delegate. If they were widgets, this count would grow with the rows
    // on view.
    EXPECT_LT(view.findChildren<QWidget*>().size(), 10);  // scroll bars and viewport only
    const QModelIndex header = view.model()->index(0, 0);
    EXPECT_EQ(header.flags() & Qt::ItemIsSelectable, Qt::NoItemFlags);
    // The view assumes uniform item sizes and measures only one of them, so a header has to be
    // exactly as high as a row or the positions below it would be wrong.
    EXPECT_EQ(view.visualRect(header).height(), RowDelegate::kRowHeight);

    // A query keeps the matching rows and the sections above them.
    view.setQuery(QStringLiteral("  city 1999 "));
    // The query is trimmed and matched without regard to case. Only one title contains "city
    // 1999", and its section is 1999 / 500 = 3.
    ASSERT_EQ(view.model()->rowCount(), 2);
    EXPECT_EQ(view.model()->index(0, 0).data().toString(), QStringLiteral("Section 3"));
    EXPECT_EQ(view.model()->index(1, 0).data().toString(), QStringLiteral("City 1999"));
    view.setQuery(QStringLiteral("POLAND"));
    // This matches the subtitle. The 1000 odd rows are Polish and every section has some of them,
    // so all four headers stay.
    EXPECT_EQ(view.model()->rowCount(), 1000 + 4);
    view.setQuery(QStringLiteral("nowhere"));
    // A section with no matching rows goes too, so no match at all leaves an empty list and not
    // four bare headers.
    EXPECT_EQ(view.model()->rowCount(), 0);
    view.setQuery(QString());
    EXPECT_EQ(view.model()->rowCount(), 2004);
}

TEST(RowListTest, StarAndArrowClickOnlyWherePressAndReleaseMeet) {
    RowListView view;
    view.resize(360, 300);
    view.rows()->setRows(manyRows(20));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy stars(view.rowDelegate(), &RowDelegate::starClicked);
    QSignalSpy arrows(view.rowDelegate(), &RowDelegate::arrowClicked);
    const QRect row2 = view.visualRect(view.model()->index(2, 0));
    const QRect row3 = view.visualRect(view.model()->index(3, 0));
    // The positions come from the delegate's own functions, so the test follows the layout if the
    // icons are moved.
    const QPoint star = RowDelegate::starRect(row2).center();
    const QPoint arrow = RowDelegate::arrowRect(row2).center();

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, star);
    ASSERT_EQ(stars.count(), 1);
    EXPECT_EQ(stars[0][0].toModelIndex().row(), 2);
    EXPECT_FALSE(view.selectionModel()->hasSelection());  // the star is not the row
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, arrow);
    EXPECT_EQ(arrows.count(), 1);

    // Pressed on one, released on another: nothing.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, star);
    // The release lands on the arrow of the same row, then below on the star of the next one.
    // Neither is where the press was, so a click needs both the same row and the same icon.
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, arrow);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, star);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, RowDelegate::starRect(row3).center());
    EXPECT_EQ(stars.count(), 1);
    EXPECT_EQ(arrows.count(), 1);

    // A click 100 pixels left of the row's centre misses both icons and makes the row current.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, row2.center() - QPoint(100, 0));
    EXPECT_EQ(view.currentIndex().row(), 2);
}

TEST(RowListTest, RowsEndAtTheScrollBarSoTheArrowIsWhereItIsSeen) {
    RowListView view;
    view.resize(360, 300);
    // Starts with rows that fit, so that the scroll bar appears later and narrows a viewport that
    // has already been laid out.
    view.rows()->setRows(manyRows(3));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.rows()->setRows(manyRows(40));  // the scroll bar comes in
    // The view puts off its new layout until events are handled, and the rectangles below would be
    // out of date without this.
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.verticalScrollBar()->isVisible());
    QSignalSpy arrows(view.rowDelegate(), &RowDelegate::arrowClicked);
    QSignalSpy chosen(&view, &RowListView::rowChosen);

    const QRect row = view.visualRect(view.model()->index(2, 0));
    EXPECT_EQ(row.width(), view.viewport()->width());
    // Built from the viewport's width rather than taken from visualRect, so the click goes where
    // the user sees the arrow, even if the view's idea of the row's width were wrong.
    const QRect seen(0, row.top(), view.viewport()->width(), row.height());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, RowDelegate::arrowRect(seen).center());
    EXPECT_EQ(arrows.count(), 1);
    // The click belongs to the arrow alone and must not choose the row as well.
    EXPECT_EQ(chosen.count(), 0);
}

TEST(RowListTest, ReturnTakesTheRowTheArrowsReached) {
    RowListView view;
    view.resize(360, 300);
    view.rows()->setRows(manyRows(20));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy chosen(&view, &RowListView::rowChosen);
    // Makes sure that no row is current, in case the view picked one when it was shown.
    view.setCurrentIndex({});
    QTest::keyClick(&view, Qt::Key_Return);  // no row reached yet
    EXPECT_EQ(chosen.count(), 0);

    view.setCurrentIndex(view.model()->index(2, 0));
    // Down moves from row 2 to row 3, and Return reports the row reached, not the one set by the
    // test.
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toModelIndex().row(), 3);
    // Enter on the keypad arrives with KeypadModifier set, so a check for no modifiers at all
    // would miss it. Return with Ctrl, however, must not choose the row.
    QTest::keyClick(&view, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(chosen.count(), 2);
    QTest::keyClick(&view, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(chosen.count(), 2);
}

TEST(RowListTest, TheCurrentRowIsOutlinedOnlyOnceTheKeyboardMovedIn) {
    RowListView view;
    view.rows()->setRows(manyRows(3));
    const QModelIndex index = view.model()->index(1, 0);
    // Paints a single row into an image with the given style state and returns the colour in the
    // middle of its top line, where the outline would be.
    const auto topEdge = [&](QStyle::State state) {
        QImage image(360, RowDelegate::kRowHeight, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.rect = image.rect();
        option.state = QStyle::State_Enabled | state;
        option.widget = &view;
        view.rowDelegate()->paint(&painter, option, index);
        // The painter has to finish before the image is read.
        painter.end();
        return image.pixelColor(image.width() / 2, 0);
    };
    const QColor outline = Theme::named("ThemeColor");
    EXPECT_NE(topEdge({}), outline);
    EXPECT_NE(topEdge(QStyle::State_HasFocus), outline);  // focus from a mouse click
    // Qt adds State_KeyboardFocusChange once the keyboard has been used to move focus in the
    // window. The comparison is exact, so the outline must cover this line fully and not blend
    // with what lies beneath.
    EXPECT_EQ(topEdge(QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange), outline);
}

TEST(FlagCacheTest, DroppingUnusedKeepsWhatAScreenStillShows) {
    // The cache is shared by the process and may hold pixmaps from earlier tests, so the counts
    // are compared with a starting value and not with fixed numbers.
    Icons& icons = Icons::shared();
    // This copy stands for a screen still showing the flag. QPixmap shares its data between
    // copies, so the cache can tell that the flag is in use.
    QPixmap shown = icons.flagPixmap("de", {30, 20}, 1.0);
    ASSERT_FALSE(shown.isNull());
    icons.flagPixmap("fr", {30, 20}, 1.0);  // painted once, held by no one after
    icons.dropUnused();
    const std::size_t held = icons.cachedPixmaps();
    // Equal cache keys mean the same pixel data, so the flag came from the cache and wasn't drawn
    // again.
    EXPECT_EQ(icons.flagPixmap("de", {30, 20}, 1.0).cacheKey(), shown.cacheKey());
    EXPECT_EQ(icons.cachedPixmaps(), held);
    icons.flagPixmap("fr", {30, 20}, 1.0);
    EXPECT_EQ(icons.cachedPixmaps(), held + 1) << "the unheld flag was drawn again";
}

TEST(FlagCacheTest, AFlagIsRenderedOncePerSizeAndRatio) {
    Icons& icons = Icons::shared();
    const QPixmap first = icons.flagPixmap("pl", {24, 18}, 1.0);
    ASSERT_FALSE(first.isNull());
    const std::size_t held = icons.cachedPixmaps();
    EXPECT_EQ(icons.flagPixmap("pl", {24, 18}, 1.0).cacheKey(), first.cacheKey());
    EXPECT_EQ(icons.flagPixmap("PL", {24, 18}, 1.0).isNull(), false);
    EXPECT_EQ(icons.cachedPixmaps(), held + 1);  // "PL" is a key of its own, drawn once
    const QPixmap sharp = icons.flagPixmap("pl", {24, 18}, 2.0);
    // The ratio multiplies the pixels but not the size on screen: 24 by 18 at 2.0 is 48 by 36
    // pixels and is still laid out as 24 by 18.
    EXPECT_EQ(sharp.size(), QSize(48, 36));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(24, 18));
    EXPECT_NE(sharp.cacheKey(), first.cacheKey());
    // Kept 4:3 inside a square box.
    EXPECT_EQ(icons.flagPixmap("de", {32, 32}, 1.0).size(), QSize(32, 24));
    // An unknown country code still gets a picture, while a box with no width gets a null pixmap.
    EXPECT_FALSE(icons.flagPixmap("zz", {24, 18}).isNull());  // the default location
    EXPECT_TRUE(icons.flagPixmap("de", {0, 18}).isNull());
}

TEST(ListTransformersTest, EveryListTheModelsPublishIsAList) {
    ValueTransformerRegistry registry;
    registerKitTransformers(registry, {});
    catalogue::Server server;
    // Each value is paired with whether it is an empty list; nullopt marks values that aren't
    // lists at all.
    const std::vector<std::pair<std::any, std::optional<bool>>> cases = {
        {AnyList{}, true},
        {AnyList{std::any(1)}, false},
        {std::vector<catalogue::Server>{}, true},
        {std::vector<catalogue::Server>{server}, false},
        {std::vector<catalogue::ServerPtr>{std::make_shared<catalogue::Server>()}, false},
        {std::vector<std::string>{}, true},
        {std::vector<ListRow>{ListRow{}}, false},
        {std::any(5), std::nullopt},
        {std::any(), std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [value, empty] = cases[i];
        // A value that isn't a list gives false from both transformers. For 5 neither "empty" nor
        // "not empty" holds, so one can't be used as the negation of the other.
        EXPECT_EQ(registry.transform("CountriesEmptyValueTransformer", value),
                  QVariant(empty.value_or(false)))
            << i;
        EXPECT_EQ(registry.transform("CountriesNotEmptyValueTransformer", value),
                  QVariant(empty.has_value() && !*empty))
            << i;
    }
}

TEST(SheetSegueTest, SheetsWaitTheirTurnAndAChildIsSizedAfterPrepare) {
    SceneRegistry scenes;
    scenes.add("Main", "Panel", [](QWidget* parent) { return new QLabel(parent); });
    SegueRegistry segues(scenes);
    segues.add("segueSheet", Segue{"Main", "Panel", SegueKind::Sheet});
    segues.add("segueChild", Segue{"Main", "Panel", SegueKind::Child});
    QWidget window;
    window.resize(760, 500);
    window.show();

    // Both calls return their destination at once, though only the first sheet is shown; a
    // returned widget is therefore no proof that it is visible.
    QWidget* first = segues.perform("segueSheet", &window);
    QWidget* second = segues.perform("segueSheet", &window);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    SheetQueue* queue = SheetQueue::of(&window);
    ASSERT_NE(queue->current(), nullptr);
    // The queue's current widget is the surface around the destination, not the destination
    // itself, hence the ancestor check.
    EXPECT_TRUE(queue->current()->isAncestorOf(first));
    EXPECT_EQ(queue->current()->property("kitSurface").toString(), QStringLiteral("sheet"));
    EXPECT_EQ(queue->waiting(), 1u);
    EXPECT_FALSE(second->isVisible());
    // Dismissing the sheet on show brings up the waiting one straight away, so the queue goes from
    // one current and one waiting to one and none.
    segues.dismiss(first);
    ASSERT_NE(queue->current(), nullptr);
    EXPECT_TRUE(queue->current()->isAncestorOf(second));
    EXPECT_EQ(queue->waiting(), 0u);
    segues.dismiss(second);
    EXPECT_EQ(queue->current(), nullptr);

    // The prepare callback runs before the child is given its size. A child it resized keeps that
    // size; the one performed below without a callback fills the window.
    QWidget* sized = segues.perform("segueChild", &window,
                                    [](QWidget* destination) { destination->resize(300, 200); });
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->size(), QSize(300, 200));  // not stretched over the source
    QWidget* filled = segues.perform("segueChild", &window);
    EXPECT_EQ(filled->geometry(), window.rect());
}

class ThemedScreen : public BaseViewController {
  public:
    using BaseViewController::BaseViewController;
    // Counts the calls of the base's hook, so the test can tell a change that was missed from one
    // reported twice.
    int themeChanges = 0;

  protected:
    void themeChanged() override { ++themeChanges; }
};

TEST(BaseViewControllerTest, GivesAScreenTheThemeChangeTheSheetQueueAndItsHop) {
    // Declared first and so destroyed last: the window and the screen that listens to this centre
    // are gone before it.
    platform::NotificationCenter center;
    QWidget window;
    auto* screen = new ThemedScreen(nullptr, center, &window);
    EXPECT_EQ(screen->sheetQueue(), SheetQueue::of(&window));

    // The notification is posted from another thread and join() waits for the post to finish, so a
    // count still at 0 means the hook wasn't called on that thread.
    std::thread([&center] {
        center.post(ThemeNotifier::kThemeDidChangeNotification, std::string("light"));
    }).join();
    EXPECT_EQ(screen->themeChanges, 0);  // reaches the screen on the GUI thread
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->themeChanges == 1; }, 20000));

    int heard = 0;
    screen->hop("VPNStateNotification", [&heard](const platform::Notification&) { ++heard; });
    std::thread([&center] { center.post("VPNStateNotification"); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard == 1; }, 20000));
    // Deleting the screen must end both its theme observer and the hop. The counter lives in the
    // test, so it can still be read after the screen has gone.
    delete screen;
    center.post("VPNStateNotification");
    center.post(ThemeNotifier::kThemeDidChangeNotification, std::string("dark"));
    // Gives anything queued for the deleted screen its chance to run; without this a late call
    // would go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, 1);
}

TEST(AlertIconTest, AlertsShowTheAppsOwnImagesForEachStyle) {
    // Made outside the loop so that it outlives the dialogs, which are given a reference to it.
    core::Localizer localizer(std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
    const std::vector<std::pair<AlertStyle, QColor>> cases = {
        {AlertStyle::Warning, QColor(0xf5, 0xb8, 0x3d)},
        {AlertStyle::Informational, QColor(0x3d, 0x8b, 0xfd)},
        {AlertStyle::Critical, QColor(0xe5, 0x48, 0x4d)},
    };
    for (const auto& [style, colour] : cases) {
        AlertSpec spec;
        spec.message = AlertText::key("coc.alert.title");
        spec.style = style;
        spec.buttons = {"coc.alert.button.one"};
        AlertDialog dialog(spec, localizer);
        auto* icon = dialog.findChild<QLabel*>(QStringLiteral("alertIcon"));
        ASSERT_NE(icon, nullptr);
        const QImage image = icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        // The point is set on a 48 by 48 grid and scaled to the image: (14, 38) at 48 pixels and
        // (28, 76) at 96. Multiplying first matters, since 14 / 48 alone is 0 in integers.
        const QColor at = image.pixelColor(image.width() * 14 / 48, image.height() * 38 / 48);
        // The three channel differences together must stay under 30, which leaves room for slight
        // differences in rendering but still keeps the three styles' colours apart.
        EXPECT_LT(std::abs(at.red() - colour.red()) + std::abs(at.green() - colour.green()) +
                      std::abs(at.blue() - colour.blue()),
                  30)
            << static_cast<int>(style);
    }
}

}  // namespace
}  // namespace qox::kit
