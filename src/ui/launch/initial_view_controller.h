#pragma once

#include "ui/kit/alert.h"
#include "ui/launch/initial_model.h"

#include <QStackedWidget>
#include <QWidget>

#include <array>
#include <memory>

namespace qox::launch {

// The first screen: three stacked tabs (signed out, signed in, update), one shown at a time,
// chosen from the initial model's reports.
class InitialViewController : public QWidget, public InitialModel::Delegate {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kTabScenes[3] = {"LoginViewController", "AppMainViewController",
                                                  "UpdateViewController"};
    static constexpr const char* kRemindMeLaterClicked = "RemindMeLaterClicked";
    static constexpr const char* kShowVPNAccounts = "ShowVPNAccountsNotification";
    // The update screen's properties this screen writes.
    static constexpr const char* kForceUpdateProperty = "forceUpdate";
    static constexpr const char* kAvailableVersionProperty = "availableVersion";
    static constexpr const char* kReleaseNoteProperty = "releaseNote";
    static constexpr const char* kDownloadUrlProperty = "downloadUrl";

    // `services` build the model; `alerts` carry the screen's alerts.
    InitialViewController(InitialModel::Services services, QWidget* parent = nullptr);
    ~InitialViewController() override;

    InitialModel& model() const { return *model_; }
    int selectedTab() const { return tabs_->currentIndex(); }
    // The tab's screen, built the first time it is shown or asked for: a signed-out start never
    // pays for the dashboard until the sign-in.
    QWidget* tab(int index);
    QWidget* updateController() { return tab(2); }

    // Reports arrive on the main thread; each is handled from the event loop.
    void initialModelStatusChanged(const InitialModel::Status& status) override;
    void remindLaterClicked();
    void presentSwitchAccount();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // Selects the tab and says so on standard output.
    void select(int index);
    // Drops a built tab that is not shown; the next request builds it again.
    void release(int index);
    void handleStatus(const InitialModel::Status& status);
    void showUpdate(const InitialModel::Status& status);
    // Hands the offered version, notes and address to the update window.
    void fillUpdate(const InitialModel::Status& status);
    std::shared_ptr<kit::Alert> alert() const;
    std::string localized(const std::string& key) const;

    InitialModel::Services services_;
    std::shared_ptr<InitialModel> model_;
    QStackedWidget* tabs_;
    std::array<QWidget*, 3> built_{};
    bool constructing_ = true;
};

}  // namespace qox::launch
