#pragma once

#include "api/app_manager.h"
#include "platform/notification_center.h"
#include "ui/locations/location_texts.h"

#include <QFrame>

#include <memory>

class QPushButton;

namespace qox::locations {

// The sort popover's content: popularity or alphabetical order, told by notification; a
// click beside it closes the popover. The chosen order is drawn in the theme colour.
class SortView : public QFrame {
  public:
    static constexpr const char* kSortPopularity = "sortPopularity";
    static constexpr const char* kSortAlphabetically = "sortAlphabetically";

    SortView(std::shared_ptr<const api::AppManager> flags, platform::NotificationCenter& center,
             const LocationTexts& texts, QWidget* parent = nullptr);

    QPushButton* popularityButton() const { return popularity_; }
    QPushButton* alphabeticalButton() const { return alphabetical_; }
    // Tag 0 is popularity; any other tag alphabetical.
    void btnSorting(int tag);
    void dismissPopOver();

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void colourLabels();

    std::shared_ptr<const api::AppManager> flags_;
    platform::NotificationCenter& center_;
    QPushButton* popularity_;
    QPushButton* alphabetical_;
};

}  // namespace qox::locations
