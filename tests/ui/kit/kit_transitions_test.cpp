/*
 * Drives the segues on real widgets and jumps their animations to the end by hand, so no test
 * waits for real time. A typical test performs a segue, looks at the state while a snapshot stands
 * in for the panel, calls finish, then dismisses and finishes again. The fixture ties five segue
 * ids to three animators over one scene, and its source widget records dismissal notices. finish
 * must get the animator that belongs to the segue, since another one's animations are left
 * untouched.
 */
#include "ui/kit/presentation_animators.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/segue_registry.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace qox::kit {
namespace {

// Runs whatever the animator has running, and what follows it, to the end.
void finish(PresentationAnimator& animator) {
    // One animation can start the next, as the feedback spring starts its nudge, so running() is
    // asked again on each round. The limit of eight keeps a chain that restarts itself from
    // hanging the test.
    for (int guard = 0; guard < 8; ++guard) {
        QAbstractAnimation* animation = animator.running();
        if (animation == nullptr || animation->state() != QAbstractAnimation::Running) break;
        // Reaching the total duration stops the animation and emits its finished signal, inside
        // this call. That is what lets the animator go on to its next step.
        animation->setCurrentTime(animation->totalDuration());
    }
    // Widgets released with deleteLater would otherwise live until an event loop runs, and would
    // still turn up in children() and in the tests' QPointers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A presenter that hears bottom dismissals and checks the panel has gone by then.
class NotifiedPresenter : public QWidget, public TransitionAnimatorNotifiable {
  public:
    // The parent is checked during the call, since a later look couldn't show which came first,
    // removal or notice. A deleted panel makes watched null and also counts as gone.
    void transitionDidDismiss() override {
        ++calls;
        panelStillChild = watched && watched->parentWidget() == this;
    }
    int calls = 0;
    // Starts as true, so a notice that never comes fails a test that expects false.
    bool panelStillChild = true;
    QPointer<QWidget> watched;
};

// A presenting scene with the five segues; each panel is a button that counts its clicks.
class TransitionSceneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scenes.add("Main", "Panel", [this](QWidget* parent) {
            auto* panel = new QPushButton(QStringLiteral("panel"), parent);
            QObject::connect(panel, &QPushButton::clicked, [this] { ++clicks; });
            return panel;
        });
        for (const char* id : {"segueConnectionDetail", "segueFeedback", "segueDashboardFirst",
                               "segueRecent", "segueCancel"}) {
            // The five ids lead to the same scene, so differences between them come from their
            // animators.
            segues.add(id, Segue{"Main", "Panel", SegueKind::Child});
        }
        segues.setAnimator("segueConnectionDetail", detail);
        segues.setAnimator("segueFeedback", feedback);
        for (const char* id : {"segueDashboardFirst", "segueRecent", "segueCancel"}) {
            segues.setAnimator(id, bottom);
        }
        source.resize(400, 300);
        source.show();
    }

    QWidget* perform(const char* id, QSize size = {200, 100}) {
        // The size is set in the prepare step, before the animator places the panel, because the
        // frames depend on it: 200 wide in a 400 wide source gives x = 100.
        return segues.perform(id, &source, [size](QWidget* panel) { panel->resize(size); });
    }

    std::vector<QWidget*> children() const {
        // Qt keeps child widgets in stacking order, lowest first, so back() is the topmost. A
        // running transition's snapshot overlay is in the list too.
        const auto list = source.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        return {list.begin(), list.end()};
    }

    // Must stay declared before segues, which is constructed from it.
    SceneRegistry scenes;
    SegueRegistry segues{scenes};
    std::shared_ptr<ConnectionDetailAnimator> detail = std::make_shared<ConnectionDetailAnimator>();
    std::shared_ptr<FeedbackAnimator> feedback = std::make_shared<FeedbackAnimator>();
    std::shared_ptr<BottomAnimator> bottom = std::make_shared<BottomAnimator>();
    NotifiedPresenter source;
    int clicks = 0;
};

TEST_F(TransitionSceneTest, BottomPanelTakesNoClickBeforeItsZoomEndsAndNotifiesAfterRemoval) {
    for (const char* id : {"segueDashboardFirst", "segueRecent", "segueCancel"}) {
        SCOPED_TRACE(id);
        clicks = 0;
        source.calls = 0;
        QPointer<QWidget> panel = perform(id);
        ASSERT_TRUE(panel);
        // The panel has its final frame while still hidden: centred at (400 - 200) / 2 = 100, with
        // its top at 300 - 100 = 200.
        EXPECT_EQ(panel->geometry(), QRect(100, 200, 200, 100));
        EXPECT_FALSE(panel->isVisible());
        QTest::mouseClick(&source, Qt::LeftButton, {}, QPoint(200, 250));
        EXPECT_EQ(clicks, 0);

        finish(*bottom);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(children().back(), panel.data());
        QTest::mouseClick(&source, Qt::LeftButton, {}, QPoint(200, 250));
        QTest::mouseClick(panel, Qt::LeftButton);
        EXPECT_EQ(clicks, 1);

        source.watched = panel;
        segues.dismiss(panel);
        EXPECT_FALSE(panel->isVisible());  // hidden at once; only its snapshot shrinks
        // The notice waits for the shrinking snapshot to end, although the panel itself is hidden
        // at once.
        EXPECT_EQ(source.calls, 0);
        finish(*bottom);
        EXPECT_EQ(source.calls, 1);
        EXPECT_FALSE(source.panelStillChild);
        // Neither the panel nor its overlay may be left behind, or the next id in the loop would
        // start on a crowded source.
        EXPECT_TRUE(children().empty());
    }
}

// The source can hear dismissals, yet the detail and feedback animators don't notify it: its count
// stays 0 through both round trips.
TEST_F(TransitionSceneTest, OnlyAdoptersOfBottomDismissalsAreNotified) {
    QPointer<QWidget> panel = perform("segueConnectionDetail");
    finish(*detail);
    segues.dismiss(panel);
    finish(*detail);
    panel = perform("segueFeedback");
    finish(*feedback);
    segues.dismiss(panel);
    finish(*feedback);
    EXPECT_EQ(source.calls, 0);

    QWidget plain;  // not an adopter: nothing to call, nothing breaks
    plain.resize(300, 200);
    QPointer<QWidget> other = segues.perform("segueRecent", &plain);
    finish(*bottom);
    segues.dismiss(other);
    finish(*bottom);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(other);
}

TEST_F(TransitionSceneTest, FeedbackLandsBottomRightOrTuckedUnderTheLastChild) {
    QPointer<QWidget> panel = perform("segueFeedback");
    EXPECT_EQ(panel->geometry(), QRect(200, 200, 200, 100));
    finish(*feedback);
    EXPECT_TRUE(panel->isVisible());
    // The panel is the sole child, so the overlay has been deleted and not merely hidden.
    EXPECT_EQ(children(), std::vector<QWidget*>{panel.data()});
    segues.dismiss(panel);
    finish(*feedback);

    // Becomes the last child before the second perform. Its centre is (380, 280), where the
    // panel's bottom right corner goes, so the panel starts at (180, 180).
    auto* button = new QWidget(&source);
    button->setGeometry(360, 260, 40, 40);
    button->show();
    panel = perform("segueFeedback");
    EXPECT_EQ(panel->geometry(), QRect(180, 180, 200, 100));
    finish(*feedback);
    // The panel is stacked below the button, which therefore stays uncovered where the two
    // overlap.
    EXPECT_EQ(children(), (std::vector<QWidget*>{panel.data(), button}));
}

TEST_F(TransitionSceneTest, ConnectionDetailSlidesUpUnderTheThreeTopmostChildren) {
    std::vector<QWidget*> others;
    for (int i = 0; i < 4; ++i) {
        others.push_back(new QWidget(&source));
        others.back()->show();
    }
    QPointer<QWidget> panel = perform("segueConnectionDetail", {200, 120});
    EXPECT_FALSE(panel->isVisible());  // its snapshot rises first
    finish(*detail);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), QRect(100, 180, 200, 120));
    // Four children less three gives index 1: the panel goes above others[0] and below the other
    // three.
    EXPECT_EQ(children(),
              (std::vector<QWidget*>{others[0], panel.data(), others[1], others[2], others[3]}));
    // Moved sideways first, to show that a dismissal also works for a panel that has left its
    // presented position.
    panel->move(40, panel->y());
    segues.dismiss(panel);
    finish(*detail);
    // Passes whether the panel was deleted or just taken off the source; the null check must come
    // first.
    EXPECT_FALSE(panel && panel->parentWidget() == &source);

    delete others[0];
    delete others[1];  // two left: the panel goes below all
    panel = perform("segueConnectionDetail");
    finish(*detail);
    EXPECT_EQ(children().front(), panel.data());
}

// With no area there is nothing to animate, so presenting and dismissing both complete inside
// their calls. That is why finish is not needed and the notice is already counted when dismiss
// returns.
TEST_F(TransitionSceneTest, EmptyPanelsAppearAndGoWithoutASnapshot) {
    QPointer<QWidget> panel = perform("segueDashboardFirst", {0, 0});
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(bottom->running(), nullptr);
    source.watched = panel;
    segues.dismiss(panel);
    EXPECT_EQ(source.calls, 1);
    EXPECT_TRUE(snapshotImage(nullptr).isNull());
}

TEST_F(TransitionSceneTest, EachTransitionStartsWhereAndLastsAsLongAsItShould) {
    // Searches afresh on each call, because an overlay lasts for one transition and a kept pointer
    // would go stale. It finds overlays that are direct children of the source.
    auto overlay = [this]() -> SnapshotOverlay* {
        for (QWidget* child : children()) {
            if (auto* found = dynamic_cast<SnapshotOverlay*>(child)) return found;
        }
        return nullptr;
    };
    // With nothing running the result is -1, which can't be mistaken for a real duration, even 0.
    auto duration = [](PresentationAnimator& animator) {
        return animator.running() != nullptr ? animator.running()->totalDuration() : -1;
    };

    QPointer<QWidget> panel = perform("segueDashboardFirst");
    ASSERT_NE(overlay(), nullptr);
    EXPECT_EQ(overlay()->geometry(), QRect(105, 205, 190, 90));  // inset 5 at a quarter alpha
    EXPECT_DOUBLE_EQ(overlay()->opacity(), 0.25);
    EXPECT_EQ(duration(*bottom), 250);
    finish(*bottom);
    segues.dismiss(panel);
    // Dismissal starts from the panel's full frame, not from the inset one used on the way in.
    EXPECT_EQ(overlay()->geometry(), QRect(100, 200, 200, 100));
    EXPECT_EQ(duration(*bottom), 150);
    finish(*bottom);

    panel = perform("segueConnectionDetail");
    EXPECT_EQ(overlay()->geometry(), QRect(100, 300, 200, 100));  // just below the bottom edge
    EXPECT_DOUBLE_EQ(overlay()->opacity(), 0);
    EXPECT_EQ(duration(*detail), 400);
    finish(*detail);
    segues.dismiss(panel);
    EXPECT_EQ(duration(*detail), 300);
    finish(*detail);

    panel = perform("segueFeedback");
    EXPECT_DOUBLE_EQ(overlay()->scale(), 0);
    EXPECT_EQ(duration(*feedback), 1381);  // the default spring's settling time
    // Ends the spring alone; finish would run the nudge as well and leave nothing to measure.
    feedback->running()->setCurrentTime(1381);
    EXPECT_NEAR(overlay()->scale(), 1, 1e-3);
    // Asks for the running animation again, as the nudge has by now replaced the spring.
    EXPECT_EQ(duration(*feedback), 600);  // the nudge, there and back
    finish(*feedback);
    segues.dismiss(panel);
    EXPECT_EQ(duration(*feedback), 250);
    finish(*feedback);
}

TEST(PresentationAnimatorsTest, TheFiveSeguesGetAnimators) {
    SceneRegistry scenes;
    scenes.add("Main", "Panel", [](QWidget* parent) { return new QWidget(parent); });
    SegueRegistry segues(scenes);
    // Runs before the segues are added below, so an animator can be set for an id that the
    // registry doesn't know yet.
    registerPresentationAnimators(segues);
    QWidget source;
    source.resize(300, 200);
    for (const char* id : {"segueConnectionDetail", "segueFeedback", "segueDashboardFirst",
                           "segueRecent", "segueCancel"}) {
        segues.add(id, Segue{"Main", "Panel", SegueKind::Child});
        QWidget* panel =
            segues.perform(id, &source, [](QWidget* destination) { destination->resize(50, 40); });
        ASSERT_NE(panel, nullptr) << id;
        EXPECT_FALSE(panel->isVisible()) << id << " should animate a snapshot first";
    }
}

}  // namespace
}  // namespace qox::kit
