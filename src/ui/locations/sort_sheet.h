#pragma once

#include "api/app_manager.h"
#include "ui/locations/location_texts.h"

#include <QDialog>

#include <functional>
#include <memory>

class QPushButton;

namespace qox::locations {

// The sort sheet of the single-table country list: popularity, alphabetical or ping, the
// current order checked. A choice goes to `didSelect` (1 popularity, 0 alphabetical, 2 ping)
// and closes the sheet; so does the next left-button release anywhere in the application,
// after that release has been delivered. The sheet never changes the flags itself.
class SortViewController : public QDialog {
  public:
    using DidSelect = std::function<void(int choice)>;

    SortViewController(std::shared_ptr<const api::AppManager> flags, DidSelect didSelect,
                       const LocationTexts& texts, QWidget* parent = nullptr);
    ~SortViewController() override;

    QPushButton* popularityButton() const { return popularity_; }
    QPushButton* alphabeticalButton() const { return alphabetical_; }
    QPushButton* pingButton() const { return ping_; }
    // Whether the application-wide release watch is installed.
    bool monitoring() const { return monitoring_; }

    void closeSort(int choice);

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void applyRadioStates();
    void removeMonitor();

    std::shared_ptr<const api::AppManager> flags_;
    DidSelect didSelect_;
    QPushButton* popularity_;
    QPushButton* alphabetical_;
    QPushButton* ping_;
    bool monitoring_ = false;
};

}  // namespace qox::locations
