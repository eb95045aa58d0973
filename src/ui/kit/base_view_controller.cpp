#include "ui/kit/base_view_controller.h"

#include "platform/log.h"

namespace qox::kit {

BaseViewController::BaseViewController(std::shared_ptr<const ConnectGate> gate, QWidget* parent)
    : QWidget(parent), gate_(std::move(gate)) {}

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

}  // namespace qox::kit
