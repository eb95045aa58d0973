#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace qox::ui::account {

// The user's own clicks and key presses in a web view. A page's script can follow links at
// will; only a navigation that comes right after a gesture of the user counts as the user's,
// one navigation per gesture. WebEngine draws in a child widget of the view (its focus proxy,
// replaced when the renderer restarts), so every child widget the view takes is watched.
class UserGestureTracker : public QObject {
  public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;
    // The engine's own user activation lasts as long: enough for the click to reach the
    // renderer and come back as a navigation on a busy machine, and one navigation at most.
    static constexpr std::chrono::milliseconds kValidity{5000};

    explicit UserGestureTracker(QObject* parent, Now now = &std::chrono::steady_clock::now)
        : QObject(parent), now_(std::move(now)) {}

    // Takes the gestures made in `view` and in each widget it holds, now and later.
    void watch(QWidget* view) {
        view->installEventFilter(this);
        for (auto* child : view->findChildren<QWidget*>()) child->installEventFilter(this);
    }

    // True once for each gesture made within kValidity before the call.
    bool take() {
        const auto at = std::exchange(gestureAt_, std::nullopt);
        return at && now_() - *at <= kValidity;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ChildAdded: {
                QObject* child = static_cast<QChildEvent*>(event)->child();
                if (child->isWidgetType()) child->installEventFilter(this);
                break;
            }
            case QEvent::MouseButtonRelease: {
                const auto button = static_cast<QMouseEvent*>(event)->button();
                if (button == Qt::LeftButton || button == Qt::MiddleButton) gestureAt_ = now_();
                break;
            }
            case QEvent::KeyPress: {
                const auto* key = static_cast<QKeyEvent*>(event);
                const bool activates = key->key() == Qt::Key_Return ||
                                       key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
                if (activates && !key->isAutoRepeat()) gestureAt_ = now_();
                break;
            }
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    Now now_;
    std::optional<std::chrono::steady_clock::time_point> gestureAt_;
};

}  // namespace qox::ui::account
