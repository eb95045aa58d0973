/*
 * Line edits with a self-painted blinking caret, a debounced search field built on them, and a
 * label with its own line pitch. Colour, focus and cursor changes go through restartBlink(), which
 * sets caretShown_ and the blink_ timer; paintEvent() then draws from that state on top of what
 * QLineEdit painted. In the search field a text change reaches runFilter() through queryChanged(),
 * directly or by way of a timer, and lastQuery_ stops repeats. The label lays its text out once to
 * compute line tops and again to draw, so both passes must use the same font and width.
 */
#include "ui/kit/text_fields.h"

#include "ui/kit/layer_style.h"
#include "ui/kit/qt_geometry.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTextLayout>

#include <algorithm>

namespace qox::kit {

namespace {

// The magnifier in front of a search field, drawn so it follows the placeholder colour.
QIcon magnifierIcon(const QColor& color) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 3));
    painter.drawEllipse(QRectF(5, 5, 15, 15));
    // The circle is centred on 12.5 with radius 7.5, so its lower right rim lies near 12.5 + 5.3 =
    // 17.8 on both axes; the handle starts there, at 18.
    painter.drawLine(QPointF(18, 18), QPointF(27, 27));
    return QIcon(pixmap);
}

// Hides the built-in caret (zero width) and leaves the rest of the style alone.
class PaintedCaretStyle : public QProxyStyle {
  public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

CaretLineEdit::CaretLineEdit(QWidget* parent) : QLineEdit(parent) {
    connect(&blink_, &QTimer::timeout, this, [this] {
        caretShown_ = !caretShown_;
        update();
    });
    // Typing and moving keep the caret visible, as the built-in one does.
    connect(this, &QLineEdit::cursorPositionChanged, this, [this] { restartBlink(); });
}

void CaretLineEdit::setCaretColor(std::optional<QColor> color) {
    caretColor_ = color;
    if (color && caretStyle_ == nullptr) {
        // QWidget::setStyle() leaves ownership with the caller, so the style becomes a child of
        // the field. It is built at the first colour only, and later colours reuse it.
        caretStyle_ = new PaintedCaretStyle;
        caretStyle_->setParent(this);
        setStyle(caretStyle_);
    }
    restartBlink();
}

// Begins a fresh visible phase, or stops blinking when the field lacks focus or a colour. Starting
// a running QTimer resets it, which holds the caret solid during typing. A flash time of 1000 ms
// toggles the caret every 500 ms; 0 or less leaves it steadily visible.
void CaretLineEdit::restartBlink() {
    caretShown_ = hasFocus() && caretColor_.has_value();
    const int flash = QApplication::styleHints()->cursorFlashTime();
    if (caretShown_ && flash > 0) {
        blink_.start(flash / 2);
    } else {
        blink_.stop();
    }
    update();
}

void CaretLineEdit::setPlaceholderText(const QString& text) {
    // Compared before the base call below, while placeholderText() is still the old one. Going
    // from "Search" to "Find", a name of "Search" becomes "Find", but a name the screen chose,
    // such as "City", stays.
    if (accessibleName().isEmpty() || accessibleName() == placeholderText()) {
        setAccessibleName(text);
    }
    QLineEdit::setPlaceholderText(text);
}

bool CaretLineEdit::event(QEvent* event) {
    // QLineEdit::setPlaceholderText() is not virtual, so a call through a QLineEdit pointer skips
    // the naming above. This catches such fields when they are polished or shown.
    if ((event->type() == QEvent::Polish || event->type() == QEvent::Show) &&
        accessibleName().isEmpty() && !placeholderText().isEmpty()) {
        setAccessibleName(placeholderText());
    }
    return QLineEdit::event(event);
}

void CaretLineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    restartBlink();
}

void CaretLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    restartBlink();
}

void CaretLineEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (caretColor_ && caretShown_ && hasFocus()) {
        const QRect at = cursorRect();
        QPainter painter(this);
        // One pixel wide at the centre of the cursor rectangle, however wide that rectangle is.
        painter.fillRect(QRect(at.center().x(), at.top(), 1, at.height()), *caretColor_);
    }
}

KwTextField::KwTextField(QWidget* parent) : CaretLineEdit(parent) {}

void KwTextField::setCursorColor(std::optional<QColor> color) {
    cursorColor_ = color;
    if (color) setCaretColor(color);
}

KwTextFieldCell::KwTextFieldCell(QWidget* parent) : CaretLineEdit(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// Centres the text through top and bottom margins. The contents rectangle comes from the style
// without the text margins, so running this again does not add to the margins of the run before.
void KwTextFieldCell::centreText() {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const Rect drawing = toKitRect(area);
    const Rect text = centredTextRect(drawing, fontMetrics().height());
    const int top = static_cast<int>(text.y - drawing.y);
    // The rest of the free height. With 30 px of height, 16 px of text and a top of 7, the bottom
    // gets 14 - 7 = 7. Text taller than the field could make this negative, hence the clamp below.
    const int bottom = static_cast<int>(drawing.height - text.height) - top;
    setTextMargins(0, top, 0, std::max(0, bottom));
}

void KwTextFieldCell::resizeEvent(QResizeEvent* event) {
    CaretLineEdit::resizeEvent(event);
    centreText();
}

void KwTextFieldCell::changeEvent(QEvent* event) {
    CaretLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) centreText();
}

void KwTextFieldCell::setPlaceholderTextColor(std::optional<QColor> color) {
    placeholderTextColor_ = color;
    if (!color) return;
    QPalette palette = this->palette();
    palette.setColor(QPalette::PlaceholderText, *color);
    setPalette(palette);
}

CustomTextField::CustomTextField(QWidget* parent) : CaretLineEdit(parent) {}

void CustomTextField::focusInEvent(QFocusEvent* event) {
    // Runs before the base class handles the event. The default callback is an empty lambda, so no
    // check is needed here; a replacement must be callable, as invoking an empty std::function
    // throws.
    onFocus_();
    setCaretColor(inactiveGrey());
    CaretLineEdit::focusInEvent(event);
}

void CustomTextField::focusOutEvent(QFocusEvent* event) {
    onUnfocus_();
    CaretLineEdit::focusOutEvent(event);
}

CustomSearchField::CustomSearchField(QWidget* parent) : CustomTextField(parent) {
    addAction(magnifierIcon(palette().color(QPalette::PlaceholderText)),
              QLineEdit::LeadingPosition);
    // Qt's own clear button follows the text of each change signal: a screen that corrects
    // the text while handling an edit (a refused character taken out again) gets the edit's
    // signal last, and an empty field kept its button. This one follows the text itself.
    clear_ = addAction(style()->standardIcon(QStyle::SP_LineEditClearButton),
                       QLineEdit::TrailingPosition);
    clear_->setObjectName(QStringLiteral("searchClear"));
    clear_->setVisible(false);
    connect(clear_, &QAction::triggered, this, [this] {
        if (text().isEmpty()) return;
        // This emits textChanged, which hides the button and reaches queryChanged(), but not
        // textEdited, which has to be sent by hand.
        clear();
        // As the built-in button: the user emptied the field.
        emit textEdited(QString());
    });
    connect(this, &QLineEdit::textChanged, this, [this] { clear_->setVisible(!text().isEmpty()); });
}

void CustomSearchField::setFilter(Filter filter, std::chrono::milliseconds delay,
                                  std::shared_ptr<platform::TimerScheduler> timers) {
    // Connected only if no filter was held before, so swapping one filter for another adds no
    // second connection.
    const bool first = !filter_;
    filter_ = std::move(filter);
    // A delay needs a scheduler; without one the filter runs inside the text change itself.
    delay_ = timers ? delay : std::chrono::milliseconds(0);
    timers_ = std::move(timers);
    // A new filter has seen no query yet, so the next change must reach it even if the query
    // equals the old filter's last one.
    lastQuery_.reset();
    if (first) connect(this, &QLineEdit::textChanged, this, [this] { queryChanged(); });
}

void CustomSearchField::queryChanged() {
    if (!filter_) return;
    if (delay_.count() <= 0 || !timers_) {
        runFilter();
        return;
    }
    // Restarted at each keystroke: 2,000 rows are filtered once the typing pauses.
    pending_ = timers_->scheduleOnce(delay_, [this] { runFilter(); });
}

void CustomSearchField::runFilter() {
    // Reset first, so filterPending() is already false while the filter runs.
    pending_ = platform::TimerHandle();
    const QString query = text().simplified();
    // Typing a space after "de" still simplifies to "de" and stops here. An unset lastQuery_
    // differs from an empty query, so an empty first query does run.
    if (lastQuery_ && *lastQuery_ == query) return;
    // Stored before the call, so a text change made by the filter itself is compared with the
    // query now running.
    lastQuery_ = query;
    if (filter_) filter_(query);
}

void CustomSearchField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !text().isEmpty()) {
        clear();
        // The user emptied the field, as with the clear button: screens that follow the
        // user's edits must hear of it, or their list stays filtered by the old text.
        emit textEdited(QString());
        event->accept();
        return;
    }
    CustomTextField::keyPressEvent(event);
}

SpaceTextView::SpaceTextView(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void SpaceTextView::setSpaceBetweenLines(double space) {
    spaceBetweenLines_ = space;
    // Keeps a copy of the text the spacing belongs to; spacingApplied() compares against it, so
    // setText() with another text switches to plain drawing without any hook.
    spacedText_ = text();
    update();
}

std::vector<double> SpaceTextView::lineTops() const {
    std::vector<double> tops;
    QTextLayout layout(text(), font());
    layout.beginLayout();
    double natural = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where the line breaks, so it must be set before the height is read and
        // the next line is created.
        line.setLineWidth(contentsRect().width());
        natural = line.height();
        tops.push_back(0);
    }
    layout.endLayout();
    // Every line gets the same pitch, based on the last line's height. With a space of 15, a
    // natural height of 18 gives 15 + 15 = 30 and tops 0, 30, 60; a height of 12 gives 27.
    const double pitch =
        spacingApplied() ? std::min(natural, spaceBetweenLines_) + spaceBetweenLines_ : natural;
    for (std::size_t i = 0; i < tops.size(); ++i) tops[i] = static_cast<double>(i) * pitch;
    return tops;
}

void SpaceTextView::paintEvent(QPaintEvent* event) {
    if (!spacingApplied()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    QTextLayout layout(text(), font());
    const std::vector<double> tops = lineTops();
    layout.beginLayout();
    std::size_t index = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(contentsRect().width());
        // Positions are relative to the layout, which draw() below shifts to the contents
        // rectangle. The index check only guards against the two layouts disagreeing on the line
        // count.
        line.setPosition(QPointF(0, index < tops.size() ? tops[index] : 0));
        ++index;
    }
    layout.endLayout();
    layout.draw(&painter, contentsRect().topLeft());
}

}  // namespace qox::kit
