/*
 * Shows one device as an icon and a titled button. setObjectValue stores the device, sets the
 * button's text and calls updateIcon, which the appearance observer calls too, so both paths pick
 * the image by asking isDark_ at that moment. A click passes through openURLClicked and reaches
 * openUrl_ only if singleLink yields a link for the stored address.
 */
#include "ui/account/setup_devices_row.h"

#include <QByteArray>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace qox::ui::account {

SetupDevicesRow::SetupDevicesRow(OpenUrl openUrl, std::function<bool()> isDark,
                                 platform::Observable<std::string>& appearance, QWidget* parent)
    : QFrame(parent),
      openUrl_(std::move(openUrl)),
      isDark_(std::move(isDark)),
      icon_(new QLabel(this)),
      button_(new QPushButton(this)) {
    setObjectName(QStringLiteral("setupDevicesRow"));
    icon_->setObjectName(QStringLiteral("deviceIcon"));
    icon_->setFixedSize(32, 32);
    icon_->setScaledContents(true);
    button_->setObjectName(QStringLiteral("deviceOpen"));
    button_->setFlat(true);
    button_->setCursor(Qt::PointingHandCursor);
    connect(button_, &QPushButton::clicked, this, [this] { openURLClicked(); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->addWidget(icon_);
    // The stretch gives the button's cell all the spare width, while the left alignment keeps the
    // button at its own size, so the empty part of the row is not clickable.
    row->addWidget(button_, 1, Qt::AlignLeft);
    // The callback captures the row, so the row holds the subscription. A change that comes before
    // a device is set does nothing, as updateIcon returns early.
    appearance_ = appearance.observe([this](const std::string&) { updateIcon(); });
}

void SetupDevicesRow::setObjectValue(std::optional<Device> device) {
    objectValue_ = std::move(device);
    button_->setText(objectValue_ ? QString::fromStdString(objectValue_->name) : QString());
    updateIcon();
}

void SetupDevicesRow::updateIcon() {
    if (!objectValue_) return;
    const std::string& data =
        isDark_() ? objectValue_->imageDataDark : objectValue_->imageDataLight;
    // Strict: a stray line break or character is no image data.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(data),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Stays null when the text is no strict base64 or the bytes are no readable image; setting it
    // then clears the label, so an earlier device's icon does not remain.
    QPixmap image;
    if (decoded) image.loadFromData(*decoded);
    iconImage_ = image;
    icon_->setPixmap(iconImage_);
}

void SetupDevicesRow::openURLClicked() {
    if (!objectValue_) return;
    if (auto link = SetupDevicesModel::singleLink(objectValue_->urlString)) openUrl_(*link);
}

void SetupDevicesRow::enterEvent(QEnterEvent* event) {
    QFrame::enterEvent(event);
    applyHover(true);
}

void SetupDevicesRow::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    applyHover(false);
}

void SetupDevicesRow::applyHover(bool hovered) {
    hovered_ = hovered;
    // The same fill on entering and leaving, as the row has always been drawn.
    setStyleSheet(QStringLiteral("QFrame#setupDevicesRow { background: rgb(28, 46, 61); }"));
}

}  // namespace qox::ui::account
