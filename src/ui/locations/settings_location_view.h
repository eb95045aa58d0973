#pragma once

#include "ui/locations/explore_tabs.h"
#include "ui/locations/location_texts.h"
#include "ui/locations/settings_location_model.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;

namespace qox::kit {
class RowListView;
}

namespace qox::locations {

// The settings pages' location picker sheet: the countries by name, a country's cities behind
// its arrow and back again; a chosen row goes to the opener and the sheet closes. A connection
// that starts while it is open closes it too.
class SettingsLocationViewController : public QDialog {
  public:
    static constexpr const char* kStoryboard = "SettingsLocation";
    static constexpr const char* kScene = "SettingsLocationVC";

    SettingsLocationViewController(const LocationServices& services, QWidget* parent = nullptr);
    // Over a given model (tests, the benchmark).
    SettingsLocationViewController(std::shared_ptr<SettingsLocationModel> model,
                                   platform::NotificationCenter& center, LocationTexts texts,
                                   QWidget* parent = nullptr);

    // The page that opened the picker; without one a choice only closes the sheet.
    void setDelegate(std::shared_ptr<SettingsLocationSelectionDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    SettingsLocationList& list() { return list_; }
    kit::RowListView* table() const { return table_; }
    QPushButton* backButton() const { return back_; }
    QLabel* titleLabel() const { return title_; }

    void selectServer(int row);
    void showCities(int row);
    void backButtonClicked();

    // Closes the sheet; a picker embedded in another sheet closes that one.
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void build(platform::NotificationCenter& center);
    void showContent();

    std::shared_ptr<SettingsLocationModel> model_;
    LocationTexts texts_;
    SettingsLocationList list_;
    std::shared_ptr<SettingsLocationSelectionDelegate> delegate_;
    kit::RowListView* table_ = nullptr;
    QPushButton* back_ = nullptr;
    QLabel* title_ = nullptr;
    platform::Observable<std::optional<std::vector<catalogue::ServerPtr>>>::Subscription content_;
    platform::Observable<std::string>::Subscription titleText_;
    platform::Observable<bool>::Subscription showingCities_;
};

}  // namespace qox::locations
