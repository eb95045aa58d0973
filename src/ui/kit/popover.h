#pragma once

#include "ui/kit/window_registry.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace qox::kit {

// A dimmed overlay over the whole content of the first window; with the sort flow it is
// clear and carries the sort chooser ("SortView"). Escape does what the chooser's close
// action does: it posts "dismissPopOver".
class PopOver : public QWidget {
  public:
    enum class PopOverFlow { Sort };

    static constexpr const char* kDismissPopOver = "dismissPopOver";
    static constexpr const char* kSortPopularity = "sortPopularity";
    static constexpr const char* kSortAlphabetically = "sortAlphabetically";

    explicit PopOver(QWidget* parent = nullptr);

    std::optional<PopOverFlow> popOverFlow() const { return popOverFlow_; }
    void setPopOverFlow(std::optional<PopOverFlow> flow) { popOverFlow_ = flow; }
    QColor alphaBgColor() const { return alphaBgColor_; }
    // The colour the overlay shows now: alphaBgColor, clear with the sort flow.
    QColor backgroundShown() const { return background_; }
    QWidget* sortView() const { return sortView_; }

    // Lays the overlay over the first window's content (once), then brings that window to the
    // front. Nothing without a window.
    void showInMainWindow(WindowRegistry& windows = WindowRegistry::shared());
    // Takes the overlay out of its window and lets it go.
    void removeFromWindow();

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void viewWillAppear();
    void focusFirstControl();

    std::optional<PopOverFlow> popOverFlow_;
    QColor alphaBgColor_ = QColor(0, 0, 0, 166);
    QColor background_ = alphaBgColor_;
    QPointer<QWidget> sortView_;
};

// The content widget of a window: a main window's central widget, else the window itself.
QWidget* contentView(QWidget* window);

}  // namespace qox::kit
