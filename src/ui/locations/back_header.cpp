#include "ui/locations/back_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace qox::locations {

BackHeader makeBackHeader(QWidget* parent, const QString& backName, const QString& titleName) {
    auto* row = new QHBoxLayout;
    auto* back = new QPushButton(QStringLiteral("‹"), parent);
    back->setObjectName(backName);
    back->setFixedSize(32, 32);
    back->setCursor(Qt::PointingHandCursor);
    row->addWidget(back);
    auto* title = new QLabel(parent);
    title->setObjectName(titleName);
    QFont font = title->font();
    font.setPixelSize(16);
    font.setBold(true);
    title->setFont(font);
    row->addWidget(title, 1);
    return {row, back, title};
}

}  // namespace qox::locations
