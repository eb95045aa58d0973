#pragma once

#include "ui/dashboard/connection_detail_model.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>

namespace qox::dashboard {

// The connection details under the connect screen's info card: traffic, IP type, the
// port-forwarding state with its retry, and the add-on buttons. Binds its model only.
class ConnectionDetailController : public QWidget {
  public:
    ConnectionDetailController(std::shared_ptr<ConnectionDetailModel> model,
                               const DashboardServices& services, QWidget* parent = nullptr);
    const std::shared_ptr<ConnectionDetailModel>& model() const { return model_; }

  private:
    std::shared_ptr<ConnectionDetailModel> model_;
};

}  // namespace qox::dashboard
