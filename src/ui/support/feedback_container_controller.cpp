#include "ui/support/feedback_container_controller.h"

#include "ui/kit/animation_view.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/segue_registry.h"

#include <QVBoxLayout>

namespace qox::support {

namespace {

constexpr int kButtonSize = 44;

}  // namespace

FeedbackContainerController::FeedbackContainerController(FeedbackContainerModel::Services services,
                                                         platform::NotificationCenter& center,
                                                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("FeedbackContainerController"));
    QPointer<FeedbackContainerController> self(this);
    FeedbackContainerModel::Prompt prompt;
    prompt.isShown = [self] { return self && self->promptShown(); };
    prompt.present = [self] {
        if (self) self->presentPrompt();
    };
    prompt.dismiss = [self] {
        if (self) self->dismissPrompt();
    };
    model_ = std::make_unique<FeedbackContainerModel>(std::move(services), std::move(prompt));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    feedbackButton_ = new QToolButton(this);
    feedbackButton_->setObjectName(QStringLiteral("feedbackButton"));
    feedbackButton_->setAccessibleName(QStringLiteral("buttonFeedback"));
    feedbackButton_->setFixedSize(kButtonSize, kButtonSize);
    feedbackButton_->setAutoRaise(true);
    feedbackButton_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(feedbackButton_);
    // The animation is never played: the button shows its first frame.
    feedbackAnimationView_ = new kit::AnimationView(feedbackButton_);
    feedbackAnimationView_->setObjectName(QStringLiteral("buttonFeedback"));
    feedbackAnimationView_->setAnimation("feedback_star_to_close");
    feedbackAnimationView_->setCurrentFrame(0);
    feedbackAnimationView_->setGeometry(feedbackButton_->rect().adjusted(4, 4, -4, -4));
    feedbackAnimationView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(feedbackButton_, &QToolButton::clicked, this,
            [this] { model_->feedbackButtonClicked(); });

    hiddenSubscription_ = model_->hidden.observe([self](bool hidden) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, hidden] {
                if (self) self->setVisible(!hidden);
            },
            Qt::AutoConnection);
    });
    setVisible(!model_->hidden.get());

    // The engine posts these on the SDK's threads; the hop brings them to this thread.
    kit::GuiHop::observe(this, center, "VPNStateNotification",
                         [self](const platform::Notification& note) {
                             const auto* info = std::any_cast<engine::ConnectionInfo>(&note.object);
                             if (self && info) self->model_->vpnStateChanged(info->state);
                         });
    kit::GuiHop::observe(this, center, "VPNSDKInitialized", [self](const platform::Notification&) {
        if (self) self->model_->sdkInitialized();
    });
    kit::GuiHop::observe(this, center, "FeedbackRatingsGiven",
                         [self](const platform::Notification&) {
                             if (self) self->model_->feedbackGiven();
                         });
    kit::GuiHop::observe(this, center, kConnectionDetailOpen,
                         [self](const platform::Notification& note) {
                             const auto* open = std::any_cast<bool>(&note.object);
                             if (self && open) self->model_->connectionDetailOpened(*open);
                         });
}

QSize FeedbackContainerController::sizeHint() const {
    return {kButtonSize, kButtonSize};
}

// Presented, not painted: the prompt is hidden behind its snapshot while it springs open, and
// off screen with the dashboard after a sign-out, yet a disconnect must still close it.
bool FeedbackContainerController::promptShown() const {
    return !showing_.isNull();
}

void FeedbackContainerController::presentPrompt() {
    QWidget* host = parentWidget();
    if (host == nullptr) return;
    // The segue's animator places the prompt, tucked under this button; moving it afterwards
    // would make it spring open in one place and then jump.
    showing_ = kit::SegueRegistry::shared().perform(kSegueFeedback, host, [](QWidget*) {});
}

void FeedbackContainerController::dismissPrompt() {
    if (showing_) kit::SegueRegistry::shared().dismiss(showing_);
    showing_.clear();
}

}  // namespace qox::support
