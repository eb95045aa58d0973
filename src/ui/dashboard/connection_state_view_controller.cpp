/*
 * Stacks the connect screen and the troubleshooting page and shows one of them at a time. Engine,
 * troubleshooting and password notifications are handed to the watcher, whose decisions come back
 * through selectedTab and onTroubleshootRequest. The order in which pages are added fixes their
 * indexes: 0 is the connect screen, 1 the troubleshooting page. Both support scenes are looked up
 * during construction, so they have to be registered before it.
 */
#include "ui/dashboard/connection_state_view_controller.h"

#include "ui/dashboard/troubleshoot_page.h"

#include "platform/log.h"
#include "ui/kit/scene_registry.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QResizeEvent>

namespace qox::dashboard {

namespace {

constexpr int kCornerMargin = 12;
// Low in its corner: the button stays below the rows above it.
constexpr int kCornerBottomMargin = 6;

// Keeps a child in its parent's bottom-right corner, above the parent's other children. The
// prompt the child opens there keeps its place beside it when the parent is resized. With
// `clearRows`, the parent's rows end above the child while it shows.
class BottomRightPin : public QObject {
  public:
    // The pin is a QObject child of the widget it places, so it is deleted with that widget, and
    // Qt then removes its event filters.
    BottomRightPin(QWidget* child, QWidget* parent, bool clearRows)
        : QObject(child), child_(child), parent_(parent) {
        if (clearRows && parent->layout()) {
            rows_ = parent->layout();
            // The layout's own bottom margin is kept, so it can be restored when the child hides.
            rowsBottom_ = rows_->contentsMargins().bottom();
            child->installEventFilter(this);
        }
        parent->installEventFilter(this);
        place();
        keepRowsClear();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == child_) {
            // These two events follow the child's own show and hide calls even while the parent is
            // not on screen, when plain Show and Hide would not arrive.
            if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
                keepRowsClear();
            return false;
        }
        if (event->type() == QEvent::Resize) {
            const auto* resize = static_cast<QResizeEvent*>(event);
            // A widget's first resize can carry an invalid old size, from which no distance can be
            // taken. Growing from 800x600 to 900x650 moves an open prompt by 100 and 50.
            if (resize->oldSize().isValid()) follow(resize->size() - resize->oldSize());
        }
        // LayoutRequest is included because the child's size hint may change without the parent
        // being resized.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
            event->type() == QEvent::LayoutRequest) {
            place();
        }
        // Returning false lets the parent handle the event as usual.
        return false;
    }

  private:
    QSize size() const { return child_->sizeHint().expandedTo(child_->minimumSize()); }
    void place() {
        // In a 400x300 parent, a 100x30 child lands at x = 400 - 100 - 12 = 288 and y = 300 - 30 -
        // 6 = 264.
        child_->setGeometry(parent_->width() - size().width() - kCornerMargin,
                            parent_->height() - size().height() - kCornerBottomMargin,
                            size().width(), size().height());
        child_->raise();
    }
    void keepRowsClear() {
        if (!rows_) return;
        QMargins margins = rows_->contentsMargins();
        // isHidden() tells whether the child itself was hidden; isVisible() would also be false
        // while the parent is not yet shown. A child 30 high reserves 30 + 6 + 4 = 40.
        margins.setBottom(child_->isHidden() ? rowsBottom_
                                             : size().height() + kCornerBottomMargin + 4);
        rows_->setContentsMargins(margins);
    }
    void follow(QSize by) {
        const auto name = QString::fromLatin1(ConnectionStateViewController::kFeedbackPrompt);
        for (auto* prompt : parent_->findChildren<QWidget*>(name, Qt::FindDirectChildrenOnly))
            prompt->move(prompt->pos() + QPoint(by.width(), by.height()));
    }
    QWidget* child_;
    QWidget* parent_;
    QPointer<QLayout> rows_;
    int rowsBottom_ = 0;
};

}  // namespace

ConnectionStateViewController::ConnectionStateViewController(DashboardServices services,
                                                             QWidget* regular, QWidget* parent)
    : kit::BaseViewController(nullptr, services.center(), parent),
      pages_(new QStackedLayout(this)),
      watcher_(std::make_shared<ConnectionStateWatcher>(services)) {
    setObjectName(QStringLiteral("ConnectionStateViewController"));
    pages_->setContentsMargins(0, 0, 0, 0);
    // An empty widget takes the connect screen's place if none is given, which keeps the
    // troubleshooting page at index 1.
    QWidget* connectScreen = regular ? regular : new QWidget(this);
    pages_->addWidget(connectScreen);
    // The feedback button sits in the connect screen's bottom-right corner, where the support
    // screens provide it.
    if (kit::SceneRegistry::shared().contains(kStoryboard, kFeedbackScene)) {
        auto* named = connectScreen->findChild<QWidget*>(QString::fromLatin1(kFeedbackCorner));
        // Without a named corner the button sits on the whole connect screen, and that screen's
        // rows keep their margins.
        QWidget* corner = named ? named : connectScreen;
        if (QWidget* feedback =
                kit::SceneRegistry::shared().instantiate(kStoryboard, kFeedbackScene, corner)) {
            new BottomRightPin(feedback, corner, named != nullptr);
        }
    }
    QWidget* troubleshoot =
        kit::SceneRegistry::shared().contains(kStoryboard, kTroubleshootScene)
            ? kit::SceneRegistry::shared().instantiate(kStoryboard, kTroubleshootScene, this)
            : nullptr;
    if (!troubleshoot) {
        // The support screens register it when the app is wired: a missing one is a wiring fault.
        platform::Log::error("ConnectionStateViewController",
                             "no troubleshooting scene registered");
        troubleshoot = new QWidget(this);
    }
    troubleshoot->setObjectName(QStringLiteral("troubleshootPage"));
    pages_->addWidget(troubleshoot);
    pages_->setCurrentIndex(0);

    QPointer<ConnectionStateViewController> self(this);
    auto subscription = std::make_shared<platform::Observable<int>::Subscription>(
        watcher_->selectedTab.observe([self](int tab) {
            // AutoConnection switches at once on the controller's own thread and queues the change
            // from another thread, where widgets must not be touched.
            QMetaObject::invokeMethod(
                self.data(),
                [self, tab] {
                    if (self) self->setCurrentIndex(tab);
                },
                Qt::AutoConnection);
        }));
    // The connected lambda keeps the subscription alive after the constructor returns; resetting
    // it on destruction ends the observation.
    connect(this, &QObject::destroyed, [subscription] { subscription->reset(); });
    watcher_->onTroubleshootRequest =
        [self](const ConnectionStateWatcher::TroubleshootRequest& request) {
            if (!self) return;
            // The page may be the plain placeholder from above; the cast then gives null and the
            // request is dropped.
            if (auto* page = dynamic_cast<TroubleshootPage*>(self->widget(1))) {
                page->takeRequest(request);
            }
        };

    // The handlers hold the watcher weakly, so a notification does nothing once the watcher is
    // gone.
    std::weak_ptr<ConnectionStateWatcher> weak = watcher_;
    auto forward = [&](const char* name,
                       std::function<void(ConnectionStateWatcher&, const std::any&)> handler) {
        // weak and handler are copied into the inner lambda, because forward and its parameters
        // end before a notification arrives.
        hop(name, [weak, handler](const platform::Notification& note) {
            if (auto watcher = weak.lock()) handler(*watcher, note.object);
        });
    };
    forward(kVPNStateNotification,
            [](auto& w, const std::any& object) { w.engineStateDidChanged(object); });
    forward(kRequestTroubleshoot,
            [](auto& w, const std::any& object) { w.troubleShootRequested(object); });
    forward(kDismissTroubleshoot,
            [](auto& w, const std::any&) { w.troubleShootDismissRequested(); });
    forward(kPasswordChanged, [](auto& w, const std::any& object) { w.passwordChanged(object); });
}

}  // namespace qox::dashboard
