/*
 * Builds one label per title and a pill behind them, and keeps colours, pill and selected index in
 * step. Label clicks arrive through eventFilter and arrow keys through keyPressEvent; both end in
 * handleSegmentClick, which blocks the label, selects it, then tells the callback and the
 * notification centre. setSelectedSegmentIndex is the shared lower step, which recolours, slides
 * the pill and emits the signal. A label's position in segments_ is also its index in the block
 * list and its selection index.
 */
#include "ui/kit/custom_segmented_control.h"

#include "core/localizer.h"
#include "platform/notification_center.h"
#include "platform/qt/qt_timer_scheduler.h"
#include "ui/kit/focus_style.h"
#include "ui/kit/kit_accessibility.h"
#include "ui/kit/qt_geometry.h"
#include "ui/kit/segment_layout.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace qox::kit {

namespace {

// Holds each label's index on the label itself, so eventFilter can tell which one was released
// without searching.
constexpr const char* kSegmentIndexProperty = "qoxSegmentIndex";

QFont segmentFont() {
    QFont font;
    font.setPixelSize(14);
    font.setWeight(QFont::Light);
    return font;
}

}  // namespace

// The heading colour is looked up once here and kept as the normal text colour, while
// colourSegment asks the theme again at each recolouring. The pill must exist before setUp, which
// colours, stacks and places it.
CustomSegmentedControl::CustomSegmentedControl(QWidget* parent)
    : CustomView(parent),
      segmentsTitles_(core::localizedString("segmented_title_1") + ", " +
                      core::localizedString("segmented_title_2")),
      normalTextColor_(themeColor("HeadingText").value_or(palette().color(QPalette::WindowText))),
      indicatorColor_(QColor(10, 132, 255)),
      selectionIndicator_(new CustomView(this)),
      scheduler_(std::make_shared<platform::QtTimerScheduler>(this)) {
    ensureKitAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    selectionIndicator_->setGeometry(0, 0, 0, 0);  // placed once a label exists
    // Lets presses on the pill through to the widgets beneath it.
    selectionIndicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    static_cast<CustomView*>(selectionIndicator_)
        ->setCornerRadius(SegmentMetrics::kIndicatorHeight / 2);
    setUp();
}

CustomSegmentedControl::~CustomSegmentedControl() {
    // A pending callback holds a bare `this`, and a scheduler passed to setTimerScheduler can
    // outlive the control.
    unblockTimers_.clear();  // no unblocking once the labels are gone
}

void CustomSegmentedControl::setUp() {
    // Labels come first: the pill is stacked under the first of them, and its frame depends on how
    // many there are.
    rebuildSegments();
    setupSelectionIndicator();
    updateSegmentAppearance();
    applyControlStyle();
    updateSelectionIndicator(false);
}

void CustomSegmentedControl::setSegmentsTitles(const std::string& titles) {
    const bool changed = titles != segmentsTitles_;
    segmentsTitles_ = titles;
    // Equal titles stop here, because a rebuild would replace every label and lift any click block
    // still running.
    if (!changed) return;
    rebuildSegments();
    setupSelectionIndicator();
    updateSegmentAppearance();
    // The new labels have no geometry of their own until this pass places them.
    layoutPass();
}

void CustomSegmentedControl::setSelectedSegmentIndex(std::int64_t index) {
    const std::int64_t previous = selectedSegmentIndex_;
    selectedSegmentIndex_ = index;
    const std::int64_t clamped = clampSegmentIndex(index, segments_.size());
    if (clamped != index) {
        selectedSegmentIndex_ = clamped;  // shown at the next layout pass
        // Compared with the index from before the call, so an out-of-range request that lands back
        // on the current segment emits nothing.
        if (clamped != previous) emit selectedSegmentIndexChanged(clamped);
        return;
    }
    if (index != previous) {
        updateSegmentAppearance();
        updateSelectionIndicator(true);
        // Emitted last, so a listener finds the index, the text colours and the pill's movement
        // already under way.
        emit selectedSegmentIndexChanged(index);
    }
}

void CustomSegmentedControl::setNormalTextColor(const QColor& color) {
    const bool changed = color != normalTextColor_;
    normalTextColor_ = color;
    if (changed) updateSegmentAppearance();
}

void CustomSegmentedControl::setSelectedTextColor(const QColor& color) {
    const bool changed = color != selectedTextColor_;
    selectedTextColor_ = color;
    if (changed) updateSegmentAppearance();
}

void CustomSegmentedControl::setIndicatorColor(const QColor& color) {
    const bool changed = color != indicatorColor_;
    indicatorColor_ = color;
    if (changed) static_cast<CustomView*>(selectionIndicator_)->setBackgroundColor(color);
}

void CustomSegmentedControl::setTimerScheduler(
    std::shared_ptr<platform::TimerScheduler> scheduler) {
    unblockTimers_.clear();
    std::fill(blocked_.begin(), blocked_.end(), false);
    scheduler_ = std::move(scheduler);
}

void CustomSegmentedControl::applyControlStyle() {
    setCornerRadius(SegmentMetrics::kCornerRadius);
    setBackgroundColor(themeColor("SettingsSegmentedBGColor"));
}

void CustomSegmentedControl::rebuildSegments() {
    for (QLabel* label : segments_) delete label;
    segments_.clear();
    // Timers go with the old labels: one left running would lift the block of whichever new label
    // took the same index.
    unblockTimers_.clear();
    const auto titles = splitSegmentTitles(segmentsTitles_);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        QLabel* label = makeSegmentLabel(titles[i], i);
        label->installEventFilter(this);
        // A child created after its parent became visible stays hidden until it is shown
        // explicitly.
        label->show();
        segments_.push_back(label);
    }
    blocked_.assign(segments_.size(), false);
    unblockTimers_.resize(segments_.size());
}

QLabel* CustomSegmentedControl::makeSegmentLabel(const std::string& title, std::size_t index) {
    // Tagged before it joins the control: accessibility resolves a label's kind on first sight.
    auto* label = new QLabel;
    label->setProperty(kSegmentIndexProperty, static_cast<qlonglong>(index));
    label->setParent(this);
    label->setText(QString::fromStdString(title));
    // A label draws its line at the top of its 40-high frame, which the layout puts 10 below
    // the centre: the text lands in the middle of the pill.
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(segmentFont());
    label->setAutoFillBackground(false);
    QPalette palette = label->palette();
    // Only a starting colour; colourSegment replaces it once the selection is taken into account.
    palette.setColor(QPalette::WindowText, normalTextColor_);
    label->setPalette(palette);
    return label;
}

void CustomSegmentedControl::setupSelectionIndicator() {
    static_cast<CustomView*>(selectionIndicator_)->setBackgroundColor(indicatorColor_);
    if (segments_.empty()) {
        selectionIndicator_->lower();
    } else {
        // The front label was created first and lies lowest among the labels, so going under it
        // puts the pill behind every title.
        selectionIndicator_->stackUnder(segments_.front());
    }
    updateSelectionIndicator(false);
}

void CustomSegmentedControl::updateSegmentAppearance() {
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        colourSegment(i);
        segments_[i]->setFont(segmentFont());
    }
    notifySelectionChanged(this);
}

void CustomSegmentedControl::colourSegment(std::size_t index) {
    const bool isSelected = static_cast<std::int64_t>(index) == selectedSegmentIndex_;
    // The theme is asked first, with the control's own text colour passed along as the fallback.
    const QColor colour =
        isSelected ? *themeColor("SettingsSegmentedSelectedTextColor", selectedTextColor_)
                   : *themeColor("SettingsSegmentedUnSelectedTextColor", normalTextColor_);
    QPalette palette = segments_[index]->palette();
    // eventFilter calls this at every style change of a label, so an unchanged colour returns
    // before setPalette sends out another palette event.
    if (palette.color(QPalette::WindowText) == colour) return;
    palette.setColor(QPalette::WindowText, colour);
    segments_[index]->setPalette(palette);
}

void CustomSegmentedControl::updateSelectionIndicator(bool animated) {
    const auto target =
        segmentIndicatorFrame(selectedSegmentIndex_, segments_.size(), width(), height());
    // Without a frame to go to, the pill stays where it is.
    if (!target) return;
    // A slide still running would go on moving the pill and overwrite the geometry set below.
    if (slide_) slide_->stop();
    if (!animated || !isVisible()) {  // nobody sees a hidden control slide
        selectionIndicator_->setGeometry(toQRect(*target));
        return;
    }
    auto* slide = new QVariantAnimation(this);
    // Starts from where the pill is now, so a slide cut short continues from that point without a
    // jump.
    slide->setStartValue(QRectF(selectionIndicator_->geometry()));
    slide->setEndValue(QRectF(toQRect(*target)));
    slide->setDuration(kSlideMilliseconds);
    slide->setEasingCurve(QEasingCurve::InOutCubic);
    connect(slide, &QVariantAnimation::valueChanged, selectionIndicator_,
            [indicator = selectionIndicator_](const QVariant& value) {
                indicator->setGeometry(value.toRectF().toRect());
            });
    // The animation deletes itself after stopping; slide_ is a QPointer and turns null then, so
    // the next call never touches a dead object.
    slide_ = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void CustomSegmentedControl::layoutPass() {
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        segments_[i]->setGeometry(
            toQRect(segmentLabelFrame(i, segments_.size(), width(), height())));
    }
    // Not animated, so the pill keeps to its label while the control is being resized; this also
    // ends a slide in progress.
    updateSelectionIndicator(false);
}

// The path for user choices. An owner calling setSelectedSegmentIndex directly gets the new
// selection and the signal, but no callback, notification or click block.
void CustomSegmentedControl::handleSegmentClick(std::int64_t index) {
    // Arrow keys step without checking the ends, so Left on the first segment arrives as -1 and is
    // dropped here.
    if (index < 0 || static_cast<std::size_t>(index) >= segments_.size()) return;
    if (index == selectedSegmentIndex_ || blocked_[index]) return;

    // Set before anything is announced, so a callback that comes back with the same index is
    // refused. Blocks are per label: choose 1 at 0 ms and 0 at 300 ms, and both succeed, but 1 is
    // refused until 1000 ms and 0 until 1300 ms.
    blocked_[index] = true;
    unblockTimers_[index] = scheduler_->scheduleOnce(kClickBlock, [this, index] {
        if (static_cast<std::size_t>(index) < blocked_.size()) blocked_[index] = false;
    });
    // Selection precedes the callback and the notification, so both observers can read the new
    // index from the control.
    setSelectedSegmentIndex(index);
    if (onSegmentSelected_) onSegmentSelected_(index);
    platform::NotificationCenter::defaultCenter().post(
        kSwitchNotification, {}, nlohmann::json{{"section", segmentSection(index)}});
}

void CustomSegmentedControl::resizeEvent(QResizeEvent* event) {
    CustomView::resizeEvent(event);
    layoutPass();
}

void CustomSegmentedControl::keyPressEvent(QKeyEvent* event) {
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // In a right-to-left layout Right gives true != true, hence false, and steps back by one
        // while Left steps forward.
        const bool forward = (event->key() == Qt::Key_Right) != rightToLeft;
        handleSegmentClick(selectedSegmentIndex_ + (forward ? 1 : -1));
        // The arrow counts as handled even when the step was refused, so it does not travel on to
        // the parent widget.
        return;
    }
    CustomView::keyPressEvent(event);
}

void CustomSegmentedControl::paintEvent(QPaintEvent* event) {
    CustomView::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        paintFocusRing(painter, rect(), SegmentMetrics::kCornerRadius);
    }
}

bool CustomSegmentedControl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::StyleChange) {
        // A style sheet polishing a label again puts back the palette of its first polish.
        const auto found = std::find(segments_.begin(), segments_.end(), watched);
        if (found != segments_.end())
            colourSegment(static_cast<std::size_t>(found - segments_.begin()));
        // The label still has to process its own style change.
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        // A press only takes the focus; the choice waits for the release. Qt sends that release to
        // the label that was pressed, so letting go outside its rectangle selects nothing.
        setFocus(Qt::MouseFocusReason);
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* label = qobject_cast<QLabel*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (label != nullptr && mouse->button() == Qt::LeftButton &&
            label->rect().contains(mouse->position().toPoint())) {
            handleSegmentClick(label->property(kSegmentIndexProperty).toLongLong());
            return true;
        }
    }
    return CustomView::eventFilter(watched, event);
}

void CustomSegmentedControl::appearanceChanged() {
    CustomView::appearanceChanged();
    // The theme may now give other colours, so bar and labels look theirs up again. Recolouring
    // changes only the labels' palettes, so it does not lead back here.
    applyControlStyle();
    updateSegmentAppearance();
}

}  // namespace qox::kit

#include "moc_custom_segmented_control.cpp"
