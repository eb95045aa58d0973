#pragma once

#include "ui/dashboard/status_menu_model.h"

#include <memory>

namespace qox::dashboard {

// The controller whose action runs the one-click toggle. Each controller has its own model;
// the action runs no account check of its own.
class StatusMenuController {
  public:
    explicit StatusMenuController(DashboardServices services)
        : model(std::make_shared<StatusMenuModel>(std::move(services))) {}

    void toggleConnection() { model->toggleConnection(); }

    std::shared_ptr<StatusMenuModel> model;
};

}  // namespace qox::dashboard
