/*
 * A thin widget over DashboardFirstModel: the model keeps the recommended location and handles the
 * click, and redraw() copies its state into the flag, name and button.
 */
#pragma once

#include "ui/dashboard/dashboard_recent_model.h"
#include "ui/kit/base_view_controller.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>

namespace qox::dashboard {

// The dashboard's first panel: the recommended location with its flag, one click to connect.
class DashboardFirstController : public kit::BaseViewController {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kScene = "DashboardFirstController";

    DashboardFirstController(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate,
                             QWidget* parent = nullptr);
    DashboardFirstModel& model() { return model_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void redraw();

    DashboardFirstModel model_;
    // Children of this widget, deleted by Qt along with it, so these raw pointers own nothing.
    QLabel* countryImgView_;
    QLabel* lblName_;
    QPushButton* button_;
};

}  // namespace qox::dashboard
