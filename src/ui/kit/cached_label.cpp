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
    if (painted_.isNull() || paintedText_ != text() || paintedAlignment_ != alignment() ||
        painted_.size() != size() * ratio || painted_.devicePixelRatio() != ratio) {
        // A new text in the same box reuses the buffer: counters change every second.
        if (painted_.size() != size() * ratio) painted_ = QPixmap(size() * ratio);
        painted_.setDevicePixelRatio(ratio);
        painted_.fill(Qt::transparent);
        paintedText_ = text();
        paintedAlignment_ = alignment();
        // As the label paints plain text itself, with its painter's font, pen and direction.
        QStyleOption option;
        option.initFrom(this);
        const auto direction = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        const int flags =
            int(QStyle::visualAlignment(direction, alignment())) |
            (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
        QPainter text(&painted_);
        text.setFont(font());
        text.setPen(palette().color(foregroundRole()));
        text.setLayoutDirection(layoutDirection());
        QString shown = paintedText_;
        if (elide_ != Qt::ElideNone) {
            shown = fontMetrics().elidedText(paintedText_, elide_, contentsRect().width());
            setToolTip(shown == paintedText_ ? QString() : paintedText_);
        }
        style()->drawItemText(&text, contentsRect(), flags, option.palette, isEnabled(), shown,
                              foregroundRole());
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, painted_);
}

void CachedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    painted_ = QPixmap();  // font, palette, style, enabled state or direction changed
}

}  // namespace qox::kit
