/*
 * Lays out the ticket page around a TicketMessageForm, which supplies the message field, error
 * label, progress bar and submit button and does the sending. This class adds the titles for the
 * two variants, the back button and the rule for when Submit is enabled. Typing, sending and
 * showing all set that state through enableSubmitButton(), which keeps the button and its row's
 * opacity in step. Hiding the page calls the same back callback as the back button.
 */
#include "ui/support/submit_ticket_form.h"

#include "ui/kit/limited_text_edit.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace qox::support {

// texts_ must be declared before form_: it reads the localizer from `services`, which is moved
// from when form_ is made.
SubmitTicketNewViewController::SubmitTicketNewViewController(SupportServices services,
                                                             std::function<void()> back,
                                                             QWidget* parent)
    : QWidget(parent),
      texts_(services.localizer),
      back_(std::move(back)),
      form_(new TicketMessageForm(std::move(services), this)) {
    setObjectName(kScene);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);

    backButton_ = new QPushButton(this);
    backButton_->setObjectName("backButton");
    backButton_->setFlat(true);
    connect(backButton_, &QPushButton::clicked, this, [this] {
        if (back_) back_();
    });
    auto* top = new QHBoxLayout();
    top->addWidget(backButton_);
    top->addStretch();
    layout->addLayout(top);

    lblTitle_ = new QLabel(this);
    lblTitle_->setObjectName("lblTitle");
    QFont font = lblTitle_->font();
    font.setPixelSize(18);
    font.setBold(true);
    lblTitle_->setFont(font);
    layout->addWidget(lblTitle_);
    lblSubtitle1_ = new QLabel(this);
    lblSubtitle1_->setObjectName("lblSubtitle1");
    lblSubtitle1_->setWordWrap(true);
    layout->addWidget(lblSubtitle1_);
    lblSubtitle2_ = new QLabel(this);
    lblSubtitle2_->setObjectName("lblSubtitle2");
    QFont bold = lblSubtitle2_->font();
    bold.setBold(true);
    lblSubtitle2_->setFont(bold);
    layout->addWidget(lblSubtitle2_);

    form_->message()->setMinimumHeight(110);
    layout->addWidget(form_->message(), 1);
    layout->addWidget(form_->errorLabel());

    submitButtonView_ = new QWidget(this);
    submitButtonView_->setObjectName("submitButtonView");
    auto* buttonRow = new QHBoxLayout(submitButtonView_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch();
    // The progress bar and the button move under submitButtonView_, so the one opacity effect set
    // on that row dims both.
    form_->activityIndicator()->setParent(submitButtonView_);
    buttonRow->addWidget(form_->activityIndicator());
    form_->submitButton()->setParent(submitButtonView_);
    form_->submitButton()->setMinimumSize(110, 30);
    connect(form_->submitButton(), &QPushButton::clicked, this, [this] { submitTicket(); });
    buttonRow->addWidget(form_->submitButton());
    submitButtonView_->setGraphicsEffect(new QGraphicsOpacityEffect(submitButtonView_));
    layout->addWidget(submitButtonView_);

    connect(form_->message(), &QPlainTextEdit::textChanged, this, [this] {
        // While a message is on its way, edits must not enable the button again, or a second send
        // could be started.
        if (form_->sending()) return;
        form_->setErrorMessage({});
        enableSubmitButton(!form_->message()->toPlainText().isEmpty());
    });
    // This fills in the texts, which are empty until now; the caller may choose the other variant
    // later.
    configure(Variant::SupportTicket);
    enableSubmitButton(false);
}

// The variant is stored before the texts are applied because applyTexts() reads it, as it does
// again after a language change.
void SubmitTicketNewViewController::configure(Variant variant) {
    variant_ = variant;
    applyTexts();
}

void SubmitTicketNewViewController::applyTexts() {
    const bool bug = variant_ == Variant::BugReport;
    lblTitle_->setText(texts_(bug ? "support.report.bug.title" : "submit.ticket"));
    form_->submitButton()->setText(
        texts_(bug ? "support.report.bug.button.title" : "submit.ticket.button.title"));
    lblSubtitle1_->setText(
        texts_(bug ? "support.report.bug.subtitle.one" : "sumbit.ticket.title.one"));
    lblSubtitle2_->setText(
        texts_(bug ? "support.report.bug.subtitle.two" : "sumbit.ticket.title.two"));
    form_->message()->setPlaceholderText(
        texts_(bug ? "support.report.bug.placeholder" : "submit.ticket.placeholder"));
    backButton_->setText(QStringLiteral("‹ ") + texts_("support.back"));
}

// The unchecked cast relies on the constructor having set an opacity effect on this view. Without
// any effect the row counts as fully opaque.
double SubmitTicketNewViewController::submitButtonAlpha() const {
    const auto* effect = static_cast<QGraphicsOpacityEffect*>(submitButtonView_->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// Enabled means opacity 1.0 and disabled means kDisabledAlpha, so submitButtonAlpha() mirrors the
// button's state.
void SubmitTicketNewViewController::enableSubmitButton(bool enabled) {
    form_->submitButton()->setEnabled(enabled);
    if (auto* effect = static_cast<QGraphicsOpacityEffect*>(submitButtonView_->graphicsEffect()))
        effect->setOpacity(enabled ? 1.0 : kDisabledAlpha);
}

// The button is disabled here only if send() returns true; on false it keeps its state. When the
// result comes, acceptance leaves it disabled, while a refusal enables it for another try.
void SubmitTicketNewViewController::submitTicket() {
    // Sent or refused, the button follows the words left in the field.
    if (form_->send([this](bool accepted) { enableSubmitButton(!accepted); }))
        enableSubmitButton(false);
}

void SubmitTicketNewViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restoring a minimised window is a spontaneous show and must not wipe a draft. A message
    // still being sent is left alone too, with its progress bar.
    if (event->spontaneous() || form_->sending()) return;
    // Every appearance starts a new message.
    form_->message()->clear();
    form_->setErrorMessage({});
    enableSubmitButton(false);
    form_->activityIndicator()->hide();
}

// Leaving the page by any route the app takes, not just the back button, calls back_. If back_
// itself hides this page, it is called a second time from here, so it must bear a repeated call.
// Minimising the window is spontaneous and does not count.
void SubmitTicketNewViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous() && back_) back_();
}

void SubmitTicketNewViewController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) applyTexts();
}

}  // namespace qox::support
