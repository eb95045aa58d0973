#pragma once

#include "ui/dashboard/connection_bottom_model.h"
#include "ui/dashboard/connection_location_panel.h"
#include "ui/dashboard/cursor_changing_view.h"
#include "ui/dashboard/dashboard_recent_model.h"
#include "ui/dashboard/dashboard_recent_tile.h"
#include "ui/kit/base_view_controller.h"
#include "ui/kit/cached_label.h"
#include "ui/kit/presentation_animators.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace qox::dashboard {

// The connect button: 140 x 140, its animation follows the connection state.
class ConnectButtonController : public kit::BaseViewController {
  public:
    ConnectButtonController(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate,
                            QWidget* parent = nullptr);
    ConnectButtonAnimator& animator() { return *animator_; }
    CursorChangingView* animationView() const { return view_; }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    // In the Tab order: Enter, Return and Space click it; a ring shows while it has the focus.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    CursorChangingView* view_;
    QWidget* focusRing_;
    std::unique_ptr<ConnectButtonAnimator> animator_;
};

// The waves behind the connect button: 180 x 180, looping "wave". In a short window they give
// up to 40 of their height (the rings drawn smaller), so the favourites under them keep a row;
// the button stays whole in their centre.
class DashboardWavesViewController : public kit::BaseViewController {
  public:
    explicit DashboardWavesViewController(DashboardServices services, QWidget* parent = nullptr);
    int restarts() const { return restarts_; }
    QSize sizeHint() const override { return {kSide, kSide}; }
    QSize minimumSizeHint() const override { return {kSide, kShortest}; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    static constexpr int kSide = 180;
    static constexpr int kShortest = 140;

    CursorChangingView* view_;
    std::unique_ptr<WavesModel> model_;
    int restarts_ = 0;
};

// Names the location: the recommended one, the one being dialled, or where the tunnel came out
// with its IP and a running clock.
class ConnectionLocationController : public kit::BaseViewController {
  public:
    ConnectionLocationController(DashboardServices services, GetConnectedInfo getConnectedInfo,
                                 ConnectionLocationPanel::ConnectedDate connectedDate,
                                 QWidget* parent = nullptr);
    ConnectionLocationPanel& panel() { return *panel_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void showLook(ConnectionLocationPanel::Look look);

    std::unique_ptr<ConnectionLocationPanel> panel_;
    platform::Observable<ConnectionLocationPanel::Look>::Subscription lookSubscription_;
    platform::Observable<std::optional<catalogue::Server>>::Subscription locationSubscription_;
    ConnectionLocationPanel::Look look_ = ConnectionLocationPanel::Look::disconnected;
    QLabel* flag_;
    kit::CachedLabel* name_;
    QLabel* labelRecommended_;
    QWidget* stackViewIpDuration_;
    kit::CachedLabel* ip_;
    QLabel* time_;
    QPushButton* favorite_;
};

// The recent-location tile.
class DashboardRecentController : public kit::BaseViewController {
  public:
    DashboardRecentController(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate,
                              DashboardRecentTile::Hooks hooks, QWidget* parent = nullptr);
    DashboardRecentTile& tile() { return *tile_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::unique_ptr<DashboardRecentTile> tile_;
    QLabel* flag_;
    QPushButton* button_;
};

// The cancel scene.
class DashboardCancelController : public kit::BaseViewController {
  public:
    explicit DashboardCancelController(DashboardServices services, QWidget* parent = nullptr);

  private:
    std::unique_ptr<DashboardCancelModel> model_;
};

// The area under the connect button: first-use tile, recent tile, cancel scene or nothing.
// A scene zooms in from its snapshot and leaves as a shrinking one; the next follows the
// state once the last has gone.
class ConnectionBottomController : public kit::BaseViewController,
                                   public kit::TransitionAnimatorNotifiable {
  public:
    ConnectionBottomController(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate,
                               DashboardRecentTile::Hooks recentHooks, QWidget* parent = nullptr);
    ConnectionBottomModel& model() { return *model_; }
    // The scene shown now ("segueDashboardFirst", "segueRecent", "segueCancel"), "" for none;
    // a scene leaving is still shown.
    QString currentScene() const;
    void transitionDidDismiss() override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void show(ConnectionBottomModel::SegueComponents component);
    void dismissScene();

    DashboardServices services_;
    std::shared_ptr<kit::ConnectGate> gate_;
    DashboardRecentTile::Hooks recentHooks_;
    std::unique_ptr<ConnectionBottomModel> model_;
    QPointer<QWidget> scene_;
    bool dismissing_ = false;
};

}  // namespace qox::dashboard
