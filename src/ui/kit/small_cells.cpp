/*
 * Builds three small widgets out of labels and layouts, with object names by which the views and
 * their labels can be found or styled. The constructors do the whole setup, and the labels belong
 * to their view through Qt's parent ownership. Text labels are set to plain text because QLabel
 * otherwise guesses, and would render a title containing markup as rich text.
 */
#include "ui/kit/small_cells.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qox::kit {

UpdateView::UpdateView(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
    setObjectName(QStringLiteral("UpdateView"));
    label_->setObjectName(QStringLiteral("updateMessage"));
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
}

void UpdateView::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
    // Reads the member, since the parameter has been moved from. An absent and an empty message
    // look the same on screen, but message() still tells them apart.
    label_->setText(QString::fromStdString(message_.value_or("")));
}

DedicatedIPCellView::DedicatedIPCellView(QWidget* parent)
    : QWidget(parent), imgView_(new QLabel(this)), lblTitle_(new QLabel(this)) {
    setObjectName(QStringLiteral("DedicatedIPCellView"));
    imgView_->setObjectName(QStringLiteral("imgView"));
    lblTitle_->setObjectName(QStringLiteral("lblTitle"));
    lblTitle_->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->addWidget(imgView_);
    // The stretch of 1 gives the title the spare width, while the image takes what it needs.
    layout->addWidget(lblTitle_, 1);
}

EmptyCellView::EmptyCellView(QWidget* parent) : QWidget(parent), lblTitle_(new QLabel(this)) {
    setObjectName(QStringLiteral("EmptyCellView"));
    lblTitle_->setObjectName(QStringLiteral("lblTitle"));
    lblTitle_->setTextFormat(Qt::PlainText);
    lblTitle_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTitle_);
}

}  // namespace qox::kit
