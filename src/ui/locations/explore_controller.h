#pragma once

#include "platform/notification_center.h"
#include "ui/locations/explore_model.h"
#include "ui/locations/location_texts.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace qox::locations {

// The ping area under the country list: when the locations were last measured, and a refresh
// that stays busy until the catalogue reports a new measuring time. A fetch that measures
// nothing leaves it busy; the button stays live, so the user can ask again.
class ExploreController : public QWidget {
  public:
    ExploreController(std::shared_ptr<ExploreModel> model, platform::NotificationCenter& center,
                      LocationTexts texts, QWidget* parent = nullptr);

    bool showRefreshPingView() const { return showRefreshPingView_; }
    QString lastPing() const { return lastPing_; }
    bool refreshing() const { return refreshing_; }
    QPushButton* refreshButton() const { return refresh_; }
    QLabel* pingLabel() const { return label_; }

    void refreshPingClicked();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void setShowRefreshPingView(bool shown);
    void setLastPing(const std::string& text);
    void setRefreshing(bool refreshing);

    std::shared_ptr<ExploreModel> model_;
    platform::NotificationCenter& center_;
    LocationTexts texts_;
    QLabel* label_;
    QPushButton* refresh_;
    QLabel* busy_;
    bool showRefreshPingView_ = false;
    QString lastPing_;
    bool refreshing_ = false;
};

}  // namespace qox::locations
