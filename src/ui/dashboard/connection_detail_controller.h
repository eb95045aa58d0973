#pragma once

#include "ui/dashboard/connection_detail_model.h"
#include "ui/kit/base_view_controller.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <any>
#include <memory>

namespace qox::dashboard {

// The connection details under the connect screen's info card: traffic, IP type, the
// port-forwarding state with its retry, and the add-on buttons. Binds its model only.
class ConnectionDetailController : public kit::BaseViewController {
  public:
    ConnectionDetailController(std::shared_ptr<ConnectionDetailModel> model,
                               const DashboardServices& services, QWidget* parent = nullptr);
    const std::shared_ptr<ConnectionDetailModel>& model() const { return model_; }
    // A traffic sample, handed on by the screen that holds the panel: one hop from the SDK's
    // thread serves both.
    void showTraffic(const std::any& sample);
    // The colour of the card beneath; once set, the panel paints it itself and counts as
    // opaque, so a new traffic number repaints the panel's labels and not the card's border.
    void setBackground(const QColor& colour);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::shared_ptr<ConnectionDetailModel> model_;
    QColor background_;
};

}  // namespace qox::dashboard
