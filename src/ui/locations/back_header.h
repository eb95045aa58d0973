#pragma once

#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace qox::locations {

// A "‹" button and a bold title in one row: the way back from a list pushed over another.
struct BackHeader {
    QHBoxLayout* layout;
    QPushButton* back;
    QLabel* title;
};

BackHeader makeBackHeader(QWidget* parent, const QString& backName, const QString& titleName);

}  // namespace qox::locations
