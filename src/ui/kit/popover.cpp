/*
 * Covers a window's content with a filled overlay that tracks its host's size and turns Escape
 * into a notification. Showing it drives the rest: showEvent picks the fill, loads the sort view
 * if that flow is set, then moves the focus, so the flow must be set before showInMainWindow.
 * Escape only posts; the overlay stays until removeFromWindow.
 */
#include "ui/kit/popover.h"

#include "platform/notification_center.h"
#include "ui/kit/nib_loadable.h"

#include <QKeyEvent>
#include <QMainWindow>
#include <QPainter>

namespace qox::kit {

QWidget* contentView(QWidget* window) {
    if (auto* main = qobject_cast<QMainWindow*>(window)) return main->centralWidget();
    return window;
}

PopOver::PopOver(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void PopOver::showInMainWindow(WindowRegistry& windows) {
    QWidget* window = windows.firstWindow();
    if (window == nullptr) return;
    QWidget* host = contentView(window);
    // A repeat call with the overlay already in this host skips the block and only brings the
    // window forward. Reparenting hides a widget, which is why show() follows.
    if (host != nullptr && parentWidget() != host) {
        setParent(host);
        setGeometry(host->rect());
        host->installEventFilter(this);  // the overlay keeps covering a resized window
        show();
        raise();
    }
    window->raise();
    window->activateWindow();
}

void PopOver::focusFirstControl() {
    // Escape needs the focus inside the overlay: the first control of the chooser, else the
    // overlay itself.
    for (QWidget* next = nextInFocusChain(); next != this && isAncestorOf(next);
         next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(this)) {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    setFocus(Qt::OtherFocusReason);
}

void PopOver::removeFromWindow() {
    if (parentWidget() != nullptr) parentWidget()->removeEventFilter(this);
    hide();
    // Deferred, so a handler of one of the overlay's own controls can call this and still return
    // into a live widget.
    deleteLater();
}

void PopOver::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs before the focus search, which can then find the controls of a sort view loaded here.
    viewWillAppear();
    // However it was shown, Escape must reach the overlay, not a control hidden behind it.
    focusFirstControl();
}

void PopOver::viewWillAppear() {
    background_ = alphaBgColor_;
    if (popOverFlow_ != PopOverFlow::Sort) return;
    background_ = Qt::transparent;
    if (!sortView_) {
        sortView_ = loadFromNib("SortView", this);
        if (sortView_) sortView_->show();
    }
    update();
}

void PopOver::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
}

void PopOver::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        platform::NotificationCenter::defaultCenter().post(kDismissPopOver);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PopOver::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qox::kit
