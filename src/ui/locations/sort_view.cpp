/*
 * Draws two sort choices in a small frame and reports clicks as notifications, leaving the sorting
 * and the closing to whoever listens on the center. The highlight is read from the shared flags at
 * construction and on each show, so a click alone does not recolour the labels. An event filter on
 * the parent and the Escape key both ask for dismissal through the same notification.
 */
#include "ui/locations/sort_view.h"

#include "ui/kit/popover.h"
#include "ui/kit/theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::locations {

// The center is kept by reference and must outlive this view. Without a parent there is no
// click-beside watch and no positioning.
SortView::SortView(std::shared_ptr<const api::AppManager> flags,
                   platform::NotificationCenter& center, const LocationTexts& texts,
                   QWidget* parent)
    : QFrame(parent), flags_(std::move(flags)), center_(center) {
    setObjectName(QStringLiteral("SortView"));
    setAutoFillBackground(true);
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(200, 96);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    popularity_ = new QPushButton(texts("sort.popularity"), this);
    alphabetical_ = new QPushButton(texts("sort.alphabetically"), this);
    for (auto* button : {popularity_, alphabetical_}) {
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
    }
    // Tags here run opposite to the sort sheet's numbers: 0 is popularity and 1 alphabetical.
    connect(popularity_, &QPushButton::clicked, this, [this] { btnSorting(0); });
    connect(alphabetical_, &QPushButton::clicked, this, [this] { btnSorting(1); });
    if (parent) parent->installEventFilter(this);
    colourLabels();
}

void SortView::btnSorting(int tag) {
    center_.post(tag == 0 ? kSortPopularity : kSortAlphabetically);
}

void SortView::dismissPopOver() {
    center_.post(kit::PopOver::kDismissPopOver);
}

void SortView::colourLabels() {
    const auto paint = [](QPushButton* button, bool chosen) {
        QPalette colors = button->palette();
        colors.setColor(QPalette::ButtonText, kit::Theme::named(chosen ? "ThemeColor" : "TabText"));
        button->setPalette(colors);
    };
    paint(popularity_, flags_ && flags_->isPopularitySortingEnabled);
    paint(alphabetical_, flags_ && flags_->isAlphabaticalSortingEnabled);
}

void SortView::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    colourLabels();
    // Under the sort button, at the top right of the window.
    if (parentWidget()) move(parentWidget()->width() - width() - 16, 96);
}

void SortView::keyPressEvent(QKeyEvent* event) {
    // Escape is the close action, told on the same center as the choices.
    if (event->key() == Qt::Key_Escape) {
        dismissPopOver();
        return;
    }
    QFrame::keyPressEvent(event);
}

bool SortView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The release position and this frame's geometry are both in the parent's coordinates, so
        // they compare directly. With the frame at (584, 96), a release at (500, 120) dismisses
        // and one at (600, 120) does not. The event itself is passed on either way.
        if (!geometry().contains(mouse->position().toPoint())) dismissPopOver();
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace qox::locations
