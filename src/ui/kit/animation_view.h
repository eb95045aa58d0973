#pragma once

#include "platform/timer_scheduler.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QWindow;

namespace rlottie {
class Animation;
}

namespace qox::kit {

// Plays one of our vector animations (resources/animations/<name>.json) through rlottie,
// rendered at the widget's pixel ratio and fitted to it. Each file is loaded once per process.
// A missing or unreadable animation shows the same-named still image, or nothing.
// A looping play keeps the frames of its first lap, so later laps only draw them (each cropped to
// where it draws and, when it draws in few colours, as runs of colour numbers); while nobody
// can see it (the view or its window hidden, the window minimised or covered) a loop stands
// still with no timer running, and goes on from that frame when seen again (it never completes,
// so nobody waits for it).
class AnimationView : public QWidget {
  public:
    enum class Loop { Once, Forever };
    using Completion = std::function<void(bool finished)>;

    // `timers` drives the frames (tests pass a fake); none: a Qt timer scheduler of its own.
    explicit AnimationView(QWidget* parent = nullptr,
                           std::shared_ptr<platform::TimerScheduler> timers = nullptr);
    ~AnimationView() override;

    // The folder holding animations/ and images/; the main bundle's resources by default.
    static void setResourcePath(const std::string& path);

    // Replaces the animation; a play in progress is told false.
    void setAnimation(const std::string& name);
    const std::string& animation() const { return name_; }
    bool hasAnimation() const { return animation_ != nullptr; }
    void setLoop(Loop loop) { loop_ = loop; }

    // From the first frame; the completion hears true after the last frame of a single run,
    // false when the play is replaced or stopped. Forever never completes by itself.
    void play(Completion completion = {});
    void stop();
    bool isPlaying() const { return playing_; }

    int frameCount() const;
    int currentFrame() const { return frame_; }
    // Shows that frame (clamped), e.g. the last one of a finished run.
    void setCurrentFrame(int frame);
    // The frame as shown: `pixels` in device pixels, the animation fitted inside.
    QImage renderFrame(int frame, QSize pixels) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void startTicking();
    // Runs the frame timer exactly while a play needs it: a loop only while it can be seen.
    void updateTicking();
    bool canBeSeen() const;
    void watchWindow();
    void advance();
    void finish(bool finished);
    // `frame` at `pixels`, rendered into one reused buffer, again only when frame or size change.
    const QImage& rendered(int frame, QSize pixels, qreal ratio);
    // A looping play's frame as kept: the part it draws, `size` device pixels at `at`; row by
    // row, runs of one colour as (length, number in `colours`) byte pairs, or with too many
    // colours the pixels themselves.
    struct LapFrame {
        bool kept = false;
        QImage pixels;
        std::vector<uchar> runs;
        std::vector<QRgb> colours;
        QSize size;
        QPoint at;
        QRect drawn;  // in the view's coordinates

        qsizetype bytes() const {
            return pixels.sizeInBytes() + static_cast<qsizetype>(runs.size() + colours.size() * 4);
        }
    };
    // A looping play's kept frame, rendered on first use; null past the budget.
    const LapFrame* lapFrame(int frame, QSize pixels, qreal ratio);
    LapFrame keep(const QImage& rendered, qreal ratio) const;
    // Numbered pixels are coloured into a band of rows reused frame after frame.
    void drawKept(QPainter& painter, const LapFrame& kept, qreal ratio);
    // What a step from `previous` to the current frame changes on screen: the drawn parts of
    // both frames when known, else the whole view.
    QRect changedArea(int previous);
    void showStep(int previous);
    // The nearest of the view and its parents that fills all of its area; the view itself when
    // none does.
    QWidget* opaqueHost();
    void renderInto(QImage& image, int frame) const;

    std::shared_ptr<platform::TimerScheduler> timers_;
    std::string name_;
    std::shared_ptr<rlottie::Animation> animation_;
    QImage still_;
    Loop loop_ = Loop::Once;
    bool playing_ = false;
    int frame_ = 0;
    Completion completion_;
    platform::TimerHandle tick_;
    QPointer<QObject> watchedWindow_;
    QPointer<QWindow> watchedHandle_;
    bool unexposed_ = false;
    // The last frame rendered for painting, reused while frame and size stay.
    QImage painted_;
    int paintedFrame_ = -1;
    // A looping play's frames by number, as many as fit the budget; dropped with the play.
    std::vector<LapFrame> lap_;
    QSize lapPixels_;
    qsizetype lapBytes_ = 0;
    std::size_t lapKept_ = 0;
    static constexpr int kBandRows = 32;
    QImage band_;
};

}  // namespace qox::kit
