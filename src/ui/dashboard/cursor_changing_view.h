#pragma once

#include "ui/dashboard/dashboard_animations.h"
#include "ui/kit/animation_view.h"

namespace qox::dashboard {

// The kit's animation view with a pointing-hand cursor; it plays for the dashboard's models.
class CursorChangingView : public kit::AnimationView, public AnimationPlayer {
  public:
    explicit CursorChangingView(QWidget* parent = nullptr,
                                std::shared_ptr<platform::TimerScheduler> timers = nullptr);

    // Replaces the current play (whose completion hears false) and starts from frame one.
    void play(const std::string& name, bool loop, std::function<void(bool)> done) override;
    using kit::AnimationView::play;
};

}  // namespace qox::dashboard
