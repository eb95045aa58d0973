#pragma once

#include "ui/account/refer_friend_banner_model.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace qox::ui::account {

// The refer-a-friend banner the dashboard embeds; a click opens the refer-a-friend tab. The
// engine's state reaches it on the GUI thread.
class ReferAFriendMessageController : public QWidget {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kScene = "ReferAFriendMessageController";

    ReferAFriendMessageController(std::shared_ptr<ReferFriendBannerModel> model,
                                  platform::NotificationCenter& center, QWidget* parent = nullptr);

    ReferFriendBannerModel& model() const { return *model_; }
    QLabel* messageLabel() const { return label_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::shared_ptr<ReferFriendBannerModel> model_;
    QLabel* label_ = nullptr;
};

}  // namespace qox::ui::account
