/*
 * Delivers a notification to a widget while it is shown and remembers the latest post while it is
 * hidden. A keeper observer records posts for the object's whole life, and a second observer, the
 * hop, exists between resume() and pause(). An event filter on the owner drives those two from its
 * show and hide events.
 */
#include "ui/kit/shown_hop.h"

#include "ui/kit/gui_hop.h"

#include <QEvent>

namespace qox::kit {

ShownHop* ShownHop::observe(QWidget* owner, platform::NotificationCenter& center,
                            const std::string& name, Block block, Watching watching) {
    if (owner == nullptr) return nullptr;
    return new ShownHop(owner, center, name, std::move(block), std::move(watching));
}

ShownHop::ShownHop(QWidget* owner, platform::NotificationCenter& center, const std::string& name,
                   Block block, Watching watching)
    : QObject(owner),
      center_(center),
      name_(name),
      block_(std::move(block)),
      watching_(std::move(watching)) {
    // Kept on the poster's thread: storing the latest post wakes nobody.
    keeper_ = center_.addScopedObserver(name_, nullptr,
                                        platform::NotificationCenter::Delivery::PostingThread,
                                        [latest = latest_](const platform::Notification& note) {
                                            // The block holds its own share of the slot, so a post
                                            // still running on another thread has somewhere to
                                            // write while this object goes away.
                                            std::lock_guard lock(latest->mutex);
                                            latest->note = note;
                                        });
    owner->installEventFilter(this);
    // An owner that is already visible sends no Show event now, so deliveries start here.
    if (owner->isVisible()) resume();
}

ShownHop::~ShownHop() {
    // Sent if deliveries are on, so that each true heard by the callback is matched by one false.
    if (hop_ && watching_) watching_(false);
    keeper_.reset();
}

bool ShownHop::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) resume();
    if (event->type() == QEvent::Hide) pause();
    return QObject::eventFilter(watched, event);
}

void ShownHop::resume() {
    if (hop_) return;
    // The hop first: a post racing this catch-up is delivered after it, so the newest wins.
    hop_ = GuiHop::observe(this, center_, name_, block_);
    std::optional<platform::Notification> note;
    {
        // Copied under the lock and delivered outside it: a block that posts the same name would
        // otherwise meet the keeper waiting for this mutex. The note stays stored, so showing
        // again without a new post delivers it once more.
        std::lock_guard lock(latest_->mutex);
        note = latest_->note;
    }
    if (note) block_(*note);
    if (watching_) watching_(true);
}

void ShownHop::pause() {
    if (!hop_) return;
    // Deleting the hop also nulls the guarded pointer, so isDelivering() is already false when the
    // callback runs.
    delete hop_.data();
    if (watching_) watching_(false);
}

}  // namespace qox::kit
