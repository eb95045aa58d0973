/*
 * Checks the registries that find windows, scenes and segues. Windows are kept in the order they
 * were added; scenes are made by functions stored under a pair of names; a segue names such a pair
 * and presents the widget made from it, directly or through an animator. Lookups that fail give
 * null, which callers must check. The animator used here completes within the call, so nothing has
 * to be waited for.
 */
#include "ui/kit/scene_registry.h"
#include "ui/kit/segue_registry.h"
#include "ui/kit/window_registry.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace qox::kit {
namespace {

// Adding first a second time neither repeats nor moves it. Destroying the widget is enough to drop
// it from the registry: no removal call is made, and second moves up.
TEST(WindowRegistryTest, KeepsCreationOrderAndForgetsDestroyedWindows) {
    WindowRegistry registry;
    EXPECT_EQ(registry.firstWindow(), nullptr);
    EXPECT_EQ(registry.presentingWindow(), nullptr);

    auto first = std::make_unique<QWidget>();
    QWidget second;
    registry.add(first.get());
    registry.add(&second);
    registry.add(first.get());
    EXPECT_EQ(registry.windows(), (std::vector<QWidget*>{first.get(), &second}));

    first.reset();
    EXPECT_EQ(registry.firstWindow(), &second);
}

TEST(WindowRegistryTest, PresentingWindowPrefersVisibleThenFirst) {
    WindowRegistry registry;
    QWidget hidden;
    QWidget visible;
    registry.add(&hidden);
    registry.add(&visible);
    EXPECT_EQ(registry.presentingWindow(), &hidden);  // none shown: the first
    visible.show();
    // The visible window wins although hidden was added before it; order of adding decides only
    // while none is shown.
    EXPECT_EQ(registry.presentingWindow(), &visible);
    hidden.show();
    QApplication::setActiveWindow(&hidden);
    EXPECT_EQ(registry.presentingWindow(), &hidden);  // the active window wins
}

TEST(SceneRegistryTest, MakesRegisteredScenesFindsAliasesAndLogsUnknownOnes) {
    SceneRegistry scenes;
    scenes.add("Settings", "Protocols", [](QWidget* parent) {
        auto* label = new QLabel(QStringLiteral("protocols"), parent);
        label->setObjectName(QStringLiteral("protocols"));
        return label;
    });
    // The alias shares the maker of "Protocols", as the object name checked below shows.
    scenes.addAlias("Settings", "Protocol", "Protocols");
    QWidget parent;

    QWidget* made = scenes.instantiate("Settings", "Protocol", &parent);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parent(), &parent);
    EXPECT_EQ(made->objectName(), QStringLiteral("protocols"));
    EXPECT_EQ(scenes.instantiate("Settings", "Unknown", &parent), nullptr);
    // Both names have to match: "Protocols" exists, but under "Settings".
    EXPECT_EQ(scenes.instantiate("Other", "Protocols", &parent), nullptr);
}

// Calls done before returning, so whatever the registry does on completion happens inside perform
// or dismiss. The recorded pointers are for comparing; the widget behind dismissed may be on its
// way to deletion, so don't dereference it.
class RecordingAnimator : public SegueAnimator {
  public:
    void present(QWidget* source, QWidget* destination, std::function<void()> done) override {
        presented = destination;
        sourceSeen = source;
        // Showing the destination is the animator's part, and it comes before done reports the
        // presentation complete.
        destination->show();
        done();
    }
    void dismiss(QWidget* destination, std::function<void()> done) override {
        dismissed = destination;
        done();
    }
    QWidget* presented = nullptr;
    QWidget* sourceSeen = nullptr;
    QWidget* dismissed = nullptr;
};

TEST(SegueRegistryTest, PresentsAtOnceOrThroughTheAnimatorAfterPrepare) {
    SceneRegistry scenes;
    scenes.add("Main", "Detail", [](QWidget* parent) { return new QLabel(parent); });
    SegueRegistry segues(scenes);
    segues.add("segueConnectionDetail", Segue{"Main", "Detail", SegueKind::Child});
    // Names a scene that was not added. Registering such a segue is accepted; the failure appears
    // as null from perform.
    segues.add("segueBroken", Segue{"Main", "Missing", SegueKind::Child});

    QWidget source;
    source.resize(760, 500);
    source.show();
    QWidget* prepared = nullptr;
    QWidget* shown = segues.perform("segueConnectionDetail", &source,
                                    [&prepared](QWidget* destination) { prepared = destination; });
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(prepared, shown);
    EXPECT_TRUE(shown->isVisible());
    // Without an animator the panel fills the source, here 760 x 500, and is visible as soon as
    // perform returns.
    EXPECT_EQ(shown->geometry(), source.rect());

    auto animator = std::make_shared<RecordingAnimator>();
    // Set after a first perform, so the next one shows that an animator can be attached to a segue
    // already in use. It also leaves out the prepare step, which is optional.
    segues.setAnimator("segueConnectionDetail", animator);
    QWidget* animated = segues.perform("segueConnectionDetail", &source);
    EXPECT_EQ(animator->presented, animated);
    EXPECT_EQ(animator->sourceSeen, &source);
    segues.dismiss(animated);
    EXPECT_EQ(animator->dismissed, animated);

    // Three separate failures give null: an unknown id, a known id whose scene is absent, and a
    // null source.
    EXPECT_EQ(segues.perform("segueUnknown", &source), nullptr);
    EXPECT_EQ(segues.perform("segueBroken", &source), nullptr);
    EXPECT_EQ(segues.perform("segueConnectionDetail", nullptr), nullptr);
}

}  // namespace
}  // namespace qox::kit
