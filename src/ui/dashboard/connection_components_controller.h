#pragma once

#include "ui/dashboard/connect_screen_model.h"
#include "ui/dashboard/connection_detail_model.h"
#include "ui/dashboard/message_popover_view_controller.h"
#include "ui/kit/base_view_controller.h"
#include "ui/kit/custom_view.h"
#include "ui/kit/panel_slot.h"
#include "ui/kit/toggle_switch.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <array>
#include <memory>

namespace qox::dashboard {

class ConnectionDetailController;

// The connect screen: shield and state title, the offered or connected location with its
// connect button, the recently-connected row while a connection is or was just up, the quick
// toggles while disconnected, the traffic while connected, and the info card that opens the
// connection details. It binds the screen model and forwards the user's actions and the engine's
// notifications (those of the SDK's thread through the kit's hop) to it.
class ConnectionComponentsController : public kit::BaseViewController {
  public:
    ConnectionComponentsController(DashboardServices services,
                                   std::shared_ptr<kit::ConnectGate> gate,
                                   ConnectionDetailModel::Request portForwarding,
                                   ConnectionDetailModel::ShowAddonDialog showAddonDialog,
                                   QWidget* parent = nullptr);
    ~ConnectionComponentsController() override;

    const std::shared_ptr<ConnectScreenModel>& model() const { return model_; }
    InfoPopoverPresenter& popovers() { return popovers_; }
    ConnectionDetailController* details() const { return details_; }
    // The connected and disconnected panels' slot; its slide runs to its end in tests.
    kit::PanelSlot* panels() const { return panels_; }
    // The info card's detail area: the panel slides up into it while fading in, and leaves the
    // same way.
    QWidget* detailsArea() const { return detailsArea_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void themeChanged() override { applyColors(); }

  private:
    void buildLocationCard(QWidget* parent);
    void buildRecentlyConnected(QWidget* parent);
    QFrame* buildToggles();
    QFrame* buildConnectedPanel();
    kit::CustomView* buildInfoCard();
    void observeNotifications();
    void bindModel();
    void setImage(QLabel* label, const std::string& name, int size);
    void setFlag(QLabel* label, const std::string& code, int size);
    void setToggle(kit::ToggleSwitch* toggle, bool on);
    void expandDetails(bool expanded);
    void applyColors();

    DashboardServices services_;
    std::shared_ptr<ConnectScreenModel> model_;
    ConnectionDetailModel::Request portForwarding_;
    ConnectionDetailModel::ShowAddonDialog showAddonDialog_;
    InfoPopoverPresenter popovers_;
    QLabel* upperImgView_ = nullptr;
    QLabel* lblMainTitle_ = nullptr;
    kit::CustomView* locationCard_ = nullptr;
    kit::CustomView* recentlyConnectedView_ = nullptr;
    QLabel* recentlyConnectedImgView_ = nullptr;
    QLabel* recentlyConnectedName_ = nullptr;
    QPushButton* recentlyConnectedBtn_ = nullptr;
    QLabel* recommendedImgView_ = nullptr;
    QLabel* recommendedName_ = nullptr;
    QToolButton* btnFav_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    QFrame* disconnectedView_ = nullptr;
    QFrame* connectedView_ = nullptr;
    kit::PanelSlot* panels_ = nullptr;
    QLabel* connectedImgView_ = nullptr;
    QLabel* connectedName_ = nullptr;
    QLabel* lbldataIn_ = nullptr;
    QLabel* lbldataOut_ = nullptr;
    kit::CustomView* infoCardView_ = nullptr;
    QLabel* lblConnectionDetails_ = nullptr;
    QToolButton* infoCardArrowBtn_ = nullptr;
    QWidget* detailsArea_ = nullptr;
    ConnectionDetailController* details_ = nullptr;
    // A closed panel still sliding away.
    QPointer<QWidget> closingDetails_;
    // The details panel that hears traffic: the open one, or the one still fading out.
    QPointer<ConnectionDetailController> trafficPanel_;
    std::array<kit::ToggleSwitch*, 4> toggles_{};
    std::array<QToolButton*, 4> infoButtons_{};
};

}  // namespace qox::dashboard
