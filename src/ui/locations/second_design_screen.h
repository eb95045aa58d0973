#pragma once

#include "ui/kit/base_view_controller.h"
#include "ui/locations/filter_sheet.h"
#include "ui/locations/location_texts.h"
#include "ui/locations/second_design_state.h"
#include "ui/locations/sort_sheet.h"
#include "ui/locations/wireguard_notice.h"

#include <QPointer>

#include <memory>

class QPushButton;

namespace qox::kit {
class CustomSearchField;
class RowListView;
}  // namespace qox::kit

namespace qox::locations {

struct LocationServices;

// The single-table country list: back to the dashboard, a search field, the P2P filter and
// sort sheets, and one list with the fastest-server row on top. A location row stays selected
// once chosen; its arrow opens the cities when the screen sits in the explore page. The rules
// live in SecondDesignState.
class CountriesViewController1 : public kit::BaseViewController {
  public:
    static constexpr const char* kScene = "CountriesViewController1";

    CountriesViewController1(std::shared_ptr<SecondDesignState> state,
                             std::shared_ptr<WireGuardNotice> notice,
                             std::shared_ptr<const api::AppManager> sortFlags,
                             std::shared_ptr<const kit::ConnectGate> gate,
                             platform::NotificationCenter& center, LocationTexts texts,
                             QWidget* parent = nullptr);
    // Over a model of its own, as a scene is made.
    static CountriesViewController1* make(const LocationServices& services, QWidget* parent);

    SecondDesignState& state() const { return *state_; }
    kit::RowListView* list() const { return list_; }
    kit::CustomSearchField* searchField() const { return search_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* p2pButton() const { return p2p_; }
    QPushButton* sortButton() const { return sort_; }
    FilterViewController* filterSheet() const { return filter_; }
    SortViewController* sortSheet() const { return sortSheet_; }

    void chooseRow(int row);
    void showCities(int row);
    void showFilterVC();
    void showSortVC();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::shared_ptr<SecondDesignState> state_;
    std::shared_ptr<ScreenNoticeDelegate> notice_;
    std::shared_ptr<const api::AppManager> sortFlags_;
    LocationTexts texts_;
    QPushButton* back_;
    kit::CustomSearchField* search_;
    QPushButton* p2p_;
    QPushButton* sort_;
    kit::RowListView* list_;
    QPointer<FilterViewController> filter_;
    QPointer<SortViewController> sortSheet_;
    platform::Observable<kit::ListRows>::Subscription rows_;
    platform::Observable<std::string>::Subscription field_;
};

}  // namespace qox::locations
