// A frame of an animation painted through AnimationView, against rlottie's renderSync alone
// into a ready buffer: what the view adds (image, painter, fitting) per frame. Target ≤ 1.3×.
//
// 8-core box under load, medians of eight interleaved runs: renderSync 88 µs, through the view
// 133 µs (1.5×), compositing alone 9 µs. The rest of the gap is QWidget::render's own work on a
// window (its background fill, about 25 µs here, and the paint event's dispatch) and rlottie's
// worker threads, which go idle between two frames and wake more slowly than in a tight loop.
// Pinned to one core (taskset -c 3): renderSync 37 µs, the view 53 µs (1.4×).
// rlottie's pool threads spin briefly before they sleep: in this tight loop any work between two
// renders (here the composite) makes the next render dearer too; 10 µs of idle spinning between
// renders adds about 20 µs a frame to renderSync alone. At 30 fps both pay the wake-up: the
// "Paced" pair sleeps 2 ms between frames, untimed. 8-core box, medians of five: back to back
// 47 µs alone, 70 µs through the view (1.49x); paced 58 and 78 µs (1.35x). A loop's first lap
// also keeps each frame (about 100 µs more a frame, once); its later laps draw kept frames in
// 24 µs, below a render.
// The "Shown" pair repaints the view in its shown window instead, as the screen gets a frame:
// 8-core box, medians of five, 85 µs back to back and 112 µs paced against 46 and 58 µs alone,
// above render()'s 73 and 85 µs, since the backing store is flushed as well.
#include "ui/kit/animation_view.h"
#include "ui/kit/icons.h"
#include "ui/kit/row_list_view.h"
#include "ui/kit/theme.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>

#include <benchmark/benchmark.h>
#include <rlottie.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kSide = 240;
const std::string kAnimation = "connected_loop";

std::string animationPath() {
    return std::string(QOX_RESOURCES_DIR) + "/animations/" + kAnimation + ".json";
}

// How frames follow each other: back to back, or at an animation's pace, when rlottie's pool
// threads have gone to sleep before each render and the render wakes them, in the view and alone
// alike (the "Paced" pair: frames as a user's 30 fps pay them).
enum class Pace { BackToBack, Paced };

void betweenFrames(benchmark::State& state, Pace pace) {
    if (pace == Pace::BackToBack) return;
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    state.ResumeTiming();
}

// One frame an iteration, round the animation's `frames` from the first, paced as asked.
template <typename DrawFrame>
void frameLoop(benchmark::State& state, Pace pace, std::size_t frames, DrawFrame draw) {
    std::size_t frame = 0;
    for (auto _ : state) {
        draw(frame);
        frame = (frame + 1) % frames;
        betweenFrames(state, pace);
    }
}

void renderSyncFrames(benchmark::State& state, Pace pace) {
    auto animation = rlottie::Animation::loadFromFile(animationPath(), false);
    std::vector<std::uint32_t> buffer(kSide * kSide);
    frameLoop(state, pace, animation->totalFrame(), [&](std::size_t frame) {
        rlottie::Surface surface(buffer.data(), kSide, kSide, kSide * sizeof(std::uint32_t));
        animation->renderSync(frame, surface, true);
        benchmark::DoNotOptimize(buffer.data());
    });
}

void BM_RenderSyncAlone(benchmark::State& state) {
    renderSyncFrames(state, Pace::BackToBack);
}
BENCHMARK(BM_RenderSyncAlone);

void BM_RenderSyncAlonePaced(benchmark::State& state) {
    renderSyncFrames(state, Pace::Paced);
}
BENCHMARK(BM_RenderSyncAlonePaced);

// The bench's animation in a view of the drawn size; a looping one is playing, though not shown,
// so no timer runs and the frames a bench sets are the only ones.
std::unique_ptr<qox::kit::AnimationView> benchView(bool looping) {
    qox::kit::AnimationView::setResourcePath(QOX_RESOURCES_DIR);
    auto view = std::make_unique<qox::kit::AnimationView>();
    view->resize(kSide, kSide);
    view->setAnimation(kAnimation);
    if (looping) {
        view->setLoop(qox::kit::AnimationView::Loop::Forever);
        view->play();
    }
    return view;
}

// The least a widget can do to show an rlottie frame, for reading the view's figures: a plain
// widget that renders the frame into a buffer of its own and draws it in its paint event.
// 8-core box, medians of five, two runs: 73 and 60 µs back to back (1.47x and 1.27x renderSync
// alone), 96 and 86 µs paced (1.67x and 1.57x); the view's frame in the same runs 75 and 67 µs,
// 82 and 71 µs paced. The view costs what the bare widget does; the gap to renderSync alone is
// QWidget::render's and the pool threads' waking.
class BareLottieWidget : public QWidget {
  public:
    BareLottieWidget()
        : animation_(rlottie::Animation::loadFromFile(animationPath(), false)),
          buffer_(kSide, kSide, QImage::Format_ARGB32_Premultiplied) {
        setAttribute(Qt::WA_NoSystemBackground);
        resize(kSide, kSide);
    }
    std::size_t frames() const { return animation_->totalFrame(); }
    void setFrame(std::size_t frame) { frame_ = frame; }

  protected:
    void paintEvent(QPaintEvent*) override {
        rlottie::Surface surface(reinterpret_cast<std::uint32_t*>(buffer_.bits()), kSide, kSide,
                                 static_cast<std::size_t>(buffer_.bytesPerLine()));
        animation_->renderSync(frame_, surface, true);
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), buffer_);
    }

  private:
    std::unique_ptr<rlottie::Animation> animation_;
    QImage buffer_;
    std::size_t frame_ = 0;
};

void bareWidgetFrames(benchmark::State& state, Pace pace) {
    BareLottieWidget widget;
    QImage target(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    frameLoop(state, pace, widget.frames(), [&](std::size_t frame) {
        widget.setFrame(frame);
        widget.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    });
}

void BM_BareWidgetFrame(benchmark::State& state) {
    bareWidgetFrames(state, Pace::BackToBack);
}
BENCHMARK(BM_BareWidgetFrame);

void BM_BareWidgetFramePaced(benchmark::State& state) {
    bareWidgetFrames(state, Pace::Paced);
}
BENCHMARK(BM_BareWidgetFramePaced);

// Which frames a bench draws: of an animation played once, of a loop's first lap (each frame is
// rendered and then kept, cropped, its colours numbered) or of its later laps (drawn from the kept
// frame, nothing rendered).
enum class Lap { Single, First, Later };

void viewFrames(benchmark::State& state, Lap lap, Pace pace = Pace::BackToBack) {
    auto view = benchView(lap != Lap::Single);
    QImage target(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    const int frames = view->frameCount();
    if (lap == Lap::Later) {
        for (int frame = 0; frame < frames; ++frame) {  // the first lap
            view->setCurrentFrame(frame);
            view->render(&target);
        }
    }
    frameLoop(state, pace, static_cast<std::size_t>(frames), [&](std::size_t frame) {
        view->setCurrentFrame(static_cast<int>(frame));
        view->render(&target);  // the view's own paint: render, wrap, draw
        benchmark::DoNotOptimize(target.constBits());
        if (lap == Lap::First && static_cast<int>(frame) == frames - 1) {
            state.PauseTiming();
            view->play();  // drops the kept lap: the next frame starts a first lap again
            state.ResumeTiming();
        }
    });
}

void BM_AnimationViewFrame(benchmark::State& state) {
    viewFrames(state, Lap::Single);
}
BENCHMARK(BM_AnimationViewFrame);

void BM_AnimationViewFramePaced(benchmark::State& state) {
    viewFrames(state, Lap::Single, Pace::Paced);
}
BENCHMARK(BM_AnimationViewFramePaced);

// The same frames as a window shows them: the shown view repainted where it stands, through the
// window's backing store (offscreen platform), rather than drawn into an image by render().
void shownViewFrames(benchmark::State& state, Pace pace) {
    auto view = benchView(false);
    view->show();
    QCoreApplication::processEvents();
    frameLoop(state, pace, static_cast<std::size_t>(view->frameCount()), [&](std::size_t frame) {
        view->setCurrentFrame(static_cast<int>(frame));
        view->repaint();
    });
}

void BM_AnimationViewShownFrame(benchmark::State& state) {
    shownViewFrames(state, Pace::BackToBack);
}
BENCHMARK(BM_AnimationViewShownFrame);

void BM_AnimationViewShownFramePaced(benchmark::State& state) {
    shownViewFrames(state, Pace::Paced);
}
BENCHMARK(BM_AnimationViewShownFramePaced);

// A looping animation's frame as a user first sees it, during the first lap after the view shows.
// Same target against BM_RenderSyncAlone.
void BM_AnimationViewFirstLapFrame(benchmark::State& state) {
    viewFrames(state, Lap::First);
}
BENCHMARK(BM_AnimationViewFirstLapFrame);

void BM_AnimationViewFirstLapFramePaced(benchmark::State& state) {
    viewFrames(state, Lap::First, Pace::Paced);
}
BENCHMARK(BM_AnimationViewFirstLapFramePaced);

void BM_AnimationViewLaterLapFrame(benchmark::State& state) {
    viewFrames(state, Lap::Later);
}
BENCHMARK(BM_AnimationViewLaterLapFrame);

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

// The same with a rendered frame of the bench's animation, whose clear and translucent pixels are
// blended rather than copied. 8-core box, medians of five: 4.2 µs, as the opaque copy's 4.1 µs;
// the view's frame then cost 71 µs against 45 µs alone, so the composite is little of the gap.
void BM_CompositeRenderedFrame(benchmark::State& state) {
    const QImage frame = benchView(false)->renderFrame(0, QSize(kSide, kSide));
    QImage target(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    target.fill(QColor(30, 32, 38));
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(QPoint(0, 0), frame);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_CompositeRenderedFrame);

// Long lists. (a) A new 2,000-row vector to the repainted viewport, against the same vector
// through a bare QAbstractListModel reset shown by a bare QListView (what the kit's adapter and
// delegate add); the copy of the vector alone is measured too; (b) one page of scrolling
// against a bare QListView of plain text rows of the same size; (c) 200 distinct flags painted
// from a cold and from a warm cache.
// Targets: (a) and (b) under 16 ms and at most 2x their baselines; (c) warm <= 0.05 ms a flag.
//
// 8-core box under load (~19), medians of five, two runs: (a) 1.12 and 0.82 ms against 0.93
// and 0.62 ms for the bare model and view (1.2-1.3x); the copy alone is 0.034 ms (one page's
// paint by itself is ten copies, so a bound against the bare copy could never hold).
// (b) 0.46 ms against 1.04 ms for the bare view (0.4x: the bare rows go through the style
// sheet's item rules, ours through one delegate). (c) first paint 1.8 ms a flag, cached 0.5 µs.
constexpr int kRows = 2000;
constexpr QSize kListSize(360, 480);

std::vector<qox::kit::ListRow> benchRows(int generation) {
    static const char* kCodes[] = {"de", "pl", "fr", "us", "gb", "jp", "nl", "se"};
    std::vector<qox::kit::ListRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        qox::kit::ListRow row;
        row.id = std::to_string(i);
        row.flagCode = kCodes[(i + generation) % 8];
        row.title = "City " + std::to_string(i + generation);
        row.subtitle = "Region " + std::to_string(i % 50);
        row.showsStar = true;
        row.starred = i % 5 == 0;
        row.hasArrow = i % 2 == 0;
        rows.push_back(std::move(row));
    }
    return rows;
}

void themed() {
    qox::kit::Theme::shared().applyTo(*qobject_cast<QApplication*>(QCoreApplication::instance()));
}

void BM_ListAssignVectorOnly(benchmark::State& state) {
    const std::vector<std::vector<qox::kit::ListRow>> sources = {benchRows(0), benchRows(1)};
    std::vector<qox::kit::ListRow> target;
    std::size_t next = 0;
    for (auto _ : state) {
        target = sources[next];
        next ^= 1;
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(BM_ListAssignVectorOnly)->Unit(benchmark::kMillisecond);

void BM_ListNewVectorToRepaint(benchmark::State& state) {
    themed();
    const std::vector<std::vector<qox::kit::ListRow>> sources = {benchRows(0), benchRows(1)};
    qox::kit::RowListView view;
    view.resize(kListSize);
    view.show();
    view.rows()->setRows(sources[1]);
    QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::size_t next = 0;
    for (auto _ : state) {
        view.rows()->setRows(sources[next]);
        next ^= 1;
        // The list lays itself out after a reset; then the viewport paints its rows.
        QCoreApplication::processEvents();
        view.viewport()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_ListNewVectorToRepaint)->Unit(benchmark::kMillisecond);

// The baseline of (a): the same new vector through the least a Qt list can do with it, a bare
// QAbstractListModel that keeps the vector and resets, shown by a bare QListView of the same
// size with rows of the kit's height and plain titles.
class BareRowsModel : public QAbstractListModel {
  public:
    void setRows(const std::vector<qox::kit::ListRow>& rows) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == Qt::DisplayRole) {
            return QString::fromStdString(rows_[static_cast<std::size_t>(index.row())].title);
        }
        if (role == Qt::SizeHintRole)
            return QSize(kListSize.width(), qox::kit::RowDelegate::kRowHeight);
        return {};
    }

  private:
    std::vector<qox::kit::ListRow> rows_;
};

void BM_BareModelNewVectorToRepaint(benchmark::State& state) {
    themed();
    const std::vector<std::vector<qox::kit::ListRow>> sources = {benchRows(0), benchRows(1)};
    BareRowsModel model;
    QListView view;
    view.setModel(&model);
    view.setUniformItemSizes(true);
    view.resize(kListSize);
    view.show();
    model.setRows(sources[1]);
    QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::size_t next = 0;
    for (auto _ : state) {
        model.setRows(sources[next]);
        next ^= 1;
        QCoreApplication::processEvents();
        view.viewport()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_BareModelNewVectorToRepaint)->Unit(benchmark::kMillisecond);

template <typename View>
void scrollPages(benchmark::State& state, View& view) {
    view.resize(kListSize);
    view.show();
    QCoreApplication::processEvents();
    QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view.verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        view.viewport()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_BareListViewScrollPage(benchmark::State& state) {
    themed();
    QStringList texts;
    for (int i = 0; i < kRows; ++i) texts << QStringLiteral("City %1").arg(i);
    QStringListModel model(texts);
    QListView view;
    view.setModel(&model);
    view.setUniformItemSizes(true);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows as tall as the kit's, so a page holds as many.
    view.setStyleSheet(
        QStringLiteral("QListView::item { height: %1px; }").arg(qox::kit::RowDelegate::kRowHeight));
    scrollPages(state, view);
}
BENCHMARK(BM_BareListViewScrollPage)->Unit(benchmark::kMillisecond);

void BM_ListScrollPage(benchmark::State& state) {
    themed();
    qox::kit::RowListView view;
    view.rows()->setRows(benchRows(0));
    scrollPages(state, view);
}
BENCHMARK(BM_ListScrollPage)->Unit(benchmark::kMillisecond);

std::vector<std::string> distinctFlags(std::size_t count) {
    const auto any = qox::kit::Icons::shared().flagPath("de");
    std::vector<std::string> codes;
    if (!any) return codes;
    const QDir folder = QFileInfo(QString::fromStdString(*any)).dir();
    for (const QString& file : folder.entryList({QStringLiteral("*.svg")}, QDir::Files)) {
        if (codes.size() == count) break;
        codes.push_back(QFileInfo(file).completeBaseName().toStdString());
    }
    return codes;
}

void paintFlags(const qox::kit::Icons& icons, const std::vector<std::string>& codes,
                QImage& target) {
    QPainter painter(&target);
    int x = 0;
    for (const std::string& code : codes) {
        painter.drawPixmap(QPoint(x, 0), icons.flagPixmap(code, QSize(24, 18), 1.0));
        x = (x + 24) % (target.width() - 24);
    }
}

void BM_FlagsFirstPaint(benchmark::State& state) {
    const auto codes = distinctFlags(200);
    const auto any = qox::kit::Icons::shared().flagPath("de");
    const std::string folder =
        any ? QFileInfo(QString::fromStdString(*any)).absolutePath().toStdString() : "";
    QImage target(480, 18, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        qox::kit::Icons fresh("", folder);  // an empty cache each time
        paintFlags(fresh, codes, target);
    }
    state.counters["flags"] = static_cast<double>(codes.size());
    // Seconds per flag (shown scaled, e.g. "1.6m" is 1.6 ms).
    state.counters["per_flag"] = benchmark::Counter(
        static_cast<double>(codes.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FlagsFirstPaint)->Unit(benchmark::kMillisecond);

void BM_FlagsCachedPaint(benchmark::State& state) {
    const auto codes = distinctFlags(200);
    QImage target(480, 18, QImage::Format_ARGB32_Premultiplied);
    paintFlags(qox::kit::Icons::shared(), codes, target);  // the first paint fills the cache
    for (auto _ : state) paintFlags(qox::kit::Icons::shared(), codes, target);
    state.counters["flags"] = static_cast<double>(codes.size());
    // Seconds per flag (shown scaled, e.g. "1.6m" is 1.6 ms).
    state.counters["per_flag"] = benchmark::Counter(
        static_cast<double>(codes.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FlagsCachedPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
