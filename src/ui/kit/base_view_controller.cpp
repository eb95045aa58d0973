/*
 * Gives screens their shared plumbing: actions are forwarded to the connect gate, and
 * notifications arrive through GuiHop observers tied to the screen. The gate is shared and may be
 * null, so each use checks it first. The center is held by reference and must outlive the screen.
 */
#include "ui/kit/base_view_controller.h"

#include "platform/log.h"
#include "ui/kit/sheet_queue.h"
#include "ui/kit/theme_notifier.h"

namespace qox::kit {

BaseViewController::BaseViewController(std::shared_ptr<const ConnectGate> gate,
                                       platform::NotificationCenter& center, QWidget* parent)
    : QWidget(parent), gate_(std::move(gate)), center_(center) {
    // The lambda makes a virtual call, so a notification handled after construction reaches the
    // derived screen's override.
    GuiHop::observe(this, center_, ThemeNotifier::kThemeDidChangeNotification,
                    [this](const platform::Notification&) { themeChanged(); });
}

BaseViewController::BaseViewController(std::shared_ptr<const ConnectGate> gate, QWidget* parent)
    : BaseViewController(std::move(gate), platform::NotificationCenter::defaultCenter(), parent) {}

// Without a gate the answer is false, so a caller can't tell that from a gate's own refusal except
// by the log.
bool BaseViewController::canUserConnect() const {
    if (!gate_) {
        platform::Log::line("BaseViewController", "no connect gate; the connect is refused");
        return false;
    }
    return gate_->canUserConnect();
}

void BaseViewController::showMenu() const {
    if (gate_) gate_->showMenu();
}

void BaseViewController::back() const {
    if (gate_) gate_->back();
}

SheetQueue* BaseViewController::sheetQueue() {
    return SheetQueue::of(window());
}

GuiHop* BaseViewController::hop(const std::string& name, GuiHop::Block block, const void* sender) {
    return GuiHop::observe(this, center_, name, std::move(block), sender);
}

}  // namespace qox::kit
