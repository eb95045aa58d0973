/*
 * Adapts the alerts interface that the location lists call to the kit's alerts. The object keeps
 * one context and no record of what it has shown, so its methods can be called in any order and
 * repeatedly.
 */
#pragma once

#include "catalogue/list_model_services.h"
#include "ui/kit/alert.h"

namespace qox::kit {

// The location lists' refusals, shown as the catalogue's alerts.
class KitConnectionAlerts : public catalogue::ConnectionAlerts {
  public:
    explicit KitConnectionAlerts(AlertContext context) : context_(std::move(context)) {}

    void showNoSubscription() override;
    void showUserExpired(int source) override;
    void showUserDisabled() override;
    void showPasswordChanged(catalogue::AppScreen from) override;
    void showChangeOfConnection(const catalogue::Server& server, core::ConnectVia via,
                                core::SelectedInterface interface,
                                core::SelectedInterfaceScreen screen) override;
    void showSameLocation(core::ConnectVia via, core::SelectedInterface interface,
                          core::SelectedInterfaceScreen screen,
                          const std::string& serverName) override;
    // The alert gets a callback that does nothing, so the caller does not learn of the answer.
    void showDedicatedProtocolNotSupported() override;
    void showMissingCredential() override;

  private:
    // Used again for each alert, so it is passed on and never moved away.
    AlertContext context_;
};

}  // namespace qox::kit
