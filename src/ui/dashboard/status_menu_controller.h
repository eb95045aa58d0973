#pragma once

#include "ui/dashboard/status_menu_model.h"
#include "ui/kit/connect_gate.h"

#include <memory>

namespace qox::dashboard {

// The tray's connect: the account check every user-started connection runs first, and the
// action that runs the one-click toggle. Each controller has its own model; the action runs
// no account check of its own.
class StatusMenuController {
  public:
    StatusMenuController(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate)
        : model(std::make_shared<StatusMenuModel>(std::move(services))), gate_(std::move(gate)) {}

    // False without a gate: no check, no connection.
    bool canUserConnect() const { return gate_ && gate_->canUserConnect(); }
    void toggleConnection(StatusMenuModel::Completion refused) {
        model->toggleConnection(std::move(refused));
    }

    std::shared_ptr<StatusMenuModel> model;

  private:
    std::shared_ptr<kit::ConnectGate> gate_;
};

}  // namespace qox::dashboard
