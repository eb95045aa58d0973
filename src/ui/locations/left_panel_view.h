#pragma once

#include "ui/kit/base_view_controller.h"
#include "ui/kit/list_row.h"
#include "ui/locations/explore_tabs.h"
#include "ui/locations/left_panel_view_model.h"
#include "ui/locations/location_texts.h"

#include <memory>

class QLabel;
class QPushButton;

namespace qox::kit {
class CachedLabel;
class RowListView;
}  // namespace qox::kit

namespace qox::locations {

// The narrow list beside the connect button: the favourites under their header, or the
// empty-favourites message; a click on a favourite connects it, its star removes it.
class LeftPanelViewController : public kit::BaseViewController {
  public:
    static constexpr const char* kScene = "LeftPanelViewController";
    static constexpr const char* kSeguePreferences = "seguePreferences";
    static constexpr int kMinimumWidth = 176;

    LeftPanelViewController(const LocationServices& services, QWidget* parent = nullptr);

    LeftPanelViewModel& model() const { return *model_; }
    kit::RowListView* list() const { return list_; }
    // The title of the list's section, shown over the list.
    QLabel* heading() const;
    QPushButton* preferencesButton() const { return preferences_; }

    void chooseRow(int row);
    // Opens the preferences window on its second page.
    void performPreferencesSegue();

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void showContent(const std::vector<LeftPanelRow>& content);
    static kit::ListRow rowFor(const LeftPanelRow& row);
    void applyColors();

    // Where the rows' titles start: the heading stands over them.
    static constexpr int kTextInset = 16;

    std::shared_ptr<catalogue::EngineDataFetcher> fetcher_;
    std::shared_ptr<LeftPanelViewModel> model_;
    std::shared_ptr<ScreenNoticeDelegate> notice_;
    kit::CachedLabel* heading_;
    kit::RowListView* list_;
    QPushButton* preferences_;
    platform::Observable<std::vector<LeftPanelRow>>::Subscription content_;
};

}  // namespace qox::locations
