#pragma once

#include "ui/dashboard/dashboard_services.h"
#include "ui/kit/base_view_controller.h"

namespace qox::dashboard {

// The page behind the side bar's menu entry: every page of the main screen by name. A choice
// asks for its tab ("AppShowController"), so the side bar selects it as if clicked; the about
// page, which has no entry, opens directly.
class TabListViewController : public kit::BaseViewController {
  public:
    static constexpr const char* kScene = "TabsViewController";
    explicit TabListViewController(DashboardServices services, QWidget* parent = nullptr);
};

}  // namespace qox::dashboard
