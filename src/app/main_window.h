#pragma once

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace qox::app {

// The application window: 760 by 500, the size the first scene gives it. Its content is one
// scene at a time in its layout (the splash, then the initial screen).
class MainWindow : public QWidget {
  public:
    static constexpr int kWidth = 760;
    static constexpr int kHeight = 500;
    // The smallest size every screen fits in, in either language.
    static constexpr int kMinimumWidth = 670;
    static constexpr int kMinimumHeight = 417;

    explicit MainWindow(QWidget* parent = nullptr);

    void setContent(QWidget* content);
    // Asked when the user closes the window: true lets it close (and the application quit).
    // Runs once, right after the first frame was painted.
    void setFirstFrameHandler(std::function<void()> handler) { firstFrame_ = std::move(handler); }
    bool painted() const { return painted_; }
    void setCloseRequestHandler(std::function<bool()> handler) {
        closeRequest_ = std::move(handler);
    }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QVBoxLayout* layout_;
    std::function<bool()> closeRequest_;
    std::function<void()> firstFrame_;
    bool painted_ = false;
};

}  // namespace qox::app
