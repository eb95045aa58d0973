#pragma once

#include "platform/observable.h"
#include "ui/dashboard/dashboard_services.h"

namespace qox::dashboard {

// Announced when the dashboard's country list asks for the locations tab.
inline constexpr const char* kOnCountryListFromDashboard = "OnCountryListFromDashboard";

// The side tab bar's add-on entry: shown only to accounts with the password-manager add-on.
class TabsModel {
  public:
    explicit TabsModel(DashboardServices services) : services_(std::move(services)) {}

    platform::Observable<bool> hideQoxVPNAddon{true};

    // At each appearance and each "UserPreferences.PasswordManagerUpdate".
    void passwordManagerChanged();
    // Opens the add-on's web app in the browser.
    void openAddon() const;

  private:
    DashboardServices services_;
};

}  // namespace qox::dashboard
