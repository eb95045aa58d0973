// A web view's gestures: only the user's own click or activating key, once each, while fresh.
#include "ui/account/user_gesture_tracker.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace qox::ui::account {
namespace {

using namespace std::chrono_literals;

// Sends synthetic mouse and key events to two children of a watched widget and checks what take()
// then reports. One child exists when watch() is called and the other is added afterwards, so both
// ways of reaching the tracker are covered. The tracker reads its time from now_ through a
// callback, so a test ages a gesture by advancing that field, without waiting.
class UserGestureTrackerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        view_ = std::make_unique<QWidget>();
        early_ = new QWidget(view_.get());
        tracker_ = new UserGestureTracker(view_.get(), [this] { return now_; });
        tracker_->watch(view_.get());
        // WebEngine's drawing widget comes after the view is shown, and again later.
        late_ = new QWidget(view_.get());
    }

    std::unique_ptr<QWidget> view_;
    QWidget* early_ = nullptr;
    QWidget* late_ = nullptr;
    UserGestureTracker* tracker_ = nullptr;
    std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

TEST_F(UserGestureTrackerTest, EachClickOrActivatingKeyCountsOnce) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> act;
        bool gesture;
    };
    // A left press alone expects false while a press with its release expects true, so a click
    // counts only once the button is let go.
    const std::vector<Case> cases = {
        {"left click", [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }, true},
        {"middle click", [](QWidget* w) { QTest::mouseClick(w, Qt::MiddleButton); }, true},
        {"right click", [](QWidget* w) { QTest::mouseClick(w, Qt::RightButton); }, false},
        {"press alone", [](QWidget* w) { QTest::mousePress(w, Qt::LeftButton); }, false},
        {"mouse move", [](QWidget* w) { QTest::mouseMove(w, QPoint(5, 5)); }, false},
        {"Return", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }, true},
        {"Enter", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Enter); }, true},
        {"Space", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Space); }, true},
        {"a letter", [](QWidget* w) { QTest::keyClick(w, Qt::Key_A); }, false},
        {"held Return",
         [](QWidget* w) {
             // The last argument marks the event as auto-repeat, which keyClick does not set, so
             // the event is built by hand.
             QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
             QApplication::sendEvent(w, &repeat);
         },
         false},
    };
    for (const auto& c : cases) {
        for (QWidget* target : {early_, late_}) {
            SCOPED_TRACE(std::string(c.name) + (target == early_ ? " early" : " late"));
            // The clock stands still in this test, so a gesture left over from the case before
            // would still be fresh and show up here.
            EXPECT_FALSE(tracker_->take());
            c.act(target);
            EXPECT_EQ(tracker_->take(), c.gesture);
            EXPECT_FALSE(tracker_->take());
        }
    }
}

TEST_F(UserGestureTrackerTest, AGestureGoesStaleAndANewOneTakesItsPlace) {
    QTest::mouseClick(late_, Qt::LeftButton);
    // The limit is inclusive: an age of exactly kValidity still counts, and one millisecond more
    // does not.
    now_ += UserGestureTracker::kValidity;
    EXPECT_TRUE(tracker_->take());

    QTest::mouseClick(late_, Qt::LeftButton);
    now_ += UserGestureTracker::kValidity + 1ms;
    EXPECT_FALSE(tracker_->take());

    QTest::mouseClick(late_, Qt::LeftButton);
    now_ += 10s;
    // The key press replaces the click made 10 s earlier instead of queueing behind it, so the
    // second take() finds nothing.
    QTest::keyClick(late_, Qt::Key_Return);
    EXPECT_TRUE(tracker_->take());
    EXPECT_FALSE(tracker_->take());
}

}  // namespace
}  // namespace qox::ui::account
