#pragma once

#include <QAbstractAnimation>
#include <QPointer>
#include <QWidget>

namespace qox::kit {

// A transition the screens share: holds one panel inside a card. Opening grows the area from where
// it is to the panel's height (0.3 s, ease out) while the panel fades in (0.4 s, ease out); closing
// shrinks and fades it away (0.3 s, ease out) and then deletes the panel. A request during a move
// starts from where the area is, so the last one asked for decides.
class RevealArea : public QWidget {
  public:
    static constexpr int kGrowMs = 300;
    static constexpr int kFadeInMs = 400;
    static constexpr int kCloseMs = 300;

    explicit RevealArea(QWidget* parent = nullptr);

    // Takes `panel` and opens with it; a panel still closing goes at once.
    void open(QWidget* panel);
    void close();

    // The open panel; none while closing or closed.
    QWidget* panel() const { return panel_; }
    // The move under way, so tests can run it to its end; none at rest.
    QAbstractAnimation* running() const { return running_; }

  private:
    void dropClosing();
    void settleOpen();
    void settleClosed();
    double opacityOf(QWidget* panel) const;

    QPointer<QWidget> panel_;
    QPointer<QWidget> closing_;
    QPointer<QAbstractAnimation> running_;
};

}  // namespace qox::kit
