/*
 * Draws the rating sheet around a ConnectionRatingForm, which holds the selected reason, the
 * validation and the sending. Clicks go to the form, with the comment box's current text on Submit
 * and Cancel; the form answers by changing its observables, and refresh() copies their state into
 * the widgets. The form also decides when the sheet ends, through its close service, so Cancel,
 * Escape and the window's close are recorded before the dialog goes.
 */
#include "ui/support/connection_rating.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qox::support {

ConnectionRating::ConnectionRating(ConnectionRatingForm::Services services,
                                   std::optional<std::vector<DislikeReasoner::Reason>> reasons,
                                   SupportTexts texts, QWidget* parent)
    : QDialog(parent), texts_(std::move(texts)) {
    setObjectName(QStringLiteral("ConnectionRating"));
    setWindowTitle(texts_("feedback.rating.title"));
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(false);
    QPointer<ConnectionRating> self(this);
    // A caller's own close wins. The default uses done(), which does not come back through
    // reject(), and does nothing once the sheet is deleted or hidden, so a second answer cannot
    // end it twice.
    if (!services.close) {
        services.close = [self](int response) {
            if (self && self->isVisible()) self->done(response);
        };
    }
    // The services are moved away here, so close has to be filled in before this line. The option
    // buttons below read the reasons back from the form.
    form_ = std::make_unique<ConnectionRatingForm>(std::move(services), std::move(reasons));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 20);
    layout->setSpacing(10);
    auto* title = new QLabel(texts_("feedback.rating.title"), this);
    title->setObjectName(QStringLiteral("ratingTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* subtitle = new QLabel(texts_("feedback.rating.subtitle"), this);
    subtitle->setObjectName(QStringLiteral("ratingSubtitle"));
    subtitle->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(subtitle);

    auto* optionsView = new QWidget(this);
    optionsView->setObjectName(QStringLiteral("optionsStackView"));
    auto* optionsLayout = new QVBoxLayout(optionsView);
    optionsLayout->setContentsMargins(0, 4, 0, 4);
    options_ = new QButtonGroup(this);
    options_->setExclusive(true);
    if (const auto& loaded = form_->reasons()) {
        for (std::size_t index = 0; index < loaded->size(); ++index) {
            auto* option = new QRadioButton(reasonText((*loaded)[index], "title"), optionsView);
            option->setObjectName(QStringLiteral("option%1").arg(index));
            // The button's id is the reason's index: the third reason gets id 2, and a click hands
            // 2 to optionSelected(). Without an explicit id the group would assign a negative one.
            options_->addButton(option, static_cast<int>(index));
            optionsLayout->addWidget(option);
        }
    }
    layout->addWidget(optionsView);
    connect(options_, &QButtonGroup::idClicked, this,
            [this](int id) { form_->optionSelected(static_cast<std::size_t>(id)); });

    messageBox_ = new QPlainTextEdit(this);
    messageBox_->setObjectName(QStringLiteral("messageBox"));
    messageBox_->setTabChangesFocus(true);
    messageBox_->setFixedHeight(96);
    layout->addWidget(messageBox_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("errorMessage"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #ff6b6b;"));
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton(texts_("feedback.rating.cancel"), this);
    cancel_->setObjectName(QStringLiteral("buttonCancel"));
    submit_ = new QPushButton(texts_("feedback.rating.submit"), this);
    submit_->setObjectName(QStringLiteral("buttonSubmit"));
    submit_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(submit_);
    layout->addLayout(buttons);
    setMinimumWidth(440);

    connect(submit_, &QPushButton::clicked, this,
            [this] { form_->submitClicked(messageBox_->toPlainText().toStdString()); });
    connect(cancel_, &QPushButton::clicked, this,
            [this] { form_->cancelClicked(messageBox_->toPlainText().toStdString()); });

    // Subscribed last because refresh() touches error_, messageBox_ and submit_. The subscriptions
    // are declared after form_, so they are destroyed before the observables they belong to.
    textSubscriptions_.push_back(
        form_->errorMessage.observe([this](const std::string&) { refresh(); }));
    // The form stores the new reason before it sets this value, so refresh() already finds it in
    // selectedReason().
    textSubscriptions_.push_back(
        form_->placeholder.observe([this](const std::string&) { refresh(); }));
    sending_ = form_->requestInProcess.observe([this](bool) { refresh(); });
    refresh();
}

QString ConnectionRating::reasonText(const DislikeReasoner::Reason& reason,
                                     const char* field) const {
    // The file's texts are English; a reason the string tables know by its slug reads in the
    // interface language. The ticket and the events keep the file's title.
    const QString fallback =
        QString::fromStdString(std::string(field) == "title" ? reason.title : reason.placeholder);
    if (reason.slug.empty()) return fallback;
    const std::string key = "feedback.reason." + reason.slug + "." + field;
    const QString text = texts_(key);
    // A result equal to the key counts as no translation: slug "slow" with field "title" is
    // compared with "feedback.reason.slow.title", and a match gives the file's text.
    return text == QString::fromStdString(key) ? fallback : text;
}

// Does not call QDialog::reject(): cancelClicked() records the unsent rating first and then ends
// the sheet through close with 0.
void ConnectionRating::reject() {
    // Escape and the window's close are a Cancel.
    form_->cancelClicked(messageBox_->toPlainText().toStdString());
}

void ConnectionRating::refresh() {
    const std::string error = form_->errorMessage.get();
    // The form keeps a string key, not a text, so the translation happens here. Hiding the empty
    // label also frees its space in the layout.
    error_->setText(error.empty() ? QString() : texts_(error));
    error_->setVisible(!error.empty());
    const auto& selected = form_->selectedReason();
    // A selected reason goes through reasonText() because the placeholder observable holds the
    // file's own text, which is not translated.
    messageBox_->setPlaceholderText(selected ? reasonText(*selected, "placeholder")
                                             : QString::fromStdString(form_->placeholder.get()));
    // Off while a ticket is on its way: one press, one ticket.
    submit_->setEnabled(!form_->requestInProcess.get());
}

}  // namespace qox::support
