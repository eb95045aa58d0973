/*
 * Styles a tab from its selected state and reports activation to its owner. A click or key only
 * runs the owner's callback; the look changes when the owner answers with setIsSelected, which
 * restyles the tagged title and indicator.
 */
#include "ui/kit/custom_tab_view.h"

#include "platform/log.h"
#include "ui/kit/custom_view.h"
#include "ui/kit/focus_style.h"
#include "ui/kit/kit_accessibility.h"
#include "ui/kit/kit_tags.h"
#include "ui/kit/layer_style.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace qox::kit {

CustomTabView::CustomTabView(QWidget* parent)
    : QWidget(parent), stack_(new QBoxLayout(QBoxLayout::TopToBottom, this)) {
    ensureKitAccessibility();
    stack_->setContentsMargins(0, 0, 0, 0);
    setFocusPolicy(Qt::StrongFocus);
}

void CustomTabView::setIsSelected(bool selected) {
    const bool changed = selected != isSelected_;
    isSelected_ = selected;
    // Runs even when the state is unchanged, so setting it again styles a title added since; only
    // the signal depends on a change.
    updateSelectionAppearance();
    if (changed) emit isSelectedChanged(selected);
}

void CustomTabView::addArrangedSubview(QWidget* view) {
    // Only adds the view; the selection styling reaches it at the next updateSelectionAppearance.
    addArrangedView(*stack_, view);
}

QString CustomTabView::title() const {
    auto* label = qobject_cast<QLabel*>(findTagged(const_cast<CustomTabView*>(this), kTitleTag));
    return label != nullptr ? label->text() : QString();
}

void CustomTabView::updateSelectionAppearance() {
    if (auto* label = qobject_cast<QLabel*>(findTagged(this, kTitleTag))) {
        QFont font = label->font();
        font.setPixelSize(12);
        font.setBold(true);
        label->setFont(font);
        // Starting from the tab's palette drops the colour of the previous state when no new one
        // is found.
        QPalette palette = this->palette();  // without "ThemeColor": the label's default
        const auto color = isSelected_ ? themeColor("ThemeColor") : inactiveGrey();
        if (color) palette.setColor(QPalette::WindowText, *color);
        label->setPalette(palette);
    } else if (!reportedMissingTitle_) {
        // Restyling happens at every setIsSelected, so the flag limits the log to one line per
        // tab.
        reportedMissingTitle_ = true;
        platform::Log::line("CustomTabView", "no title label (tag 2) to style");
    }
    if (QWidget* indicator = findTagged(this, kIndicatorTag)) indicator->setVisible(isSelected_);
    notifySelectionChanged(this);
    update();
}

void CustomTabView::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the tab before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        activate();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CustomTabView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CustomTabView::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    QPainter painter(this);
    paintFocusRing(painter, rect(), 4);
}

}  // namespace qox::kit

#include "moc_custom_tab_view.cpp"
