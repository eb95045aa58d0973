#pragma once

#include <QLabel>
#include <QPixmap>

class QPainter;

namespace qox::kit {

// A plain-text label that keeps its painted text: a repaint with the same text, size and look
// draws one pixmap instead of shaping and rasterising the text again (from its second repaint
// on, so a text shown once costs no buffer), so the steady labels
// around a changing one (a clock, counters) stay cheap. Other contents (pictures, rich text,
// frames, selectable text) paint as any label.
class CachedLabel : public QLabel {
  public:
    using QLabel::QLabel;

    // Plain text too long for the label ends in "…" (the whole text is its tool tip), and the
    // layout may then make it narrower than its text.
    void setElideMode(Qt::TextElideMode mode);
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    bool plainText() const;
    void drawText(QPainter& painter);

    QPixmap painted_;
    QString paintedText_;
    QString firstPainted_;  // the last text drawn without the buffer
    Qt::Alignment paintedAlignment_;
    Qt::TextElideMode elide_ = Qt::ElideNone;
};

}  // namespace qox::kit
