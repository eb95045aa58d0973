#include "ui/kit/cached_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>

#include <algorithm>

namespace qox::kit {

bool CachedLabel::plainText() const {
    const auto editing =
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    const bool rich = textFormat() == Qt::RichText || textFormat() == Qt::MarkdownText ||
                      (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()));
    return !rich && pixmap().isNull() && !movie() && frameShape() == QFrame::NoFrame &&
           margin() == 0 && indent() <= 0 && !wordWrap() && !buddy() &&
           !(textInteractionFlags() & editing);
}

void CachedLabel::setElideMode(Qt::TextElideMode mode) {
    elide_ = mode;
    painted_ = QPixmap();
    updateGeometry();
    update();
}

QSize CachedLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    if (elide_ != Qt::ElideNone && plainText()) {
        hint.setWidth(
            std::min(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("W…"))));
    }
    return hint;
}

void CachedLabel::paintEvent(QPaintEvent* event) {
    if (!plainText() || size().isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const bool cached = !painted_.isNull() && paintedText_ == text() &&
                        paintedAlignment_ == alignment() && painted_.size() == size() * ratio &&
                        painted_.devicePixelRatio() == ratio;
    if (cached) {
        QPainter(this).drawPixmap(0, 0, painted_);
        return;
    }
    // A text seen for the first time is drawn straight on: a counter that changes every second
    // would only pay for a buffer it never reuses. Its second repaint keeps it.
    if (text() != firstPainted_) {
        firstPainted_ = text();
        QPainter painter(this);
        drawText(painter);
        return;
    }
    // A new text in the same box reuses the buffer.
    if (painted_.size() != size() * ratio) painted_ = QPixmap(size() * ratio);
    painted_.setDevicePixelRatio(ratio);
    painted_.fill(Qt::transparent);
    paintedText_ = text();
    paintedAlignment_ = alignment();
    {
        QPainter buffer(&painted_);
        drawText(buffer);
    }
    QPainter(this).drawPixmap(0, 0, painted_);
}

void CachedLabel::drawText(QPainter& painter) {
    // As the label paints plain text itself, with its painter's font, pen and direction.
    QStyleOption option;
    option.initFrom(this);
    const auto direction = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int flags =
        int(QStyle::visualAlignment(direction, alignment())) |
        (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.setLayoutDirection(layoutDirection());
    QString shown = text();
    if (elide_ != Qt::ElideNone) {
        shown = fontMetrics().elidedText(text(), elide_, contentsRect().width());
        setToolTip(shown == text() ? QString() : text());
    }
    style()->drawItemText(&painter, contentsRect(), flags, option.palette, isEnabled(), shown,
                          foregroundRole());
}

void CachedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Font, palette, style, enabled state or direction changed.
    painted_ = QPixmap();
    firstPainted_.clear();
}

}  // namespace qox::kit
