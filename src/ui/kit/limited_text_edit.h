#pragma once

#include <QLabel>
#include <QPlainTextEdit>

namespace qox::kit {

// A multi-line field (feedback, support messages) holding at most `limit` graphemes, typed or
// pasted: what goes past the limit is not taken, and a paste arrives as plain text. A counter
// inside the field's corner reads "used/limit" and turns to the error colour near the limit.
// Binds two ways through its "plainText" property.
class LimitedTextEdit : public QPlainTextEdit {
    Q_OBJECT

  public:
    // From here on the counter warns: nine tenths of the limit.
    static constexpr double kNearLimit = 0.9;

    explicit LimitedTextEdit(int limit, QWidget* parent = nullptr);

    int limit() const { return limit_; }
    int used() const { return used_; }
    QLabel* counter() const { return counter_; }
    bool nearLimit() const { return used_ >= limit_ * kNearLimit; }

  signals:
    // Typed, pasted, dropped or set text went past the limit and was cut back to it.
    void limitExceeded();

  protected:
    void insertFromMimeData(const QMimeData* source) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void trimInserted(int position, int added);
    void updateCounter();
    void placeCounter();

    int limit_;
    int used_ = 0;
    bool trimming_ = false;
    QLabel* counter_;
};

}  // namespace qox::kit
