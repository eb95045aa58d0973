#pragma once

#include "ui/dashboard/app_main_model.h"
#include "ui/dashboard/tabs_model.h"
#include "ui/kit/base_view_controller.h"
#include "ui/kit/connect_gate.h"
#include "ui/kit/late_scene.h"

#include <QButtonGroup>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QToolButton>

#include <array>
#include <memory>

namespace qox::dashboard {

class StatusMenu;

// The side tab bar: its entries post "OpenViewController" with their tab; "AppShowController"
// selects an entry; whatever opens a page, the bar draws that page's entry (or none). Its add-on
// entry shows only to accounts with the password-manager add-on and asks, in a popup over the
// window, before it opens the add-on in the browser.
class TabsViewController : public kit::BaseViewController {
  public:
    explicit TabsViewController(DashboardServices services, QWidget* parent = nullptr);
    TabsModel& model() { return model_; }
    void selectTab(int tag);
    // The tag drawn as selected, -1 for none.
    int selectedTag() const { return selectedTag_; }
    // Shows or hides the titles beside the icons (the side menu's width).
    void setTitlesVisible(bool visible);

  protected:
    // The tab colours are set on each button, so a new appearance must set them again.
    void themeChanged() override { updateSelection(selectedTag_); }
    void showEvent(QShowEvent* event) override;

  private:
    void updateSelection(int tag);
    void addonClicked();
    // The settings entry opens onto the protocols panel while a tunnel extension is not ready.
    void openSettingsWhereNeeded();

    DashboardServices services_;
    TabsModel model_;
    QButtonGroup* group_;
    QToolButton* addon_;
    platform::Observable<bool>::Subscription addonHidden_;
    int selectedTag_ = 0;
};

// The pages of the main screen in tab order; "OpenViewController" cross-fades to one.
class DashboardViewController : public kit::BaseViewController {
  public:
    static constexpr int kFadeMs = 200;
    static constexpr std::size_t kPageCount = 10;
    // The scene of the page at `index`, as the "Main" storyboard names it.
    static const char* pageScene(std::size_t index);
    explicit DashboardViewController(DashboardServices services, QWidget* parent = nullptr);
    // Fades the current page out, then sets the index (an unknown tab changes nothing).
    void open(Tab tab);
    bool isFading() const { return fade_ != nullptr; }

    int count() const { return pages_->count(); }
    int currentIndex() const { return pages_->currentIndex(); }
    QWidget* currentWidget() const { return pages_->currentWidget(); }
    // The page at `index`, built at its first request; null outside the pages.
    QWidget* page(int index);
    bool isBuilt(int index) const {
        return index >= 0 && index < count() && built_[static_cast<std::size_t>(index)];
    }

  private:
    QWidget* makePage(int index);

    DashboardServices services_;
    QStackedLayout* pages_;
    std::array<bool, kPageCount> built_{};
    QPointer<QPropertyAnimation> fade_;
    int fadeTarget_ = -1;
};

// The about page: the version and the feedback link.
class MainViewController : public kit::BaseViewController {
  public:
    MainViewController(DashboardServices services, std::string versionString,
                       QWidget* parent = nullptr);
    void submitFeedback();

  private:
    DashboardServices services_;
};

// The signed-in page: side tab bar, the pages, and the status item for the signed-in period.
class AppMainViewController : public kit::BaseViewController, public kit::LateScene {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kScene = "AppMainViewController";

    AppMainViewController(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate,
                          AppMainModel::Hooks hooks, QWidget* parent = nullptr);
    ~AppMainViewController() override;
    void builtAfterSignIn() override;

    AppMainModel& model() { return *model_; }
    TabsViewController* tabsController() const { return tabs_; }
    DashboardViewController* dashboardController() const { return dashboard_; }
    StatusMenu* statusMenu() const { return statusMenu_.get(); }
    void menuClick();
    int menuWidth() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Escape closes the open side menu.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void makeStatusMenuIfNeeded();
    // Slides the menu to `titlesWidth` beside the icons; open, it holds the keyboard, and
    // closed, it hands it back to where it was.
    void slideMenu(double titlesWidth);

    DashboardServices services_;
    std::shared_ptr<kit::ConnectGate> gate_;
    // Made before the entries it opens and the pages: the keyboard's order is the order widgets
    // are made in, and the open menu lies over the page.
    QToolButton* menuButton_;
    TabsViewController* tabs_;
    DashboardViewController* dashboard_;
    QWidget* menu_;
    QPointer<QVariantAnimation> menuSlide_;
    QPointer<QWidget> focusBeforeMenu_;
    bool menuOpen_ = false;
    std::unique_ptr<AppMainModel> model_;
    std::unique_ptr<StatusMenu> statusMenu_;
};

// The first window: 760 x 500; closing hides it, the app runs on behind the tray.
class MainWindowController : public QMainWindow {
  public:
    explicit MainWindowController(QWidget* parent = nullptr);
    ~MainWindowController() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace qox::dashboard
