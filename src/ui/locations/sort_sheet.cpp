/*
 * Offers three sort orders as radio-like buttons and closes on a choice or on the next left
 * release in the application. The marks are drawn from the shared flags, while a choice leaves
 * through the callback as a number. Both ways of closing can be set off by one click, so the
 * release watch is removed at its first hit and the delayed close checks that the sheet is still
 * visible.
 */
#include "ui/locations/sort_sheet.h"

#include "ui/kit/icons.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::locations {

namespace {

constexpr QSize kRadioSize{18, 18};

}  // namespace

SortViewController::SortViewController(std::shared_ptr<const api::AppManager> flags,
                                       DidSelect didSelect, const LocationTexts& texts,
                                       QWidget* parent)
    : QDialog(parent), flags_(std::move(flags)), didSelect_(std::move(didSelect)) {
    setObjectName(QStringLiteral("SortViewController"));
    setMinimumWidth(260);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(texts("sort.by"), this);
    QFont font = title->font();
    font.setPixelSize(16);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    const std::pair<QPushButton**, const char*> radios[] = {
        {&popularity_, "sort.popularity"},
        {&alphabetical_, "sort.alphabetically"},
        {&ping_, "sort.ping"},
    };
    // Each entry carries the address of the member it fills, so the order of this table is the
    // order on screen and the later connections find their buttons set.
    for (const auto& [slot, key] : radios) {
        auto* button = new QPushButton(texts(key), this);
        button->setFlat(true);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize(kRadioSize);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 4px;"));
        layout->addWidget(button);
        *slot = button;
    }
    // The numbers are those of the callback, not positions: the top button sends 1, the middle one
    // 0 and the last one 2.
    connect(popularity_, &QPushButton::clicked, this, [this] { closeSort(1); });
    connect(alphabetical_, &QPushButton::clicked, this, [this] { closeSort(0); });
    connect(ping_, &QPushButton::clicked, this, [this] { closeSort(2); });
    qApp->installEventFilter(this);
    monitoring_ = true;
    applyRadioStates();
}

SortViewController::~SortViewController() {
    removeMonitor();
}

void SortViewController::applyRadioStates() {
    const auto radio = [this](QPushButton* button, bool chosen) {
        // A checkable button toggles by itself when clicked, so check mark and icon are both set
        // again from the flags. Without flags no order is marked.
        button->setChecked(chosen);
        button->setIcon(
            kit::Icons::shared().pixmap(chosen ? "Radiobutton-white-selected" : "Radiobutton-white",
                                        kRadioSize, devicePixelRatioF()));
    };
    radio(popularity_, flags_ && flags_->isPopularitySortingEnabled);
    radio(alphabetical_, flags_ && flags_->isAlphabaticalSortingEnabled);
    radio(ping_, flags_ && flags_->isPingSortingEnabled);
}

void SortViewController::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    applyRadioStates();
}

void SortViewController::closeSort(int choice) {
    // The choice is told before the dialog is rejected, so code that runs on closing finds it
    // already made. The dialog's result is a rejection even after a choice; callers learn the
    // order from the callback alone.
    if (didSelect_) didSelect_(choice);
    removeMonitor();
    reject();
}

void SortViewController::removeMonitor() {
    // May be called repeatedly: after the first removal the flag is down and later calls,
    // including the destructor's, do nothing.
    if (!monitoring_) return;
    qApp->removeEventFilter(this);
    monitoring_ = false;
}

// For a click on the ping button, the release queues a close here and is passed on. The button
// then runs closeSort(2), which reports 2 and hides the sheet, and the queued close finds it
// invisible and does nothing. The guarded pointer covers a sheet deleted in between.
bool SortViewController::eventFilter(QObject* watched, QEvent* event) {
    // One release reaches the filter once per widget it is delivered to: act on the first and
    // close only after it has landed, so a click on a choice is still delivered.
    if (monitoring_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        removeMonitor();
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<SortViewController>(this)] {
                if (self && self->isVisible()) self->reject();
            },
            Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace qox::locations
