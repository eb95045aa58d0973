#pragma once

#include <QLabel>
#include <QPixmap>

namespace qox::kit {

// A plain-text label that keeps its painted text: a repaint with the same text, size and look
// draws one pixmap instead of shaping and rasterising the text again, so the steady labels
// around a changing one (a clock, counters) stay cheap. Other contents (pictures, rich text,
// frames, selectable text) paint as any label.
class CachedLabel : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    bool plainText() const;

    QPixmap painted_;
    QString paintedText_;
    Qt::Alignment paintedAlignment_;
};

}  // namespace qox::kit
