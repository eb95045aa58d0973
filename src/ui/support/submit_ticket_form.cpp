#include "ui/support/submit_ticket_form.h"

#include "ui/kit/limited_text_edit.h"
#include "ui/kit/theme.h"
#include "ui/support/support_rules.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace qox::support {

SubmitTicketNewViewController::SubmitTicketNewViewController(SupportServices services,
                                                             std::function<void()> back,
                                                             QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      texts_(services_.localizer),
      back_(std::move(back)),
      model_(services_.tickets) {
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

    textViewMessage_ = new kit::LimitedTextEdit(static_cast<int>(model_.limit), this);
    textViewMessage_->setObjectName("textViewMessage");
    textViewMessage_->setMinimumHeight(110);
    layout->addWidget(textViewMessage_, 1);

    error_ = new QLabel(this);
    error_->setObjectName("errorMessage");
    error_->setWordWrap(true);
    QPalette palette = error_->palette();
    palette.setColor(QPalette::WindowText, kit::Theme::named("Error"));
    error_->setPalette(palette);
    error_->hide();
    layout->addWidget(error_);

    submitButtonView_ = new QWidget(this);
    submitButtonView_->setObjectName("submitButtonView");
    auto* buttonRow = new QHBoxLayout(submitButtonView_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    activityIndicator_ = new QProgressBar(submitButtonView_);
    activityIndicator_->setObjectName("activityIndicator");
    activityIndicator_->setRange(0, 0);
    activityIndicator_->setTextVisible(false);
    activityIndicator_->setFixedSize(48, 4);
    activityIndicator_->hide();
    buttonRow->addStretch();
    buttonRow->addWidget(activityIndicator_);
    submitButton_ = new QPushButton(submitButtonView_);
    submitButton_->setObjectName("submitButton");
    submitButton_->setDefault(true);
    submitButton_->setMinimumSize(110, 30);
    connect(submitButton_, &QPushButton::clicked, this, [this] { submitTicket(); });
    buttonRow->addWidget(submitButton_);
    submitButtonView_->setGraphicsEffect(new QGraphicsOpacityEffect(submitButtonView_));
    layout->addWidget(submitButtonView_);

    connect(textViewMessage_, &QPlainTextEdit::textChanged, this, [this] {
        if (sending_) return;
        setErrorMessage({});
        enableSubmitButton(!textViewMessage_->toPlainText().isEmpty());
    });
    connect(textViewMessage_, &kit::LimitedTextEdit::limitExceeded, this,
            [this] { kit::Alert::make(services_.alerts)->showCharacterLimitExceeded(); });
    configure(Variant::SupportTicket);
    enableSubmitButton(false);
}

void SubmitTicketNewViewController::configure(Variant variant) {
    variant_ = variant;
    applyTexts();
}

void SubmitTicketNewViewController::applyTexts() {
    const bool bug = variant_ == Variant::BugReport;
    lblTitle_->setText(texts_(bug ? "support.report.bug.title" : "submit.ticket"));
    submitButton_->setText(
        texts_(bug ? "support.report.bug.button.title" : "submit.ticket.button.title"));
    lblSubtitle1_->setText(
        texts_(bug ? "support.report.bug.subtitle.one" : "sumbit.ticket.title.one"));
    lblSubtitle2_->setText(
        texts_(bug ? "support.report.bug.subtitle.two" : "sumbit.ticket.title.two"));
    textViewMessage_->setPlaceholderText(
        texts_(bug ? "support.report.bug.placeholder" : "submit.ticket.placeholder"));
    backButton_->setText(QStringLiteral("‹ ") + texts_("support.back"));
}

double SubmitTicketNewViewController::submitButtonAlpha() const {
    const auto* effect = static_cast<QGraphicsOpacityEffect*>(submitButtonView_->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void SubmitTicketNewViewController::enableSubmitButton(bool enabled) {
    submitButton_->setEnabled(enabled);
    if (auto* effect = static_cast<QGraphicsOpacityEffect*>(submitButtonView_->graphicsEffect()))
        effect->setOpacity(enabled ? 1.0 : kDisabledAlpha);
}

void SubmitTicketNewViewController::setErrorMessage(const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
}

void SubmitTicketNewViewController::submitTicket() {
    if (sending_) return;
    const QString text = textViewMessage_->toPlainText();
    if (isBlankMessage(text.toStdString())) return;
    sending_ = true;
    setErrorMessage({});
    activityIndicator_->show();
    enableSubmitButton(false);
    model_.message = text.toStdString();
    QPointer<SubmitTicketNewViewController> self(this);
    model_.submitTicket([self](bool accepted) {
        if (!self) return;
        self->sending_ = false;
        self->activityIndicator_->hide();
        if (!accepted) {
            // The words stay, and so does the way to send them again.
            self->setErrorMessage(self->texts_("api.unknown.error.message"));
            self->enableSubmitButton(true);
            return;
        }
        self->textViewMessage_->clear();
        self->enableSubmitButton(false);
        kit::Alert::make(self->services_.alerts)->showTicketSubmitted(self->model_.ticketNumber());
    });
}

void SubmitTicketNewViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous() || sending_) return;
    // Every appearance starts a new message.
    textViewMessage_->clear();
    setErrorMessage({});
    enableSubmitButton(false);
    activityIndicator_->hide();
}

void SubmitTicketNewViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous() && back_) back_();
}

void SubmitTicketNewViewController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) applyTexts();
}

}  // namespace qox::support
