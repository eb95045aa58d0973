/*
 * Lays the pages side by side on one wide strip and shows a page by moving the strip left by whole
 * page widths, at once or through an animation. current_ changes before the strip moves, so the
 * resting place can be computed again from it after a resize or at the end of a slide. slide_
 * names the one animation that counts, and it is cleared before that animation is stopped or
 * reported as finished.
 */
#include "ui/account/onboarding_collection_view.h"

#include <QEvent>
#include <QWheelEvent>

#include <algorithm>

namespace qox::ui::account {

OnboardingCollectionView::OnboardingCollectionView(QWidget* parent)
    : QWidget(parent), strip_(new QWidget(this)) {
    strip_->setObjectName("pageStrip");
    // Qt delivers touch events to event() only for widgets with this attribute.
    setAttribute(Qt::WA_AcceptTouchEvents);
}

void OnboardingCollectionView::addWidget(QWidget* page) {
    if (page == nullptr) return;
    page->setParent(strip_);
    pages_.push_back(page);
    placePages();
    page->show();
}

QWidget* OnboardingCollectionView::widget(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return pages_[static_cast<std::size_t>(index)];
}

int OnboardingCollectionView::offset() const {
    return strip_->x();
}

void OnboardingCollectionView::setCurrentIndex(int index, bool animated) {
    if (index < 0 || index >= count()) return;
    // Ends the earlier slide first, or two animations would move the strip at the same time.
    stopSlide();
    current_ = index;
    // With a width of 300, page 2 places the strip at x = -600.
    const QPoint target(-index * width(), 0);
    // A target the strip already stands on also counts as a jump, so onSlideFinished does not run
    // for it.
    if (!animated || !isVisible() || strip_->pos() == target) {
        strip_->move(target);
        return;
    }
    auto* slide = new QVariantAnimation(this);
    slide->setDuration(kSlideMilliseconds);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    slide->setStartValue(strip_->pos());
    slide->setEndValue(target);
    connect(slide, &QVariantAnimation::valueChanged, strip_,
            [this](const QVariant& value) { strip_->move(value.toPoint()); });
    connect(slide, &QAbstractAnimation::finished, this, [this, slide] {
        if (slide_ != slide) return;
        // Cleared before the callback, so isSliding() is already false there and the callback can
        // start another slide.
        slide_ = nullptr;
        strip_->move(-current_ * width(), 0);
        if (onSlideFinished) onSlideFinished();
    });
    slide_ = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void OnboardingCollectionView::stopSlide() {
    if (!slide_) return;
    QVariantAnimation* running = slide_;
    slide_ = nullptr;  // its finished handler now does nothing
    running->stop();
}

void OnboardingCollectionView::placePages() {
    const QSize page = size();
    // An empty view still gets a strip one page wide.
    strip_->resize(page.width() * std::max(1, count()), page.height());
    for (int index = 0; index < count(); ++index) {
        pages_[static_cast<std::size_t>(index)]->setGeometry(index * page.width(), 0, page.width(),
                                                             page.height());
    }
    // While a slide runs, the animation owns the strip's position; adding a page must not make it
    // jump.
    if (!slide_) strip_->move(-current_ * page.width(), 0);
}

void OnboardingCollectionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A slide measured for the old width would end off the page.
    stopSlide();
    placePages();
}

QSize OnboardingCollectionView::sizeHint() const {
    // Width and height grow separately: hints of 300x100 and 200x150 give 300x150, so the view has
    // room for its largest page.
    QSize hint(0, 0);
    for (auto* page : pages_) hint = hint.expandedTo(page->sizeHint());
    return hint;
}

QSize OnboardingCollectionView::minimumSizeHint() const {
    QSize hint(0, 0);
    for (auto* page : pages_) hint = hint.expandedTo(page->minimumSizeHint());
    return hint;
}

void OnboardingCollectionView::wheelEvent(QWheelEvent* event) {
    event->accept();  // the carousel does not scroll
}

bool OnboardingCollectionView::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            // An accepted touch is not passed on to the parent widget.
            event->accept();
            return true;
        default:
            return QWidget::event(event);
    }
}

}  // namespace qox::ui::account
