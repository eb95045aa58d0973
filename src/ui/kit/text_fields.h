#pragma once

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "platform/timer_scheduler.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qox::kit {

// A line edit that can draw its caret in a colour of its own. Qt has no caret-colour role, so
// with a colour set the built-in caret is hidden and this one blinks at the platform's rate.
// Without an accessible name it is named by its placeholder.
class CaretLineEdit : public QLineEdit {
  public:
    explicit CaretLineEdit(QWidget* parent = nullptr);

    std::optional<QColor> caretColor() const { return caretColor_; }
    void setCaretColor(std::optional<QColor> color);
    // Also names the field after its placeholder while its screen gave it no other name.
    void setPlaceholderText(const QString& text);
    // Whether the painted caret is in its visible phase, and where it is drawn.
    bool caretShown() const { return caretShown_; }
    QRect caretRect() const { return cursorRect(); }

  protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void restartBlink();

    std::optional<QColor> caretColor_;
    QStyle* caretStyle_ = nullptr;
    bool caretShown_ = false;
    QTimer blink_;
};

// A field whose caret takes `cursorColor` (its own caret, whichever window it is in).
class KwTextField : public CaretLineEdit {
  public:
    explicit KwTextField(QWidget* parent = nullptr);

    std::optional<QColor> cursorColor() const { return cursorColor_; }
    void setCursorColor(std::optional<QColor> color);

  private:
    std::optional<QColor> cursorColor_;
};

// A field whose placeholder takes `placeholderTextColor` and whose text sits in the vertical
// middle (see centredTextRect).
class KwTextFieldCell : public CaretLineEdit {
  public:
    explicit KwTextFieldCell(QWidget* parent = nullptr);

    std::optional<QColor> placeholderTextColor() const { return placeholderTextColor_; }
    void setPlaceholderTextColor(std::optional<QColor> color);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void centreText();

    std::optional<QColor> placeholderTextColor_;
};

// Fields that report focus changes and show a grey caret while focused.
class CustomTextField : public CaretLineEdit {
  public:
    explicit CustomTextField(QWidget* parent = nullptr);

    void setOnFocus(std::function<void()> callback) { onFocus_ = std::move(callback); }
    void setOnUnfocus(std::function<void()> callback) { onUnfocus_ = std::move(callback); }

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    std::function<void()> onFocus_ = [] {};
    std::function<void()> onUnfocus_ = [] {};
};

// A search field: a magnifier in front, a clear button, and Escape clears what was typed (an
// empty field lets Escape through, so an enclosing overlay can close).
class CustomSearchField : public CustomTextField {
  public:
    using Filter = std::function<void(const QString& query)>;

    explicit CustomSearchField(QWidget* parent = nullptr);

    // Runs `filter` with the query (trimmed, inner spaces single) whenever it changes: at once,
    // or, given timers, `delay` after the last keystroke, each keystroke starting the wait
    // again. A query equal to the last one filtered runs nothing.
    void setFilter(Filter filter, std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                   std::shared_ptr<platform::TimerScheduler> timers = nullptr);
    // Whether a debounced query waits to run.
    bool filterPending() const { return pending_.isValid(); }
    // The clear button's action, shown while the field holds text.
    QAction* clearAction() const { return clear_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void queryChanged();
    void runFilter();

    QAction* clear_;
    Filter filter_;
    std::chrono::milliseconds delay_{0};
    std::shared_ptr<platform::TimerScheduler> timers_;
    platform::TimerHandle pending_;
    std::optional<QString> lastQuery_;
};

// A text whose lines stand `spaceBetweenLines` apart and are at most that high. The spacing
// applies to the text present when it is set; a later text is shown plainly.
class SpaceTextView : public QLabel {
  public:
    explicit SpaceTextView(QWidget* parent = nullptr);

    double spaceBetweenLines() const { return spaceBetweenLines_; }
    void setSpaceBetweenLines(double space);
    // Whether the current text is drawn with the spacing.
    bool spacingApplied() const { return spacedText_ && *spacedText_ == text(); }
    // The top of each drawn line, for the current width.
    std::vector<double> lineTops() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double spaceBetweenLines_ = 15;
    std::optional<QString> spacedText_;
};

}  // namespace qox::kit
