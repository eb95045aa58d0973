#include "ui/kit/animation_view.h"
#include "platform/fake_timer_scheduler.h"
#include "platform/fakes.h"
#include "ui/kit/nested_effects.h"

#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace qox::kit {
namespace {

// The areas each paint event of the watched widget covers.
struct PaintRecorder : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
    std::vector<QRegion> regions;
};

struct AnimationFixture {
    AnimationFixture() { AnimationView::setResourcePath(QOX_RESOURCES_DIR); }
    platform::FakeClock clock;
    std::shared_ptr<platform::FakeTimerScheduler> timers =
        std::make_shared<platform::FakeTimerScheduler>(clock);
    AnimationView view{nullptr, timers};
    std::vector<bool> completions;
    AnimationView::Completion record = [this](bool finished) { completions.push_back(finished); };
};

TEST(AnimationViewTest, OnceRunsToTheLastFrameAndSaysSo) {
    AnimationFixture f;
    f.view.setAnimation("connecting_start");
    ASSERT_TRUE(f.view.hasAnimation());
    ASSERT_EQ(f.view.frameCount(), 20);
    f.view.play(f.record);
    f.timers->advance(std::chrono::milliseconds(33 * 10));
    EXPECT_EQ(f.view.currentFrame(), 10);
    EXPECT_TRUE(f.completions.empty());
    f.timers->advance(std::chrono::seconds(2));
    EXPECT_EQ(f.completions, std::vector<bool>{true});
    EXPECT_FALSE(f.view.isPlaying());
    EXPECT_EQ(f.timers->pendingCount(), 0u);
}

TEST(AnimationViewTest, ForeverLoopsAndAReplacedPlayHearsFalse) {
    AnimationFixture f;
    f.view.setAnimation("connecting_loop");
    f.view.setLoop(AnimationView::Loop::Forever);
    f.view.play(f.record);
    f.timers->advance(std::chrono::seconds(5));
    EXPECT_TRUE(f.view.isPlaying());
    EXPECT_TRUE(f.completions.empty());
    f.view.play(f.record);  // a new play replaces the running one
    f.view.setAnimation("connected_loop");
    EXPECT_EQ(f.completions, (std::vector<bool>{false, false}));
    EXPECT_EQ(f.timers->pendingCount(), 0u);
}

TEST(AnimationViewTest, FramesAreFittedAndMissingAnimationsFallBack) {
    AnimationFixture f;
    f.view.setAnimation("connected_loop");
    const QImage wide = f.view.renderFrame(0, QSize(400, 200));
    ASSERT_EQ(wide.size(), QSize(400, 200));
    EXPECT_GT(qAlpha(wide.pixel(200, 100)), 200);  // the filled circle in the middle
    EXPECT_EQ(qAlpha(wide.pixel(10, 100)), 0);     // the sides stay clear: aspect fit

    f.view.setAnimation("no_such_animation");
    EXPECT_FALSE(f.view.hasAnimation());
    EXPECT_TRUE(f.view.renderFrame(0, QSize(10, 10)).isNull());
    f.view.play(f.record);
    EXPECT_EQ(f.completions, std::vector<bool>{false});
    f.view.setAnimation("../theme/colors");
    EXPECT_FALSE(f.view.hasAnimation());

    f.view.resize(100, 100);
    f.view.setAnimation("Connected");  // no animation, but an image of that name
    const QImage shown = f.view.grab().toImage();
    EXPECT_GT(qAlpha(shown.pixel(50, 10)), 0);
}

TEST(AnimationViewTest, LoopsRestWhileHiddenAndRedrawTheirFirstLap) {
    AnimationFixture f;
    const auto frame = std::chrono::milliseconds(33);
    f.view.resize(100, 100);
    f.view.setAnimation("wave");
    f.view.setLoop(AnimationView::Loop::Forever);
    f.view.show();
    f.view.play(f.record);
    ASSERT_EQ(f.view.frameCount(), 60);
    f.timers->advance(frame * 7);
    const QImage seventh = f.view.grab().toImage();
    f.timers->advance(frame * 23);
    EXPECT_NE(f.view.grab().toImage(), seventh);

    f.view.hide();
    f.timers->advance(std::chrono::seconds(1));
    EXPECT_EQ(f.view.currentFrame(), 30);
    EXPECT_EQ(f.timers->pendingCount(), 0u);
    EXPECT_TRUE(f.view.isPlaying());
    f.view.show();
    f.timers->advance(frame * 37);  // round to frame 7 of the next lap
    EXPECT_EQ(f.view.currentFrame(), 7);
    EXPECT_EQ(f.view.grab().toImage(), seventh);
    EXPECT_TRUE(f.completions.empty());
}

// The window as the screen shows it, and as a full repaint of it draws it, in one format.
struct ScreenAndFullRender {
    QImage shown;
    QImage full;
};
ScreenAndFullRender screenAndFullRender(QWidget& window) {
    return {
        window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32),
        window.grab().toImage().convertToFormat(QImage::Format_RGB32)};
}

// A loop's later laps repaint only where the frame before or the frame shown draws (nothing
// between two empty frames), and the window shows what a full repaint would.
TEST(AnimationViewTest, ALoopRepaintsOnlyWhereItsFramesDraw) {
    AnimationFixture f;
    QWidget window;
    window.resize(140, 140);
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(QColor(30, 32, 38)));
    AnimationView view(&window, f.timers);
    view.setGeometry(20, 20, 100, 100);
    view.setAnimation("wave");
    view.setLoop(AnimationView::Loop::Forever);
    PaintRecorder painted;
    view.installEventFilter(&painted);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view.play(f.record);
    const auto frame = std::chrono::milliseconds(33);
    f.timers->advance(frame * view.frameCount());  // the first lap keeps its frames
    ASSERT_EQ(view.currentFrame(), 0);

    const auto drawn = [&view](int index) {
        const QImage image = view.renderFrame(index, view.size() * view.devicePixelRatioF());
        QRegion where;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0) where += QRect(x, y, 1, 1);
        return where.boundingRect();
    };
    int skipped = 0;
    for (int step = 1; step < view.frameCount(); ++step) {
        const QRect before = drawn(step - 1);
        const QRect after = drawn(step);
        painted.regions.clear();
        f.timers->advance(frame);
        ASSERT_EQ(view.currentFrame(), step);
        if (before.isEmpty() && after.isEmpty()) {
            EXPECT_TRUE(painted.regions.empty()) << "step " << step;
            ++skipped;
            continue;
        }
        ASSERT_EQ(painted.regions.size(), 1u) << "step " << step;
        EXPECT_TRUE(before.united(after).contains(painted.regions[0].boundingRect()))
            << "step " << step;
        EXPECT_NE(painted.regions[0].boundingRect(), view.rect()) << "step " << step;
    }
    EXPECT_GT(skipped, 0);
    const auto [shown, full] = screenAndFullRender(window);
    EXPECT_EQ(shown, full);
}

// In a parent that fills its own area, a loop's frames repaint from that parent: its fill, the
// frame and whatever stands over the view in it, exactly as the whole window would draw them.
TEST(AnimationViewTest, ALoopInAFilledParentDrawsWhatStandsOverIt) {
    AnimationFixture f;
    QWidget window;
    window.resize(200, 200);
    QWidget page(&window);  // draws nothing of its own
    page.setGeometry(0, 0, 200, 200);
    QWidget host(&page);
    host.setGeometry(30, 30, 120, 120);
    host.setAutoFillBackground(true);
    host.setPalette(QPalette(QColor(30, 32, 38)));
    AnimationView view(&host, f.timers);
    view.setGeometry(10, 10, 100, 100);
    view.setAnimation("wave");
    view.setLoop(AnimationView::Loop::Forever);
    QWidget cover(&host);  // over the view's middle, as a button over its waves
    cover.setGeometry(45, 45, 30, 30);
    cover.setAutoFillBackground(true);
    cover.setPalette(QPalette(QColor(200, 40, 40)));
    PaintRecorder hostPainted;
    host.installEventFilter(&hostPainted);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view.play(f.record);
    const auto frame = std::chrono::milliseconds(33);
    for (int lap = 0; lap < 2; ++lap) {
        for (int step = 0; step < view.frameCount(); ++step) {
            hostPainted.regions.clear();
            f.timers->advance(frame);
            for (const QRegion& region : hostPainted.regions)
                EXPECT_TRUE(view.geometry().contains(region.boundingRect())) << "step " << step;
            if (step % 7 != 0) continue;
            const auto [shown, full] = screenAndFullRender(window);
            ASSERT_EQ(shown, full) << "lap " << lap << " step " << step;
            const qreal ratio = shown.devicePixelRatio();
            EXPECT_EQ(shown.pixelColor((QPointF(90, 90) * ratio).toPoint()), QColor(200, 40, 40));
        }
    }
}

// A page fading as a whole over a filled window, holding a loop in a filled square: the screen
// and a grab show the square faded over the window's fill, never what was under it before (a
// grab's unfilled pixels, the square unfaded), and after the fade its frames again repaint from
// the square alone.
TEST(AnimationViewTest, ALoopInAFadingPageShowsTheFillBehindIt) {
    AnimationFixture f;
    QWidget window;
    window.resize(200, 200);
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(QColor(30, 32, 38)));
    QWidget page(&window);
    page.setGeometry(0, 0, 200, 200);
    QWidget host(&page);
    host.setGeometry(30, 30, 120, 120);
    host.setAutoFillBackground(true);
    host.setPalette(QPalette(QColor(90, 200, 60)));
    AnimationView view(&host, f.timers);
    view.setGeometry(10, 10, 100, 100);
    view.setAnimation("wave");
    view.setLoop(AnimationView::Loop::Forever);
    PaintRecorder hostPainted;
    host.installEventFilter(&hostPainted);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view.play(f.record);
    const auto frame = std::chrono::milliseconds(33);
    f.timers->advance(frame * 5);

    auto* fade = new QGraphicsOpacityEffect(&page);
    fade->setOpacity(0.5);
    startWholeFade(page, fade);
    // Rendered over two different fills: what the window draws covers both alike.
    const auto renderOver = [&window](const QColor& under) {
        QImage image(window.size(), QImage::Format_RGB32);
        image.fill(under);
        window.render(&image);
        return image;
    };
    for (int step = 0; step < view.frameCount(); ++step) {
        if (step % 9 == 0) {
            QCoreApplication::processEvents();  // the fade's own repaint, as the window shows it
            const QImage shown = screenAndFullRender(window).shown;
            const QImage grabbed = renderOver(Qt::magenta);
            ASSERT_EQ(grabbed, renderOver(Qt::cyan)) << "step " << step;
            ASSERT_EQ(shown, grabbed) << "step " << step;
            EXPECT_EQ(shown.pixelColor(35, 35), QColor(60, 116, 49)) << "step " << step;
        }
        f.timers->advance(frame);
    }

    endWholeFade(page);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.graphicsEffect(), nullptr);
    for (int step = 0; step < view.frameCount(); ++step) {
        hostPainted.regions.clear();
        f.timers->advance(frame);
        for (const QRegion& region : hostPainted.regions)
            EXPECT_TRUE(view.geometry().contains(region.boundingRect())) << "step " << step;
    }
    const auto [shown, full] = screenAndFullRender(window);
    EXPECT_EQ(shown, full);
    EXPECT_EQ(shown.pixelColor(35, 35), QColor(90, 200, 60));
}

// A loop's kept frames (cropped to where they draw, as runs of colour numbers) paint exactly the
// pixels of a full render, in the first lap and later ones.
TEST(AnimationViewTest, KeptLoopFramesPaintAsAFullRender) {
    // Every frame of a lap, kept and drawn again; a large view keeps runs of one colour longer
    // than a byte counts.
    for (const auto& [name, side] :
         {std::pair{"wave", 90}, std::pair{"connected_loop", 90}, std::pair{"wave", 640}}) {
        AnimationFixture f;
        f.view.resize(side, side);
        f.view.setAnimation(name);
        f.view.setLoop(AnimationView::Loop::Forever);
        f.view.play(f.record);
        const int step = side > 90 ? 11 : 1;
        for (int lap = 0; lap < 2; ++lap) {
            for (int frame = 0; frame < f.view.frameCount(); frame += step) {
                f.view.setCurrentFrame(frame);
                QImage shown(f.view.size(), QImage::Format_ARGB32_Premultiplied);
                shown.fill(Qt::transparent);
                f.view.render(&shown);
                ASSERT_EQ(shown, f.view.renderFrame(frame, f.view.size()))
                    << name << " frame " << frame << " lap " << lap;
            }
        }
    }
}

// A loop in a window that is minimised (or covered, or hidden) runs no timer at all, and goes
// on from the frame it stood at when the window is back.
TEST(AnimationViewTest, LoopsRunNoTimerWhileTheirWindowIsMinimised) {
    AnimationFixture f;
    QWidget window;
    window.resize(200, 200);
    AnimationView view(&window, f.timers);
    view.resize(100, 100);
    view.setAnimation("wave");
    view.setLoop(AnimationView::Loop::Forever);
    window.show();
    view.play(f.record);
    const auto frame = std::chrono::milliseconds(33);
    f.timers->advance(frame * 5);
    ASSERT_EQ(view.currentFrame(), 5);

    window.setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(f.timers->pendingCount(), 0u);
    f.timers->advance(std::chrono::seconds(1));
    EXPECT_EQ(view.currentFrame(), 5);
    window.setWindowState(Qt::WindowNoState);
    EXPECT_EQ(f.timers->pendingCount(), 1u);
    f.timers->advance(frame * 2);
    EXPECT_EQ(view.currentFrame(), 7);

    window.hide();
    EXPECT_EQ(f.timers->pendingCount(), 0u);
    EXPECT_TRUE(view.isPlaying());
    EXPECT_TRUE(f.completions.empty());
}

}  // namespace
}  // namespace qox::kit
