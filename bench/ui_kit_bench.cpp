// A frame of an animation painted through AnimationView, against rlottie's renderSync alone
// into a ready buffer: what the view adds (image, painter, fitting) per frame. Target ≤ 1.3×.
//
// 8-core box under load, medians of eight interleaved runs: renderSync 88 µs, through the view
// 133 µs (1.5×), compositing alone 9 µs. The rest of the gap is QWidget::render's own work on a
// window (its background fill, about 25 µs here, and the paint event's dispatch) and rlottie's
// worker threads, which go idle between two frames and wake more slowly than in a tight loop.
// Pinned to one core (taskset -c 3): renderSync 37 µs, the view 53 µs (1.4×).
#include "ui/kit/animation_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <rlottie.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 240;
const std::string kAnimation = "connected_loop";

std::string animationPath() {
    return std::string(QOX_RESOURCES_DIR) + "/animations/" + kAnimation + ".json";
}

void BM_RenderSyncAlone(benchmark::State& state) {
    auto animation = rlottie::Animation::loadFromFile(animationPath(), false);
    std::vector<std::uint32_t> buffer(kSide * kSide);
    const auto frames = animation->totalFrame();
    std::size_t frame = 0;
    for (auto _ : state) {
        rlottie::Surface surface(buffer.data(), kSide, kSide, kSide * sizeof(std::uint32_t));
        animation->renderSync(frame, surface, true);
        benchmark::DoNotOptimize(buffer.data());
        frame = (frame + 1) % frames;
    }
}
BENCHMARK(BM_RenderSyncAlone);

void BM_AnimationViewFrame(benchmark::State& state) {
    qox::kit::AnimationView::setResourcePath(QOX_RESOURCES_DIR);
    qox::kit::AnimationView view;
    view.resize(kSide, kSide);
    view.setAnimation(kAnimation);
    QImage target(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    const int frames = view.frameCount();
    int frame = 0;
    for (auto _ : state) {
        view.setCurrentFrame(frame);
        frame = (frame + 1) % frames;
        view.render(&target);  // the view's own paint: render, wrap, draw
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_AnimationViewFrame);

// What compositing a finished frame onto a widget costs by itself, for reading the two above.
void BM_CompositeFrameOnly(benchmark::State& state) {
    QImage frame(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::red);
    QImage target(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(QPoint(0, 0), frame);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_CompositeFrameOnly);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
