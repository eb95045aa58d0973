#pragma once

#include "platform/notification_center.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qox::kit {

class GuiHop;

// A GuiHop for what a widget only shows (a running counter): while the widget is hidden the
// posts are kept on the poster's thread, latest only, so the main thread sleeps; when it shows
// again the latest one is delivered at once and deliveries resume. `watching`, when given,
// hears true when deliveries resume and false when they stop, so the source can rest too.
class ShownHop : public QObject {
  public:
    using Block = platform::NotificationCenter::Block;

    // Observes `name` for as long as `owner` lives.
    using Watching = std::function<void(bool)>;

    static ShownHop* observe(QWidget* owner, platform::NotificationCenter& center,
                             const std::string& name, Block block, Watching watching = {});

    ShownHop(QWidget* owner, platform::NotificationCenter& center, const std::string& name,
             Block block, Watching watching = {});
    ~ShownHop() override;

    // Whether posts reach the main thread now (the owner is shown).
    bool isDelivering() const { return !hop_.isNull(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Latest {
        std::mutex mutex;
        std::optional<platform::Notification> note;
    };

    void resume();
    void pause();

    platform::NotificationCenter& center_;
    std::string name_;
    Block block_;
    Watching watching_;
    std::shared_ptr<Latest> latest_ = std::make_shared<Latest>();
    platform::NotificationCenter::ScopedObserver keeper_;
    QPointer<GuiHop> hop_;
};

}  // namespace qox::kit
