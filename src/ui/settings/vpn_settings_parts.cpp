/*
 * Builds the boxes and labels of a settings page and changes a box's height, at once or by a
 * slide. The final height is kept as a property on the box, apart from the height drawn at the
 * moment.
 */
#include "ui/settings/vpn_settings_parts.h"

#include <QFrame>
#include <QLabel>
#include <QVariantAnimation>

namespace qox::settings::parts {

namespace {
constexpr int kSlideMs = 300;
}

QFrame* box(QWidget* parent, const QString& objectName) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setAutoFillBackground(false);
    // The selector names this one object because QLabel is itself a QFrame: a bare QFrame rule
    // would also paint the labels inside the box.
    frame->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: palette(base); border-radius: 8px; }")
            .arg(objectName));
    return frame;
}

QLabel* title(QWidget* parent, const QString& text, int pixelSize, bool bold) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

QLabel* note(QWidget* parent, const QString& text) {
    auto* label = title(parent, text, 12, false);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString onOff(const SettingsTexts& texts, bool on) {
    return texts(on ? "vpnsettings.on" : "vpnsettings.off");
}

void setBoxHeight(QWidget* box, int height) {
    // Stored before any slide starts, so boxHeight() answers 113 at once while a box is still
    // growing from 55.
    box->setProperty("targetHeight", height);
    box->setVisible(height > 0);
    if (!box->isVisible() || !box->window()->isVisible()) {
        box->setFixedHeight(height);
        return;
    }
    // The slide is the box's child, so it goes with the box and its callback cannot outlive it;
    // otherwise it deletes itself when it stops.
    auto* slide = new QVariantAnimation(box);
    slide->setDuration(kSlideMs);
    slide->setStartValue(box->height());
    slide->setEndValue(height);
    QObject::connect(slide, &QVariantAnimation::valueChanged, box,
                     [box](const QVariant& value) { box->setFixedHeight(value.toInt()); });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

int boxHeight(const QWidget* box) {
    // A box whose height was never set gives 0, as the property is then an invalid variant.
    return box->property("targetHeight").toInt();
}

}  // namespace qox::settings::parts
