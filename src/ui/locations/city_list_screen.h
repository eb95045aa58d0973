/*
 * Declares the city page, a thin widget layer: it holds the shared state, passes user actions to
 * it by row index or tag and redraws from its observables. The public accessors hand out widgets
 * the page owns, and chooseRow is the same path a row click takes.
 */
#pragma once

#include "ui/kit/base_view_controller.h"
#include "ui/locations/city_list_state.h"
#include "ui/locations/location_texts.h"

#include <QPointer>

#include <functional>
#include <memory>

class QButtonGroup;
class QLabel;
class QPushButton;

namespace qox::kit {
class CustomSearchField;
class RowListView;
}  // namespace qox::kit

namespace qox::locations {

// The cities of one country: back to the countries, a search field, name or ping order, a star
// on every row; a row click connects. The rules live in CityListState.
class CityListScreen : public kit::BaseViewController {
  public:
    // `goBack` may be empty: the back button then does nothing and Escape goes on to the base
    // class. `state` must not be null, since the constructor reads it at once.
    CityListScreen(std::shared_ptr<CityListState> state,
                   std::shared_ptr<const kit::ConnectGate> gate,
                   platform::NotificationCenter& center, LocationTexts texts,
                   std::function<void()> goBack, QWidget* parent = nullptr);
    ~CityListScreen() override;

    CityListState& state() const { return *state_; }
    kit::RowListView* list() const { return list_; }
    kit::CustomSearchField* searchField() const { return search_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* noMatchLabel() const { return lblCity_; }
    QPushButton* backButton() const { return back_; }
    // Tag 0 by name, tag 1 by ping.
    QPushButton* sortButton(int tag) const;

    void chooseRow(int row);

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showRows(const kit::ListRows& rows);
    void showSortOrder();

    std::shared_ptr<CityListState> state_;
    LocationTexts texts_;
    std::function<void()> goBack_;
    QPushButton* back_;
    QLabel* title_;
    kit::CustomSearchField* search_;
    QButtonGroup* sortGroup_;
    kit::RowListView* list_;
    QLabel* lblCity_;
    // The top-level window filtered for activation; a QPointer, so it reads null once that window
    // is destroyed.
    QPointer<QWidget> watchedWindow_;
    // The subscriptions are declared after state_ and so destroyed before it: members go in
    // reverse order.
    platform::Observable<kit::ListRows>::Subscription rows_;
    platform::Observable<std::string>::Subscription field_;
    platform::Observable<bool>::Subscription noMatch_;
    platform::Observable<std::optional<std::string>>::Subscription name_;
    platform::Observable<catalogue::SortDescriptors>::Subscription sort_;
};

}  // namespace qox::locations
