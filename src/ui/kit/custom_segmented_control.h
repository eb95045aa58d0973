#pragma once

#include "platform/timer_scheduler.h"
#include "ui/kit/custom_view.h"

#include <QColor>
#include <QLabel>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QVariantAnimation>

namespace qox::kit {

// The two-section switch of the preferences: a rounded bar of equal labels with a pill that
// slides behind the chosen one. A click (or Left/Right) on another label selects it, calls
// onSegmentSelected and posts "SettingsSegmentedControlSwitch" {"section": "vpn" | "app"};
// the clicked label then ignores clicks for a second.
class CustomSegmentedControl : public CustomView {
    Q_OBJECT
    Q_PROPERTY(std::int64_t selectedSegmentIndex READ selectedSegmentIndex WRITE
                   setSelectedSegmentIndex NOTIFY selectedSegmentIndexChanged)

  public:
    static constexpr const char* kSwitchNotification = "SettingsSegmentedControlSwitch";
    static constexpr std::chrono::milliseconds kClickBlock{1000};
    static constexpr int kSlideMilliseconds = 300;

    explicit CustomSegmentedControl(QWidget* parent = nullptr);
    ~CustomSegmentedControl() override;

    const std::string& segmentsTitles() const { return segmentsTitles_; }
    void setSegmentsTitles(const std::string& titles);
    std::int64_t selectedSegmentIndex() const { return selectedSegmentIndex_; }
    void setSelectedSegmentIndex(std::int64_t index);
    QColor normalTextColor() const { return normalTextColor_; }
    void setNormalTextColor(const QColor& color);
    QColor selectedTextColor() const { return selectedTextColor_; }
    void setSelectedTextColor(const QColor& color);
    QColor indicatorColor() const { return indicatorColor_; }
    void setIndicatorColor(const QColor& color);
    void setOnSegmentSelected(std::function<void(std::int64_t)> callback) {
        onSegmentSelected_ = std::move(callback);
    }

    const std::vector<QLabel*>& segments() const { return segments_; }
    QWidget* selectionIndicator() const { return selectionIndicator_; }
    // Replaces the timers behind the one-second click block (tests use a fake).
    void setTimerScheduler(std::shared_ptr<platform::TimerScheduler> scheduler);

    // Exposed for the keyboard and accessibility: what a click on label `index` does.
    void handleSegmentClick(std::int64_t index);

  signals:
    void selectedSegmentIndexChanged(std::int64_t index);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void appearanceChanged() override;

  private:
    void setUp();
    void applyControlStyle();
    void rebuildSegments();
    QLabel* makeSegmentLabel(const std::string& title, std::size_t index);
    void setupSelectionIndicator();
    // The label's text in the theme's colour for its state.
    void colourSegment(std::size_t index);
    void updateSegmentAppearance();
    void updateSelectionIndicator(bool animated);
    void layoutPass();

    std::string segmentsTitles_;
    std::int64_t selectedSegmentIndex_ = 0;
    QColor normalTextColor_;
    QColor selectedTextColor_ = Qt::white;
    QColor indicatorColor_;
    std::vector<QLabel*> segments_;
    QWidget* selectionIndicator_;
    std::function<void(std::int64_t)> onSegmentSelected_;

    std::shared_ptr<platform::TimerScheduler> scheduler_;
    std::vector<bool> blocked_;
    std::vector<platform::TimerHandle> unblockTimers_;
    QPointer<QVariantAnimation> slide_;
};

}  // namespace qox::kit
