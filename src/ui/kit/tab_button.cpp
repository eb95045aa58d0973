/*
 * Draws a tab button with separate looks for its selected and unselected state, and a count badge
 * laid over its trailing edge. Setters store state, and the style update copies the colours for
 * the current state into the applied ones, which painting reads. The badge is a child widget made
 * when the count reaches 1 and deleted when it falls below; it sits outside any layout, so the tab
 * places it by hand.
 */
#include "ui/kit/tab_button.h"

#include "ui/kit/custom_buttons.h"
#include "ui/kit/kit_accessibility.h"
#include "ui/kit/layer_style.h"

#include <QPainter>

#include <algorithm>

namespace qox::kit {

namespace {

const QColor kSystemRed(255, 59, 48);

}  // namespace

CountBadge::CountBadge(QWidget* parent) : QWidget(parent) {
    QFont font;
    font.setPixelSize(15);
    setFont(font);
    // Clicks on the badge fall through to the tab beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CountBadge::setText(const QString& text) {
    text_ = text;
    // The width depends on the text, so the badge is placed again before it repaints.
    place();
    update();
}

// In a tab 100 wide and 40 high, a text 8 wide asks for 8 + 11 = 19 and gets the minimum of 22, at
// x 68 and y 9. A text 30 wide gets 41, at x 49; the right edge is 90 in both cases.
void CountBadge::place() {
    if (parentWidget() == nullptr) return;
    const QWidget& owner = *parentWidget();
    // A long number stretches the circle into a pill leftwards, so the badge keeps its
    // trailing edge and stays inside the tab.
    const int width = std::max(kDiameter, fontMetrics().horizontalAdvance(text_) + kDiameter / 2);
    const int centreY = owner.height() / 2;
    setGeometry(owner.width() - 10 - width, centreY - kDiameter / 2, width, kDiameter);
}

void CountBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSystemRed);
    // A radius of half the height gives a circle at the minimum width and round ends on a wider
    // badge.
    painter.drawRoundedRect(QRectF(rect()), kDiameter / 2.0, kDiameter / 2.0);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

TabButton::TabButton(QWidget* parent) : QPushButton(parent) {
    ensureKitAccessibility();
}

void TabButton::setSelected(bool selected) {
    const bool changed = selected != selected_;
    selected_ = selected;
    // Runs even when the state is unchanged: the colour setters merely store, so calling
    // setSelected() with the current value is how new colours reach the screen. The signal still
    // waits for a real change.
    updateSelectionStyle();
    if (changed) emit selectedChanged(selected);
}

void TabButton::setLeadingImage(const QIcon& image) {
    leadingImage_ = image;
    // The icon on screen changes if it belongs to the current state; otherwise the next style
    // update picks it up.
    if (!selected_) setIcon(image);
}

void TabButton::setSelectedLeadingImage(const QIcon& image) {
    selectedLeadingImage_ = image;
    if (selected_) setIcon(image);
}

void TabButton::setCount(std::int64_t count) {
    const bool changed = count != count_;
    count_ = count;
    // The badge is brought up to date before the signal, so listeners find both the count and the
    // badge current.
    updateCountBadge();
    if (changed) emit countChanged(count);
}

void TabButton::updateSelectionStyle() {
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(selected_ ? QFont::Medium : QFont::Normal);
    setFont(font);
    appliedTitleColor_ = selected_ ? selectedTitleColor_ : titleColor_;
    appliedBackgroundColor_ = selected_ ? selectedBackgroundColor_ : backgroundColor_;
    // Until this first runs, painting uses a transparent background and passes no title colour.
    styled_ = true;
    setIcon(selected_ ? selectedLeadingImage_ : leadingImage_);
    notifySelectionChanged(this);
    update();
}

void TabButton::updateCountBadge() {
    // Zero and negative counts are stored as given but show no badge.
    if (count_ < 1) {
        hideCountBadge();
        return;
    }
    if (!boxCount_) showCountBadge();
    boxCount_->setText(QString::number(count_));
    // The number is painted, not held in a label, so it is repeated as the tab's description, and
    // hideCountBadge() clears it again.
    setAccessibleDescription(boxCount_->text());
}

void TabButton::showCountBadge() {
    boxCount_ = new CountBadge(this);
    // The badge has no text yet and gets the minimum width; the setText() that follows in
    // updateCountBadge() places it again.
    boxCount_->place();
    boxCount_->show();
}

void TabButton::hideCountBadge() {
    delete boxCount_.data();
    boxCount_ = nullptr;
    setAccessibleDescription(QString());
}

void TabButton::paintEvent(QPaintEvent*) {
    paintButtonFace(*this, styled_ ? appliedBackgroundColor_ : QColor(Qt::transparent), 0,
                    styled_ ? std::optional<QColor>(appliedTitleColor_) : std::nullopt);
    // The accent ring does not show on a tab filled with the accent: a ring in the title's
    // colour inside it does.
    if (hasFocus() && selected_ && styled_ && appliedTitleColor_.isValid()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(appliedTitleColor_, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by 3 on each side: a tab of 100 x 40 gets a ring of 94 x 34.
        painter.drawRect(QRectF(rect()).adjusted(3, 3, -3, -3));
    }
}

void TabButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    // The badge's position is computed from the tab's size, so it has to be worked out again here
    // to stay at the trailing edge.
    if (boxCount_) boxCount_->place();
}

}  // namespace qox::kit

#include "moc_tab_button.cpp"
