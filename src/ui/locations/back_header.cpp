#include "ui/locations/back_header.h"

#include "ui/kit/cached_label.h"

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
    // A long country name ends in "…" where the row ends; markup in it stays text.
    auto* title = new kit::CachedLabel(parent);
    title->setObjectName(titleName);
    title->setTextFormat(Qt::PlainText);
    title->setElideMode(Qt::ElideRight);
    QFont font = title->font();
    font.setPixelSize(16);
    font.setBold(true);
    title->setFont(font);
    row->addWidget(title, 1);
    return {row, back, title};
}

}  // namespace qox::locations
