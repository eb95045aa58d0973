#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <vector>

class QVBoxLayout;

namespace qox::app {

// The application window: 760 by 500, the size the first scene gives it. Its content is one
// scene at a time in its layout (the splash, then the initial screen). When Qt makes its native
// window anew (the first web page's OpenGL surface), the new one keeps the old one's place, state
// and normal size.
class MainWindow : public QWidget {
  public:
    static constexpr int kWidth = 760;
    static constexpr int kHeight = 500;
    // The smallest size every screen fits in, in either language.
    static constexpr int kMinimumWidth = 670;
    static constexpr int kMinimumHeight = 417;

    explicit MainWindow(QWidget* parent = nullptr);

    void setContent(QWidget* content);
    // Runs `step` once from the event loop: right after the first frame is painted (at the next
    // turn when it already was), or after `latest` for a window that never paints (hidden).
    void afterFirstFrame(std::function<void()> step, std::chrono::milliseconds latest);
    bool painted() const { return painted_; }
    // Asked when the user closes the window: true lets it close (and the application quit).
    void setCloseRequestHandler(std::function<bool()> handler) {
        closeRequest_ = std::move(handler);
    }

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QVBoxLayout* layout_;
    std::function<bool()> closeRequest_;
    std::vector<std::function<void()>> firstFrame_;
    bool painted_ = false;
    bool hadNativeWindow_ = false;
};

}  // namespace qox::app
