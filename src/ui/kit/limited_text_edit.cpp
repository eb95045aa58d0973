#include "ui/kit/limited_text_edit.h"

#include "ui/kit/grapheme_limit.h"
#include "ui/kit/theme.h"

#include <QMimeData>
#include <QTextCursor>

#include <algorithm>

namespace qox::kit {

LimitedTextEdit::LimitedTextEdit(int limit, QWidget* parent)
    : QPlainTextEdit(parent), limit_(std::max(1, limit)), counter_(new QLabel(this)) {
    counter_->setObjectName(QStringLiteral("limitCounter"));
    counter_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = counter_->font();
    font.setPixelSize(11);
    counter_->setFont(font);
    // Room under the text for the counter.
    setViewportMargins(0, 0, 0, counter_->fontMetrics().height() + 4);
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { trimInserted(position, added); });
    connect(this, &QPlainTextEdit::textChanged, this, [this] { updateCounter(); });
    updateCounter();
}

void LimitedTextEdit::insertFromMimeData(const QMimeData* source) {
    // Styled text would carry fonts and colours of another app; only its words come in.
    if (source == nullptr || !source->hasText()) return;
    QString text = source->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    textCursor().insertText(text);
    ensureCursorVisible();
}

// Every change passes here, typed, pasted, dropped or set: what would pass the limit is taken
// back out of what was just inserted, so the text before it stays whole.
void LimitedTextEdit::trimInserted(int position, int added) {
    if (trimming_ || added <= 0) return;
    const QString text = toPlainText();
    const int over = graphemeCount(text) - limit_;
    if (over <= 0) return;
    const int start = std::clamp(position, 0, static_cast<int>(text.size()));
    const int length = std::clamp(added, 0, static_cast<int>(text.size()) - start);
    const QString inserted = text.mid(start, length);
    const QString kept = leftGraphemes(inserted, std::max(0, graphemeCount(inserted) - over));
    trimming_ = true;
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    cursor.insertText(kept);
    trimming_ = false;
    // Anything still over (a cluster split across the edges) goes from the end.
    const QString after = toPlainText();
    if (graphemeCount(after) > limit_) {
        trimming_ = true;
        setPlainText(leftGraphemes(after, limit_));
        moveCursor(QTextCursor::End);
        trimming_ = false;
    }
    emit limitExceeded();
}

void LimitedTextEdit::updateCounter() {
    used_ = graphemeCount(toPlainText());
    counter_->setText(QStringLiteral("%1/%2").arg(used_).arg(limit_));
    QPalette palette = counter_->palette();
    palette.setColor(QPalette::WindowText, Theme::named(nearLimit() ? "Error" : "DisabledText"));
    counter_->setPalette(palette);
    counter_->adjustSize();
    placeCounter();
}

void LimitedTextEdit::placeCounter() {
    const QRect inside = contentsRect();
    counter_->move(inside.right() - counter_->width() - 6,
                   inside.bottom() - counter_->height() - 2);
}

void LimitedTextEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    placeCounter();
}

void LimitedTextEdit::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateCounter();
}

}  // namespace qox::kit

#include "moc_limited_text_edit.cpp"
