/*
 * Couples the widgets of the country list to a shared CountryListState. What the page draws (rows,
 * control settings, chosen tab and two strings) comes from that state through subscriptions held
 * for the screen's lifetime, while the public action methods carry the user's choices the other
 * way. The state can outlive the screen, as others may share it. Cities are opened through a
 * callback, so the screen needs no knowledge of the page that shows them.
 */
#pragma once

#include "ui/kit/base_view_controller.h"
#include "ui/kit/popover.h"
#include "ui/locations/country_list_state.h"
#include "ui/locations/filter_sheet.h"
#include "ui/locations/location_texts.h"

#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace qox::kit {
class CustomSearchField;
class RowListView;
class TabButton;
}  // namespace qox::kit

namespace qox::locations {

// The country list: All, Favorites and Recent tabs, the search field, the P2P filter sheet
// and the sort popover over one long list. The rules live in CountryListState; this screen
// shows them and forwards the user's clicks.
class CountryListScreen : public kit::BaseViewController {
  public:
    using ShowCities = std::function<void(const catalogue::ServerPtr& country)>;

    CountryListScreen(std::shared_ptr<CountryListState> state,
                      std::shared_ptr<const kit::ConnectGate> gate,
                      platform::NotificationCenter& center, LocationTexts texts,
                      ShowCities showCities, QWidget* parent = nullptr);
    ~CountryListScreen() override;

    // Dereferences the shared pointer without a check, so the screen must be built with a non-null
    // state.
    CountryListState& state() const { return *state_; }
    kit::RowListView* list() const { return list_; }
    kit::CustomSearchField* searchField() const { return search_; }
    kit::TabButton* tabButton(CountryTab tab) const;
    QPushButton* p2pButton() const { return p2p_; }
    QPushButton* sortButton() const { return sort_; }
    QLabel* emptyLabel() const { return empty_; }
    kit::PopOver* popOver() const { return popOver_; }
    FilterViewController* filterSheet() const { return filter_; }

    // The user's actions.
    void chooseRow(int row);
    void toggleSortPopover();
    void openFilterSheet();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void bindState();
    void showRows(const kit::ListRows& rows);
    void showControls(const ListControls& controls);
    void showTab(CountryTab tab);
    void closePopOver();
    void sortChosen(catalogue::ServerSortOrder order);

    std::shared_ptr<CountryListState> state_;
    LocationTexts texts_;
    ShowCities showCities_;
    kit::TabButton* all_;
    kit::TabButton* favorites_;
    kit::TabButton* recent_;
    QWidget* searchBox_;
    kit::CustomSearchField* search_;
    QWidget* gap_;
    QPushButton* p2p_;
    QPushButton* sort_;
    kit::RowListView* list_;
    QLabel* empty_;
    // The popover and the filter sheet can be destroyed while the screen lives on. QPointer turns
    // null when that happens, so popOver() and filterSheet() return null instead of a dangling
    // pointer.
    QPointer<kit::PopOver> popOver_;
    QPointer<FilterViewController> filter_;
    // Members are destroyed in reverse order, so the subscriptions declared here go before state_
    // and texts_. Keep them below whatever their callbacks use.
    platform::Observable<kit::ListRows>::Subscription rows_;
    platform::Observable<ListControls>::Subscription controls_;
    platform::Observable<CountryTab>::Subscription tab_;
    platform::Observable<std::string>::Subscription field_;
    platform::Observable<std::string>::Subscription title_;
};

}  // namespace qox::locations
