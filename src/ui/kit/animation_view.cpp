#include "ui/kit/animation_view.h"

#include "platform/bundle.h"
#include "platform/log.h"
#include "platform/qt/qt_timer_scheduler.h"
#include "ui/kit/icons.h"
#include "ui/kit/nested_effects.h"

#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <QWindow>

#include <rlottie.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>

namespace qox::kit {

namespace {

// What one looping view may keep of its frames, as kept: the wave's 60 at 180 x 180 take about
// 0.6 MB (7.8 MB whole).
constexpr qsizetype kLapBudgetBytes = 8 * 1024 * 1024;

std::mutex cacheMutex;
std::string resourcePath;

std::string resources() {
    std::lock_guard lock(cacheMutex);
    return resourcePath.empty() ? platform::Bundle::main()->resourcePath() : resourcePath;
}

// Parsed animations by file, so each is read once; a failed load is remembered as none.
std::shared_ptr<rlottie::Animation> loadAnimation(const std::string& path) {
    static std::map<std::string, std::shared_ptr<rlottie::Animation>> cache;
    std::lock_guard lock(cacheMutex);
    if (auto found = cache.find(path); found != cache.end()) return found->second;
    std::shared_ptr<rlottie::Animation> loaded;
    if (QFileInfo(QString::fromStdString(path)).isFile()) {
        loaded = rlottie::Animation::loadFromFile(path, false);
    }
    if (!loaded) platform::Log::line("AnimationView", "no animation at " + path);
    cache.emplace(path, loaded);
    return loaded;
}

bool drawnAt(QRgb pixel) {
    return qAlpha(pixel) != 0;
}

// The smallest rectangle holding every pixel that is not fully transparent, in device pixels.
// Rows are read from each end only up to the bounds found so far, so a frame costs about its
// empty margins.
QRect drawnPixels(const QImage& image) {
    const int width = image.width();
    int left = width, top = -1, right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < left && !drawnAt(line[x])) ++x;
        if (x < left) {
            left = x;
        } else {
            while (x < width && !drawnAt(line[x])) ++x;
            if (x == width) continue;  // an empty row
        }
        int last = width - 1;
        while (last > right && !drawnAt(line[last])) --last;
        right = std::max(right, last);
        if (top < 0) top = y;
        bottom = y;
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Numbers a frame's colours in the order first met, up to 256: an open-addressed table, as a
// frame is numbered at every step of a first lap.
class ColourNumbers {
  public:
    // The colour's number, or -1 once a 257th colour comes.
    int number(QRgb colour) {
        std::size_t slot = (colour * 2654435761u) >> (32 - kBits);
        while (used_[slot]) {
            if (keys_[slot] == colour) return numbers_[slot];
            slot = (slot + 1) & (kSlots - 1);
        }
        if (colours.size() == 256) return -1;
        used_[slot] = true;
        keys_[slot] = colour;
        numbers_[slot] = static_cast<uchar>(colours.size());
        colours.push_back(colour);
        return numbers_[slot];
    }
    std::vector<QRgb> colours;

  private:
    static constexpr int kBits = 10;  // 1024 slots for at most 256 colours: short probes
    static constexpr std::size_t kSlots = std::size_t{1} << kBits;
    std::array<bool, kSlots> used_{};
    std::array<QRgb, kSlots> keys_{};
    std::array<uchar, kSlots> numbers_{};
};

}  // namespace

AnimationView::AnimationView(QWidget* parent, std::shared_ptr<platform::TimerScheduler> timers)
    : QWidget(parent), timers_(std::move(timers)) {
    // Frames draw over whatever is behind the view; it has no background of its own to fill.
    setAttribute(Qt::WA_NoSystemBackground);
    if (!timers_) timers_ = std::make_shared<platform::QtTimerScheduler>(this);
}

AnimationView::~AnimationView() {
    tick_.cancel();
    completion_ = nullptr;  // a view going away tells nobody
}

void AnimationView::setResourcePath(const std::string& path) {
    std::lock_guard lock(cacheMutex);
    resourcePath = path;
}

void AnimationView::setAnimation(const std::string& name) {
    finish(false);
    name_ = name;
    frame_ = 0;
    const std::string folder = resources();
    animation_ = name.find('/') == std::string::npos && name.find("..") == std::string::npos
                     ? loadAnimation(folder + "/animations/" + name + ".json")
                     : nullptr;
    still_ = QImage();
    paintedFrame_ = -1;
    lap_.clear();
    if (!animation_) {
        Icons icons(folder + "/images", "");
        if (icons.path(name))
            still_ =
                icons.pixmap(name, size().isEmpty() ? QSize(64, 64) : size(), devicePixelRatioF())
                    .toImage();
    }
    update();
}

int AnimationView::frameCount() const {
    return animation_ ? static_cast<int>(animation_->totalFrame()) : 0;
}

void AnimationView::setCurrentFrame(int frame) {
    frame_ = std::clamp(frame, 0, std::max(0, frameCount() - 1));
    update();
}

void AnimationView::play(Completion completion) {
    finish(false);
    frame_ = 0;
    if (!animation_) {
        if (completion) completion(false);
        return;
    }
    completion_ = std::move(completion);
    playing_ = true;
    updateTicking();
    update();
}

void AnimationView::startTicking() {
    const double rate = animation_->frameRate() > 0 ? animation_->frameRate() : 30.0;
    const auto interval = std::chrono::milliseconds(static_cast<int>(1000.0 / rate));
    tick_ = timers_->scheduleRepeating(interval, [this] { advance(); });
}

bool AnimationView::canBeSeen() const {
    return isVisible() && !window()->isMinimized() && !unexposed_;
}

void AnimationView::updateTicking() {
    const bool needed = playing_ && (loop_ != Loop::Forever || canBeSeen());
    if (!needed) {
        tick_.cancel();  // seen again: it goes on from this frame
    } else if (!tick_.isValid()) {
        startTicking();
    }
}

// The window's state and exposure decide whether a loop is seen; they are watched while the
// view is shown, in the window it is shown in.
void AnimationView::watchWindow() {
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    if (watchedWindow_ != top) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        if (top != this) top->installEventFilter(this);
    }
    if (watchedHandle_ != handle) {
        if (watchedHandle_) watchedHandle_->removeEventFilter(this);
        watchedHandle_ = handle;
        unexposed_ = false;
        if (handle) handle->installEventFilter(this);
    }
}

bool AnimationView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched == watchedHandle_) {
        // Covered, minimised or unmapped: the platform no longer shows any of the window.
        unexposed_ = !watchedHandle_->isExposed();
        updateTicking();
    } else if (event->type() == QEvent::WindowStateChange) {
        updateTicking();
    }
    return QWidget::eventFilter(watched, event);
}

void AnimationView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) updateTicking();
}

void AnimationView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchWindow();
    updateTicking();
}

void AnimationView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    lap_.clear();
    updateTicking();
}

void AnimationView::stop() {
    finish(false);
}

void AnimationView::advance() {
    if (loop_ == Loop::Forever && !canBeSeen()) {
        tick_.cancel();  // seen again: it goes on from this frame
        return;
    }
    const int last = frameCount() - 1;
    const int previous = frame_;
    if (frame_ < last) {
        ++frame_;
        showStep(previous);
        return;
    }
    if (loop_ == Loop::Forever) {
        frame_ = 0;
        showStep(previous);
        return;
    }
    finish(true);
}

// Painted at once rather than queued: a queued update costs the event loop a wake-up of its
// own on every frame, and a loop's frames are most of what an idle window does.
void AnimationView::showStep(int previous) {
    const QRect area = changedArea(previous);
    if (area.isEmpty()) return;
    QWidget* host = opaqueHost();
    host->repaint(area.translated(mapTo(host, QPoint())));
}

// A repaint of a widget that fills its own area starts at that widget; any other starts at the
// window and walks down every level to the view. Repainting the same rectangle of an opaque
// ancestor draws the same pixels (its fill, the view and whatever stands over the view in it).
QWidget* AnimationView::opaqueHost() {
    for (QWidget* widget = this; widget && !widget->isWindow(); widget = widget->parentWidget()) {
        if (fillsItsArea(*widget)) return widget;
    }
    return this;
}

QRect AnimationView::changedArea(int previous) {
    if (!playing_ || loop_ != Loop::Forever || !isVisible()) return rect();
    const qreal ratio = devicePixelRatioF();
    if (lapPixels_ != size() * ratio) return rect();
    const auto drawn = [this](int frame) -> std::optional<QRect> {
        const auto index = static_cast<std::size_t>(frame);
        if (index >= lap_.size() || !lap_[index].kept) return std::nullopt;
        return lap_[index].drawn;
    };
    // Rendering the coming frame now tells where it draws; painting then only blits it.
    lapFrame(frame_, lapPixels_, ratio);
    const auto before = drawn(previous);
    const auto after = drawn(frame_);
    if (!before || !after) return rect();
    return before->united(*after);
}

void AnimationView::finish(bool finished) {
    tick_.cancel();
    lap_.clear();
    const bool wasPlaying = playing_;
    playing_ = false;
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (wasPlaying && completion) completion(finished);
}

QImage AnimationView::renderFrame(int frame, QSize pixels) const {
    if (!animation_ || pixels.isEmpty()) return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    renderInto(image, frame);
    return image;
}

void AnimationView::renderInto(QImage& image, int frame) const {
    // rlottie clears the surface before it draws, so a reused buffer needs no fill.
    rlottie::Surface surface(
        reinterpret_cast<std::uint32_t*>(image.bits()), static_cast<std::size_t>(image.width()),
        static_cast<std::size_t>(image.height()), static_cast<std::size_t>(image.bytesPerLine()));
    animation_->renderSync(static_cast<std::size_t>(frame), surface, true);
}

AnimationView::LapFrame AnimationView::keep(const QImage& rendered, qreal ratio) const {
    LapFrame kept;
    kept.kept = true;
    const QRect area = drawnPixels(rendered);
    if (area.isEmpty()) return kept;
    kept.at = area.topLeft();
    // Device pixels to whole view pixels, rounded outwards, so edge pixels still repaint.
    kept.drawn =
        QRectF(QPointF(area.topLeft()) / ratio, QSizeF(area.size()) / ratio).toAlignedRect();
    kept.size = area.size();
    // Drawn in few colours (the wave's one colour, faded and smoothed, takes about a hundred),
    // each run of one colour in a row is kept as its length and number: mostly clear margins
    // around a thin ring, a few bytes a row.
    ColourNumbers numbers;
    const int width = area.width();
    std::vector<uchar> runs;
    runs.reserve(static_cast<std::size_t>(width) * 2);
    // A row's runs are written here first (at most one a pixel), then appended whole.
    std::vector<uchar> row(static_cast<std::size_t>(width) * 2);
    bool few = true;
    for (int y = 0; y < area.height() && few; ++y) {
        const auto* line =
            reinterpret_cast<const QRgb*>(rendered.constScanLine(area.top() + y)) + area.left();
        uchar* out = row.data();
        QRgb last = ~line[0];
        int number = 0;
        int length = 0;
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = line[x];
            if (pixel == last && length < 255) {
                ++length;
                continue;
            }
            if (length > 0) {
                *out++ = static_cast<uchar>(length);
                *out++ = static_cast<uchar>(number);
            }
            if (pixel != last) {
                number = numbers.number(pixel);
                if (number < 0) {
                    few = false;
                    break;
                }
                last = pixel;
            }
            length = 1;
        }
        if (few) {
            *out++ = static_cast<uchar>(length);
            *out++ = static_cast<uchar>(number);
            runs.insert(runs.end(), row.data(), out);
        }
    }
    if (few) {
        runs.shrink_to_fit();
        kept.runs = std::move(runs);
        kept.colours = std::move(numbers.colours);
    } else {
        kept.pixels = rendered.copy(area);
        kept.pixels.setDevicePixelRatio(ratio);
    }
    return kept;
}

const AnimationView::LapFrame* AnimationView::lapFrame(int frame, QSize pixels, qreal ratio) {
    const auto frames = static_cast<std::size_t>(frameCount());
    if (lap_.size() != frames || lapPixels_ != pixels) {
        lap_.assign(frames, LapFrame());
        lapPixels_ = pixels;
        lapBytes_ = 0;
        lapKept_ = 0;
    }
    LapFrame& kept = lap_[static_cast<std::size_t>(frame)];
    if (!kept.kept) {
        LapFrame made = keep(rendered(frame, pixels, ratio), ratio);
        const qsizetype bytes = made.bytes();
        if (lapBytes_ + bytes <= kLapBudgetBytes) {
            lapBytes_ += bytes;
            kept = std::move(made);
            // The whole lap kept: the frame-sized render buffer is needed no more.
            if (++lapKept_ == frames) {
                painted_ = QImage();
                paintedFrame_ = -1;
            }
        }
    }
    return kept.kept ? &kept : nullptr;
}

void AnimationView::drawKept(QPainter& painter, const LapFrame& kept, qreal ratio) {
    const QPointF at = QPointF(kept.at) / ratio;
    if (kept.colours.empty()) {
        painter.drawImage(at, kept.pixels);
        return;
    }
    // Coloured a band of rows at a time into a scratch a few rows high.
    const int width = kept.size.width();
    const int height = kept.size.height();
    if (band_.width() < width) {
        band_ = QImage(width, kBandRows, QImage::Format_ARGB32_Premultiplied);
    }
    band_.setDevicePixelRatio(ratio);
    const QRgb* table = kept.colours.data();
    const uchar* run = kept.runs.data();
    for (int top = 0; top < height; top += kBandRows) {
        const int rows = std::min(kBandRows, height - top);
        for (int y = 0; y < rows; ++y) {
            auto* out = reinterpret_cast<QRgb*>(band_.scanLine(y));
            for (int x = 0; x < width; run += 2) {
                std::fill_n(out + x, run[0], table[run[1]]);
                x += run[0];
            }
        }
        painter.drawImage(at + QPointF(0, top / ratio), band_, QRectF(0, 0, width, rows));
    }
}

const QImage& AnimationView::rendered(int frame, QSize pixels, qreal ratio) {
    if (painted_.size() != pixels) {
        painted_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        painted_.fill(Qt::transparent);
        paintedFrame_ = -1;
    }
    if (paintedFrame_ != frame) {
        renderInto(painted_, frame);
        painted_.setDevicePixelRatio(ratio);
        paintedFrame_ = frame;
    }
    return painted_;
}

void AnimationView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (animation_) {
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = size() * ratio;
        if (pixels.isEmpty()) return;
        if (playing_ && loop_ == Loop::Forever) {
            if (const LapFrame* kept = lapFrame(frame_, pixels, ratio)) {
                if (!kept->size.isEmpty()) drawKept(painter, *kept, ratio);
                return;
            }
        } else {
            lap_.clear();
        }
        // Frames past the budget, and single runs: rendered again per frame.
        painter.drawImage(QPoint(0, 0), rendered(frame_, pixels, ratio));
    } else if (!still_.isNull()) {
        const QSize fitted =
            still_.size().scaled(size() * devicePixelRatioF(), Qt::KeepAspectRatio);
        const QImage scaled = still_.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QSizeF logical = QSizeF(scaled.size()) / devicePixelRatioF();
        painter.drawImage(
            QRectF(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2),
                   logical),
            scaled);
    }
}

}  // namespace qox::kit
