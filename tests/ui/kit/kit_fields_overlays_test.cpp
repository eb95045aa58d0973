/*
 * Drives the kit's text fields, its line-spaced text view, the popover and the toast with Qt
 * events and checks what a user or a screen reader would meet. The text field tests that depend on
 * focus put their fields in a FieldWindow, because focus works only in an active window. The
 * popover tests use a window registry of their own, but the scene registry and the default
 * notification centre are shared by the process, so what one test registers there can be seen by
 * the next. The toast test moves time by hand, with a fake scheduler for the stay and by seeking
 * the animation for the fades.
 */
#include "platform/fake_timer_scheduler.h"
#include "platform/notification_center.h"
#include "typed_children.h"
#include "ui/kit/nib_loadable.h"
#include "ui/kit/popover.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/toast_view.h"
#include "ui/kit/window_registry.h"

#include <QAccessible>
#include <QApplication>
#include <QMainWindow>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace qox::kit {
namespace {

using namespace std::chrono_literals;

// A shown, active window holding the given fields in a column.
class FieldWindow : public QWidget {
  public:
    // The layout reparents the fields to this window, so fields made with new are deleted with it
    // and a test must not delete them itself.
    explicit FieldWindow(std::vector<QWidget*> fields) {
        auto* column = new QVBoxLayout(this);
        for (QWidget* field : fields) column->addWidget(field);
        show();
        activateWindow();
        // EXPECT rather than ASSERT, because ASSERT returns from the enclosing function with a
        // value, which a constructor can't do. After a timeout the test body therefore still runs.
        EXPECT_TRUE(QTest::qWaitForWindowActive(this, 20000));
    }
};

TEST(TextFieldTest, FocusCallbacksRunOnceEachAndTheCaretTurnsGrey) {
    auto* first = new CustomTextField;
    auto* search = new CustomSearchField;
    first->setPlaceholderText(QStringLiteral("Name"));
    search->setPlaceholderText(QStringLiteral("Search"));
    FieldWindow window({first, search});
    int focused = 0;
    int unfocused = 0;
    search->setOnFocus([&focused] { ++focused; });
    search->setOnUnfocus([&unfocused] { ++unfocused; });

    first->setFocus();
    QTest::keyClick(first, Qt::Key_Tab);  // reading order: the search field is next
    ASSERT_TRUE(search->hasFocus());
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(unfocused, 0);
    EXPECT_EQ(search->caretColor(), QColor(111, 118, 124));
    EXPECT_TRUE(search->caretShown());
    // Shift+Tab goes back to the first field, so only the unfocus count moves: 1 and 0 become 1
    // and 1.
    QTest::keyClick(search, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(unfocused, 1);

    // Fields are named by their placeholder when their screen gave no name.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(search)->text(QAccessible::Name), "Search");
}

TEST(TextFieldTest, EscapeClearsTheSearchAndAnEmptyFieldLetsItThrough) {
    auto* search = new CustomSearchField;
    FieldWindow window({search});
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("pol"));
    EXPECT_EQ(search->text(), "pol");
    QSignalSpy edited(search, &QLineEdit::textEdited);
    // The event is built by hand so that its accepted flag can be read afterwards, which keyClick
    // doesn't offer. sendEvent is synchronous. A key the field ignores goes on to its parent, here
    // the FieldWindow, which has no key handler, so the flag still reads as ignored at the end.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(search, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_TRUE(search->text().isEmpty());
    // QLineEdit emits textEdited for a user's edits but not for setText, so code listening for
    // edits hears of the clearing only if the field reports it as one. The second Escape finds no
    // text and must not report again.
    ASSERT_EQ(edited.count(), 1);  // an edit of the user's, as the clear button's
    EXPECT_TRUE(edited[0][0].toString().isEmpty());
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(search, &again);
    EXPECT_FALSE(again.isAccepted());
    EXPECT_EQ(edited.count(), 1);
}

TEST(TextFieldTest, CursorColourColoursTheFieldsOwnCaretOnly) {
    auto* first = new KwTextField;
    FieldWindow firstWindow({first});
    auto* second = new KwTextField;
    FieldWindow secondWindow({second});
    // Two windows hold one field each, so a colour kept in shared state instead of in the field
    // would show up on the first.
    second->setCursorColor(QColor(Qt::magenta));
    EXPECT_EQ(second->caretColor(), QColor(Qt::magenta));
    EXPECT_FALSE(first->caretColor().has_value());
    second->setCursorColor(std::nullopt);  // no colour: the last one stays
    EXPECT_EQ(second->caretColor(), QColor(Qt::magenta));

    // The cell follows the same rule for its placeholder: no colour leaves the palette as it was,
    // and a colour replaces the palette's entry.
    KwTextFieldCell cell;
    const QColor before = cell.palette().color(QPalette::PlaceholderText);
    cell.setPlaceholderTextColor(std::nullopt);
    EXPECT_EQ(cell.palette().color(QPalette::PlaceholderText), before);
    cell.setPlaceholderTextColor(QColor(Qt::cyan));
    EXPECT_EQ(cell.palette().color(QPalette::PlaceholderText), QColor(Qt::cyan));
}

TEST(SpaceTextViewTest, SpacingAppliesToTheTextPresentWhenSet) {
    SpaceTextView view;
    // The narrow width forces the six words to wrap, since the pitch can be measured only between
    // two lines.
    view.resize(60, 200);
    view.setText(QStringLiteral("one two three four five six"));
    EXPECT_FALSE(view.spacingApplied());  // the default 15 waits to be set
    view.setSpaceBetweenLines(20);
    const auto tops = view.lineTops();
    ASSERT_GE(tops.size(), 2u);
    const double natural = QFontMetricsF(view.font()).height();
    // The distance between line tops is the font's natural height, capped at 20, plus the spacing
    // of 20. A natural height of 15 gives 35, and one of 24 gives 40.
    EXPECT_NEAR(tops[1] - tops[0], std::min(natural, 20.0) + 20, 0.5);
    // New text arrives without the spacing, so a caller has to set it again after each setText.
    view.setText(QStringLiteral("later"));
    EXPECT_FALSE(view.spacingApplied());
}

TEST(PopOverTest, IsAddedOnceToTheFirstWindowAndNeverWithoutOne) {
    WindowRegistry windows;
    PopOver orphan;
    // With no window registered the call does nothing, and the popover keeps no parent.
    orphan.showInMainWindow(windows);
    EXPECT_EQ(orphan.parentWidget(), nullptr);

    QMainWindow window;
    auto* central = new QWidget;
    window.setCentralWidget(central);
    window.resize(400, 300);
    window.show();
    windows.add(&window);
    auto* popover = new PopOver;
    popover->showInMainWindow(windows);
    // The second call must find the popover already in place: one child, not two, covering the
    // whole central widget.
    popover->showInMainWindow(windows);
    EXPECT_EQ(qox::testing::childrenOfType<PopOver>(*central).size(), 1);
    EXPECT_EQ(popover->geometry(), central->rect());
    EXPECT_EQ(popover->backgroundShown(), QColor(0, 0, 0, 166));

    std::vector<std::string> posted;
    // The observer is declared after the vector and so destroyed before it, which keeps the
    // captured reference valid for as long as the observer exists.
    auto observer = platform::NotificationCenter::defaultCenter().addScopedObserver(
        PopOver::kDismissPopOver,
        [&posted](const platform::Notification& n) { posted.push_back(n.name); });
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_EQ(posted.size(), 1u);
    popover->removeFromWindow();
}

TEST(PopOverTest, TheSortFlowIsClearAndCarriesTheSortViewWhenOneCanBeBuilt) {
    WindowRegistry windows;
    QWidget window;
    window.resize(400, 300);
    window.show();
    windows.add(&window);

    // This half has to run before the builder is registered below, because it checks the case
    // where the shared registry knows no "SortView".
    auto* withoutBuilder = new PopOver;
    withoutBuilder->setPopOverFlow(PopOver::PopOverFlow::Sort);
    withoutBuilder->showInMainWindow(windows);  // "SortView" not registered: nothing added
    EXPECT_EQ(withoutBuilder->sortView(), nullptr);
    EXPECT_EQ(withoutBuilder->backgroundShown(), QColor(Qt::transparent));
    delete withoutBuilder;

    SceneRegistry::shared().add(kNibStoryboard, "SortView", [](QWidget* parent) {
        auto* sort = new QPushButton(QStringLiteral("Popularity"), parent);
        sort->setGeometry(10, 10, 120, 30);
        return sort;
    });
    auto* popover = new PopOver;
    popover->setPopOverFlow(PopOver::PopOverFlow::Sort);
    popover->showInMainWindow(windows);
    ASSERT_NE(popover->sortView(), nullptr);
    // The view keeps the geometry its builder gave it; the popover doesn't stretch it.
    EXPECT_EQ(popover->sortView()->geometry(), QRect(10, 10, 120, 30));
    // focusWidget is asked of the window rather than hasFocus of the view, so the check holds even
    // if the window isn't active.
    EXPECT_EQ(window.focusWidget(), popover->sortView());  // its first control

    int dismissals = 0;
    auto observer = platform::NotificationCenter::defaultCenter().addScopedObserver(
        PopOver::kDismissPopOver, [&dismissals](const platform::Notification&) { ++dismissals; });
    QTest::keyClick(popover->sortView(), Qt::Key_Escape);  // passed up from the chooser
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(loadFromNib("NoSuchView"), nullptr);
    // The shared registry outlives this test, so the builder, whose button would otherwise turn up
    // in later tests, is replaced by one that builds nothing.
    SceneRegistry::shared().add(kNibStoryboard, "SortView", [](QWidget*) { return nullptr; });
}

TEST(ToastTest, FadesInStaysASecondAndGoesWithoutTakingFocus) {
    platform::FakeClock clock;
    platform::FakeTimerScheduler scheduler(clock);
    auto* field = new CustomTextField;
    FieldWindow window({field});
    window.resize(400, 300);
    field->setFocus();

    const QString message = QStringLiteral("Link Copied, and a message far too long for it");
    // A QPointer turns null when the toast is deleted, which is how the end of the test sees that
    // it has gone.
    QPointer<ToastView> toast = showToast(&window, message, scheduler);

    ASSERT_TRUE(toast);
    // In a 400 by 300 window the 200 by 40 toast is centred, (400 - 200) / 2 = 100, and ends 20
    // above the bottom, 300 - 20 - 40 = 240.
    EXPECT_EQ(toast->geometry(), QRect(100, 240, 200, 40));
    const QRect label = toast->messageLabel()->geometry();
    EXPECT_GE(label.left(), ToastView::kMargin);
    // QRect::right() is the last column inside the rectangle, so one is added to get the edge.
    EXPECT_LE(label.right() + 1, 200 - ToastView::kMargin);
    EXPECT_EQ(label.center().x(), QRect(0, 0, 200, 40).center().x());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(toast->focusPolicy(), Qt::NoFocus);
    QAccessibleInterface* announced = QAccessible::queryAccessibleInterface(toast);
    EXPECT_EQ(announced->role(), QAccessible::AlertMessage);
    // The accessible name is the whole message, even when the label has no room for it.
    EXPECT_EQ(announced->text(QAccessible::Name), message);

    // Runs the toast's fade to its end.
    auto endFade = [&toast] {
        // The animation is looked up on every call because the fade-in and the fade-out are
        // separate objects. A failed ASSERT leaves only this lambda, not the test.
        const auto fades = toast->findChildren<QPropertyAnimation*>();
        ASSERT_EQ(fades.size(), 1);
        EXPECT_EQ(fades.front()->duration(), 300);
        // Seeking to the full duration finishes the animation at once, so its end is handled
        // without 300 ms of waiting.
        fades.front()->setCurrentTime(fades.front()->duration());
        // Deferred deletions are carried out here because no event loop is running. Without this
        // the finished fade would still be a child of the toast, and after the second fade the
        // toast would still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    EXPECT_EQ(scheduler.pendingCount(), 0u);  // the stay starts once the fade-in is over
    endFade();
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    // The stay is exactly one second: at 999 ms no fade-out exists yet, and one millisecond later
    // it does.
    scheduler.advance(999ms);
    EXPECT_TRUE(toast->findChildren<QPropertyAnimation*>().isEmpty());
    scheduler.advance(1ms);
    endFade();
    EXPECT_TRUE(toast.isNull());
    EXPECT_EQ(showToast(nullptr, QStringLiteral("x"), scheduler), nullptr);
}

}  // namespace
}  // namespace qox::kit
