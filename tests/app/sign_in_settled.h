#pragma once

#include "event_pump.h"
#include "ui/account/login_view_controller.h"

#include <QWidget>

namespace qox::app::testing {

// The sign-in screen resumes a signed-in user, or shows the launch check's failure, when its
// loading state ends. A test that signs its user in behind the app's back waits for that first,
// or on a slow machine the check's late answer lands on the dashboard the test is driving.
inline bool waitForSignInScreenToSettle(QWidget& window) {
    return pumpUntil([&] {
        for (auto* child : window.findChildren<QWidget*>()) {
            if (auto* login = dynamic_cast<ui::account::LoginViewController*>(child)) {
                return !login->model().loading.get();
            }
        }
        return false;
    });
}

}  // namespace qox::app::testing
