/*
 * Painting and shownText() fit the title to the width the style leaves for contents, while text()
 * keeps it whole. The minimum width is reckoned from a short sample, and the size policy lets a
 * layout shrink the button that far.
 */
#include "ui/kit/eliding_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace qox::kit {

namespace {

// Enough for a first letter and the ellipsis.
const QString kShortest = QStringLiteral("W…");

}  // namespace

ElidingButton::ElidingButton(QWidget* parent) : QPushButton(parent) {
    // A plain button never gets less than its whole title.
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

int ElidingButton::textRoom() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
    // The icon and 4 more pixels come off: contents 100 wide with a 16-pixel icon leave 80.
    if (!option.icon.isNull()) room -= option.iconSize.width() + 4;
    return std::max(0, room);
}

QString ElidingButton::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, textRoom());
}

QSize ElidingButton::minimumSizeHint() const {
    QSize hint = QPushButton::minimumSizeHint();
    const int whole = fontMetrics().horizontalAdvance(text());
    const int shortest = fontMetrics().horizontalAdvance(kShortest);
    // Swaps only the title's share and keeps the rest of the hint: 150 with a title of 120 and a
    // sample of 20 becomes 50.
    if (whole > shortest) hint.setWidth(hint.width() - whole + shortest);
    return hint;
}

void ElidingButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shownText();
    painter.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace qox::kit
