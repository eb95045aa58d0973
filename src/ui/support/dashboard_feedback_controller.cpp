/*
 * Shows either the feedback question or a thank-you, depending on whether the model says feedback
 * is due, and carries a thumb press through to its end. Thumbs-up finishes the prompt at once and
 * may lead to an alert; thumbs-down queues a rating sheet on the window and finishes when that
 * sheet ends. Both paths meet in finishPrompt(), which announces the answer and fades the question
 * into the thank-you. The sheet can outlive this widget, so its callbacks hold copies or a
 * QPointer instead of a bare this.
 */
#include "ui/support/dashboard_feedback_controller.h"

#include "ui/kit/sheet_queue.h"
#include "ui/support/connection_rating.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace qox::support {

namespace {

// Shared by the question's fade-out and the greeting's fade-in, which start together and so end
// together.
constexpr int kFadeMilliseconds = 300;

QPushButton* thumb(const char* name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(QString::fromLatin1(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumSize(96, 34);
    return button;
}

}  // namespace

// The model is built from services_, not from the parameter, which has already been moved from.
// This relies on services_ being declared before model_ in the class.
DashboardFeedbackController::DashboardFeedbackController(FeedbackServices services,
                                                         SupportTexts texts, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      texts_(std::move(texts)),
      model_(services_.prompt()) {
    setObjectName(QStringLiteral("DashboardFeedbackController"));
    // A QWidget subclass does not paint a stylesheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setProperty("kitSurface", QStringLiteral("popover"));
    // Narrow and low enough that, tucked under the dashboard's feedback button, it stays
    // within the dashboard's side column; two lines of question still fit.
    setFixedSize(224, 100);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 10, 14, 10);
    viewFeedback_ = new QWidget(this);
    viewFeedback_->setObjectName(QStringLiteral("viewFeedback"));
    auto* question = new QVBoxLayout(viewFeedback_);
    question->setContentsMargins(0, 0, 0, 0);
    feedbackText_ = new QLabel(viewFeedback_);
    feedbackText_->setObjectName(QStringLiteral("feedbackText"));
    feedbackText_->setWordWrap(true);
    feedbackText_->setAlignment(Qt::AlignCenter);
    QFont font = feedbackText_->font();
    font.setPixelSize(14);
    font.setBold(true);
    feedbackText_->setFont(font);
    question->addWidget(feedbackText_);
    auto* thumbs = new QHBoxLayout();
    auto* up = thumb("thumbsUpButton", texts_("feedback.prompt.thumbs.up"), viewFeedback_);
    auto* down = thumb("thumbsDownButton", texts_("feedback.prompt.thumbs.down"), viewFeedback_);
    thumbs->addStretch(1);
    thumbs->addWidget(up);
    thumbs->addWidget(down);
    thumbs->addStretch(1);
    question->addLayout(thumbs);
    stack->addWidget(viewFeedback_);

    viewFeedbackGreetings_ = new QLabel(texts_("connection.rating.greetings.message"), this);
    viewFeedbackGreetings_->setObjectName(QStringLiteral("viewFeedbackGreetings"));
    // The member is a plain QWidget pointer, so label calls need a cast; it holds because a QLabel
    // was assigned just above.
    static_cast<QLabel*>(viewFeedbackGreetings_)->setAlignment(Qt::AlignCenter);
    static_cast<QLabel*>(viewFeedbackGreetings_)->setWordWrap(true);
    QFont greetingFont = viewFeedbackGreetings_->font();
    greetingFont.setPixelSize(16);
    greetingFont.setBold(true);
    viewFeedbackGreetings_->setFont(greetingFont);
    stack->addWidget(viewFeedbackGreetings_);

    connect(up, &QPushButton::clicked, this, [this] { thumbsUpButtonClicked(); });
    connect(down, &QPushButton::clicked, this, [this] { thumbsDownButtonClicked(); });
    // Runs last because it sets the text and visibility of widgets created above.
    configure();
}

// Called once, from the constructor, so a prompt reports itself as shown at most once. Exactly one
// of the two views is left visible; when no feedback is due that is the thank-you, and nothing is
// tracked or posted.
void DashboardFeedbackController::configure() {
    const bool due = model_.isFeedbackDue();
    const auto type = model_.feedback().type;
    feedbackText_->setText(texts_(ConnectionModel::Feedback::promptText(type)));
    viewFeedback_->setVisible(due);
    viewFeedbackGreetings_->setVisible(!due);
    if (due) {
        model_.trackPromptShown(type);
        services_.center().post(kFeedbackRatingsShown);
    }
}

void DashboardFeedbackController::thumbsUpButtonClicked() {
    finishPrompt();
    model_.recordServerFeedback(true);
    // The vote is recorded before the model picks a follow-up. With none, the thank-you is all the
    // user sees.
    switch (model_.feedbackLiked()) {
        case DashboardFeedbackModel::FollowUp::storeRating:
            kit::Alert::make(services_.context)->showRateApp(false);
            break;
        case DashboardFeedbackModel::FollowUp::referAFriend:
            kit::Alert::make(services_.context)->showReferAFriend();
            break;
        case DashboardFeedbackModel::FollowUp::none:
            break;
    }
}

// The dislike is recorded before the sheet opens, so it stands even if the user cancels there. The
// question stays up meanwhile, because finishPrompt() waits for ratingSheetEnded().
void DashboardFeedbackController::thumbsDownButtonClicked() {
    model_.recordServerFeedback(false);
    model_.trackRating(DashboardFeedbackModel::RatingAnswer::bad, model_.feedback().type);
    QWidget* host = window();
    // window() returns the widget itself when it is top-level. There is then no surrounding window
    // to carry the sheet, and the press ends with the vote recorded.
    if (host == nullptr || host == this) return;
    ConnectionRatingForm::Services rating;
    rating.model = services_.rating();
    // The offer of another server comes after the sheet closed.
    rating.showSwitchServer = [context = services_.context] {
        kit::Alert::make(context)->showSwitchServer();
    };
    // The parent is the window, not the prompt, so deleting the prompt does not take an open sheet
    // with it.
    auto* sheet = new ConnectionRating(
        std::move(rating), DislikeReasoner(services_.bundle).loadReasons(), texts_, host);
    QPointer<DashboardFeedbackController> self(this);
    // Submit and Cancel end the prompt alike; a prompt already gone still marks the attempt.
    auto appPreference = services_.context.appPreferences;
    kit::SheetQueue::of(host)->enqueue(sheet, [self, appPreference](int response) {
        if (self) {
            self->ratingSheetEnded(response);
        } else if (appPreference) {
            // With the prompt gone its model cannot be asked to mark the answer, so the id goes
            // straight to the preferences. It is the connection under way when the sheet ends, not
            // when the thumb was pressed.
            appPreference->setLastFeedbackConnectionId(appPreference->onGoingConnectionId());
        }
    });
}

void DashboardFeedbackController::ratingSheetEnded(int) {
    // Marked before finishPrompt() posts that the rating was given, so the announcement comes
    // after the record.
    model_.markAnswered();
    finishPrompt();
}

void DashboardFeedbackController::finishPrompt() {
    services_.center().post(kFeedbackRatingsGiven);
    auto* fade = new QGraphicsOpacityEffect(viewFeedback_);
    // The view takes ownership of the effect and deletes the one it had before, so neither needs
    // deleting by hand.
    viewFeedback_->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", this);
    animation->setDuration(kFadeMilliseconds);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    QPointer<QWidget> question(viewFeedback_);
    // Effects are dropped once their fade ends: one left on a view nests in the page's own fade
    // when the user changes tabs, and Qt cannot paint an effect inside another.
    connect(animation, &QPropertyAnimation::finished, this, [question] {
        if (!question) return;
        // Hidden before the effect goes, since without the effect the question would be drawn at
        // full opacity again.
        question->hide();
        question->setGraphicsEffect(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    // Started without waiting for the fade-out, so the two animations overlap.
    showGreetings();
}

void DashboardFeedbackController::showGreetings() {
    // The thank-you springs in from its centre, over the fading question.
    viewFeedbackGreetings_->show();
    auto* appear = new QGraphicsOpacityEffect(viewFeedbackGreetings_);
    viewFeedbackGreetings_->setGraphicsEffect(appear);
    auto* animation = new QPropertyAnimation(appear, "opacity", this);
    animation->setDuration(kFadeMilliseconds);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // OutBack runs past its end value before settling. The effect limits opacity to 1.0, so the
    // greeting is fully opaque somewhat before the 300 ms are over.
    animation->setEasingCurve(QEasingCurve::OutBack);
    QPointer<QWidget> greeting(viewFeedbackGreetings_);
    connect(animation, &QPropertyAnimation::finished, this, [greeting] {
        // The greeting stays visible; only its effect is removed, as it is already at full
        // opacity.
        if (greeting) greeting->setGraphicsEffect(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace qox::support
