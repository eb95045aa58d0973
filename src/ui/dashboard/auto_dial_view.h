#pragma once

#include "ui/dashboard/auto_dial_model.h"

#include <QLabel>
#include <QWidget>

#include <memory>

namespace qox::dashboard {

// The countdown under the kill-switch alert. It starts counting when its alert shows and, at
// the end, closes that alert only.
class AutoDialView : public QWidget {
  public:
    AutoDialView(std::shared_ptr<AutoDialModel> model, QWidget* parent = nullptr);
    ~AutoDialView() override;
    QLabel* message() const { return message_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::shared_ptr<AutoDialModel> model_;
    QLabel* message_;
};

}  // namespace qox::dashboard
