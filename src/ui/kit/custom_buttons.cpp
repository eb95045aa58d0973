/*
 * Gives several push buttons a common look and common Enter handling. Each class keeps its own
 * fill and radius and passes them to paintButtonFace(), which takes the pressed or hovered shade
 * from stateFill() and then draws face, icon, text and focus ring in that order. Key presses go to
 * activateOnEnter() first and on to QPushButton when it declines.
 */
#include "ui/kit/custom_buttons.h"

#include "ui/kit/focus_style.h"
#include "ui/kit/layer_style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace qox::kit {

namespace {

constexpr QSize kIconSize(24, 24);

}  // namespace

QColor stateFill(const QPushButton& button, const QColor& fill) {
    // A checked button counts as pressed, so it keeps the darker shade while it is on, and pressed
    // wins over hovered.
    const bool down = button.isDown() || button.isChecked();
    const bool hovered = button.underMouse() && button.isEnabled();
    if (!down && !hovered) return fill;
    if (fill.alpha() == 0) {
        // A clear button (image or text only) gets a wash of the text colour.
        QColor wash = button.palette().color(QPalette::ButtonText);
        // Out of 255, so about 22 % when pressed and 11 % when hovered.
        wash.setAlpha(down ? 56 : 28);
        return wash;
    }
    // The factors are percentages of the colour's HSV value: 200 becomes 160 when pressed (divided
    // by 1.25) and 230 when hovered (times 1.15).
    return down ? fill.darker(125) : fill.lighter(115);
}

bool activateOnEnter(QPushButton& button, QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    // A dialog's default button answers Enter through the dialog; only plain buttons here.
    if (button.isDefault() || button.autoDefault() || event->isAutoRepeat()) return false;
    // click() raises the same signals as the mouse does. The event is accepted even for a disabled
    // button, so the key does not travel on to the parent.
    if (button.isEnabled()) button.click();
    event->accept();
    return true;
}

void paintButtonFace(QPushButton& button, const QColor& normalFill, double radius,
                     const std::optional<QColor>& titleColor) {
    QPainter painter(&button);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity holds for everything painted below, so icon and title fade along with the face.
    if (!button.isEnabled()) painter.setOpacity(0.45);
    const QRectF bounds = button.rect();
    const QColor fill = stateFill(button, normalFill);
    if (fill.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(bounds, radius, radius);
        painter.fillPath(path, fill);
    }
    const QSize iconSize = button.icon().isNull() ? QSize() : button.iconSize();
    const int textWidth =
        button.text().isEmpty() ? 0 : button.fontMetrics().horizontalAdvance(button.text());
    // Icon, gap and title are centred as one block, with a gap only when both are there. For a 200
    // wide button with a 24 icon and a 70 wide title, x is (200 - 24 - 6 - 70) / 2 = 50, and the
    // title starts at 80.
    const int gap = iconSize.isValid() && textWidth > 0 ? 6 : 0;
    int x = (button.width() - iconSize.width() - gap - textWidth) / 2;
    if (iconSize.isValid()) {
        // The device pixel ratio asks for an image with enough pixels for a high-density screen;
        // the target rectangle stays in logical units.
        const QPixmap pixmap = button.icon().pixmap(iconSize, button.devicePixelRatioF());
        painter.drawPixmap(QRect(QPoint(x, (button.height() - iconSize.height()) / 2), iconSize),
                           pixmap);
        x += iconSize.width() + gap;
    }
    if (textWidth > 0) {
        painter.setPen(titleColor.value_or(button.palette().color(QPalette::ButtonText)));
        painter.setFont(button.font());
        painter.drawText(QRect(x, 0, textWidth, button.height()), Qt::AlignCenter, button.text());
    }
    // For the keyboard's focus only, as Fusion draws its own: the focus a window hands its first
    // control on showing, or a click leaves, draws none.
    if (button.hasFocus() && button.window()->testAttribute(Qt::WA_KeyboardFocusChange))
        paintFocusRing(painter, bounds, radius);
}

KwButton::KwButton(QWidget* parent) : QPushButton(parent) {
    // Makes Qt repaint the button when the pointer enters or leaves, which the hovered shade from
    // stateFill() needs.
    setAttribute(Qt::WA_Hover);
    setIconSize(kIconSize);
    // Connected first, so the normal image is back before any screen hears the click.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (revertOnClick_) setIcon(normalImage_);
    });
}

void KwButton::setHoverable(bool on) {
    hoverable_ = on;
    // The hover events test this count, not the flag. Switching on twice still leaves one area, so
    // a single switch-off is enough to end the image swap.
    if (on && trackingAreas_ == 0) trackingAreas_ = 1;
    if (!on && trackingAreas_ > 0) --trackingAreas_;
}

void KwButton::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    update();
}

void KwButton::setTitleColor(std::optional<QColor> color) {
    titleColor_ = color;
    applyTitleColor();
}

void KwButton::setTitle(const QString& title) {
    setText(title);
    if (titleColor_) applyTitleColor();
}

void KwButton::applyTitleColor() {
    if (!titleColor_) return;
    // Painting reads the applied colour, which is replaced only when a title colour is set. After
    // setTitleColor(std::nullopt) the last applied colour is still painted.
    appliedTitleColor_ = titleColor_;
    update();
}

void KwButton::setPointingHandCursor(bool on) {
    pointingHandCursor_ = on;
    if (on) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

void KwButton::setBackgroundColor(std::optional<QColor> color) {
    backgroundColor_ = color;
    update();
}

void KwButton::keyPressEvent(QKeyEvent* event) {
    if (!activateOnEnter(*this, event)) QPushButton::keyPressEvent(event);
}

void KwButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    if (trackingAreas_ > 0) setIcon(hoverImage_);
}

void KwButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    if (trackingAreas_ > 0) setIcon(normalImage_);
}

void KwButton::paintEvent(QPaintEvent*) {
    paintButtonFace(*this, backgroundColor_.value_or(Qt::transparent), cornerRadius_,
                    appliedTitleColor_);
}

CustomButton::CustomButton(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_Hover);
}

void CustomButton::keyPressEvent(QKeyEvent* event) {
    if (!activateOnEnter(*this, event)) QPushButton::keyPressEvent(event);
}

void CustomButton::setBackgroundColor(std::optional<QColor> color) {
    backgroundColor_ = color;
    update();
}

void CustomButton::setRoundCorners(bool on) {
    roundCorners_ = on;
    // Taken from the height at the time of the call, 4 for a 40 high button; a later resize does
    // not recompute it.
    if (on) layerRadius_ = height() / 10.0;
    update();
}

void CustomButton::setEnableGradient(bool on) {
    enableGradient_ = on;
    if (on) ++gradientLayers_;
    update();
}

void CustomButton::paintEvent(QPaintEvent*) {
    // The painter is confined to this block because paintButtonFace() opens its own, and Qt allows
    // one active painter per widget at a time.
    if (gradientLayers_ > 0) {
        // The gradient layer is wider than the button and not clipped by the corners; its
        // stops fall at -10 % and 90 % of the button's width.
        QPainter painter(this);
        QLinearGradient gradient(QPointF(-0.1 * width(), 0), QPointF(0.9 * width(), 0));
        gradient.setColorAt(0, QColor::fromRgbF(0.02f, 0.396f, 0.98f));
        gradient.setColorAt(1, QColor::fromRgbF(0.086f, 0.686f, 0.988f));
        painter.fillRect(rect(), gradient);
    }
    // With a transparent fill the face adds nothing at rest and only a translucent wash when
    // hovered or pressed, so the gradient stays visible.
    const QColor fill =
        gradientLayers_ > 0 ? QColor(Qt::transparent) : backgroundColor_.value_or(Qt::transparent);
    paintButtonFace(*this, fill, layerRadius_, std::nullopt);
}

void SupportButton::keyPressEvent(QKeyEvent* event) {
    if (!activateOnEnter(*this, event)) QPushButton::keyPressEvent(event);
}

SupportButton::SupportButton(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_Hover);
    // Painting uses currentColor_ alone; the deselected colour is copied into it here, and
    // setCurrentColor() replaces it later.
    currentColor_ = deselectedColor_.value_or(Qt::transparent);
}

void SupportButton::setSelectedColor(std::optional<QColor> color) {
    selectedColor_ = color;
    update();
}

void SupportButton::setDeselectedColor(std::optional<QColor> color) {
    deselectedColor_ = color;
    update();
}

void SupportButton::setRoundCorners(bool on) {
    roundCorners_ = on;
    if (on) layerRadius_ = round_;
    update();
}

void SupportButton::setCurrentColor(const QColor& color) {
    currentColor_ = color;
    update();
}

void SupportButton::paintEvent(QPaintEvent*) {
    paintButtonFace(*this, currentColor_, layerRadius_, std::nullopt);
}

}  // namespace qox::kit
