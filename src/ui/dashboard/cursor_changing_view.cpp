/*
 * Adapts the kit's animation view to AnimationPlayer: clip and loop mode are set first, then the
 * base class starts the run and takes over the completion callback.
 */
#include "ui/dashboard/cursor_changing_view.h"

namespace qox::dashboard {

CursorChangingView::CursorChangingView(QWidget* parent,
                                       std::shared_ptr<platform::TimerScheduler> timers)
    : kit::AnimationView(parent, std::move(timers)) {
    setCursor(Qt::PointingHandCursor);
}

void CursorChangingView::play(const std::string& name, bool loop, std::function<void(bool)> done) {
    setAnimation(name);
    setLoop(loop ? Loop::Forever : Loop::Once);
    kit::AnimationView::play(std::move(done));
}

}  // namespace qox::dashboard
