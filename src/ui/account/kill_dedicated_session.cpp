/*
 * Lays out the sheet that ends a dedicated session and runs its two actions. The kill button sends
 * a request through the model, and the answer is logged, then shown in a label that stays hidden
 * until there is something to say. Closing goes through the sheet queue of the parent's window.
 */
#include "ui/account/kill_dedicated_session.h"

#include "platform/log.h"
#include "ui/kit/sheet_queue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::ui::account {

KillDedicatedSession::KillDedicatedSession(
    std::shared_ptr<qox::account::KillDedicatedSessionModel> model, AccountTexts texts,
    QWidget* parent)
    : QDialog(parent), model_(std::move(model)), texts_(std::move(texts)) {
    setObjectName(kScene);
    // The texts are read through the member, as the parameter has already been moved from.
    setWindowTitle(texts_("kill.dedicated.session.title"));
    // A fixed width: the wrapped texts then take the height they need.
    setFixedWidth(440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* title = new QLabel(texts_("kill.dedicated.session.title"), this);
    title->setObjectName("titleLabel");
    title->setWordWrap(true);
    QFont font = title->font();
    font.setPixelSize(17);
    font.setBold(true);
    title->setFont(font);
    auto* message = new QLabel(texts_("kill.dedicated.session.message"), this);
    message->setObjectName("messageLabel");
    message->setWordWrap(true);
    outcome_ = new QLabel(this);
    outcome_->setObjectName("outcomeLabel");
    // The request layer's error text is outside input.
    outcome_->setTextFormat(Qt::PlainText);
    outcome_->setWordWrap(true);
    outcome_->hide();
    layout->addWidget(title);
    layout->addWidget(message);
    layout->addWidget(outcome_);
    layout->addStretch();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* close = new QPushButton(texts_("kill.dedicated.session.close"), this);
    close->setObjectName("dismissButton");
    killButton_ = new QPushButton(texts_("kill.session"), this);
    killButton_->setObjectName("killSessionButton");
    // Return in the sheet therefore sends the request.
    killButton_->setDefault(true);
    buttons->addWidget(close);
    buttons->addWidget(killButton_);
    layout->addLayout(buttons);
    connect(killButton_, &QPushButton::clicked, this, [this] { killSession(); });
    connect(close, &QPushButton::clicked, this, [this] { dismiss(); });
}

void KillDedicatedSession::killSession() {
    // Checked before the button is disabled, since without a model no answer would come to enable
    // it again.
    if (!model_) return;
    // One request at a time: ending a session is never sent twice by a double click.
    killButton_->setEnabled(false);
    // The previous outcome must not be read as the answer to the new request.
    outcome_->hide();
    // The sheet may be destroyed while the request runs. The token is a member, so it expires with
    // the sheet, and the callback checks it before touching any widget.
    std::weak_ptr<bool> alive = alive_;
    model_->killSession([this, alive](Result<bool> killed) {
        const std::string line =
            killed ? "Success" : "Error: " + killed.error().localizedDescription;
        // Logged ahead of the check, so the outcome is recorded even when the sheet is gone.
        platform::Log::line("KillDedicatedSession", line);
        if (!alive.lock()) return;
        // Enabled again after success as well as failure, so another request can follow.
        killButton_->setEnabled(true);
        outcome_->setText(killed ? texts_("kill.dedicated.session.done")
                                 : QString::fromStdString(killed.error().localizedDescription));
        outcome_->show();
        // The outcome label has just become visible and the width is fixed, so the sheet has to
        // grow in height.
        adjustSize();
    });
}

void KillDedicatedSession::dismiss() {
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    if (window == nullptr) return;
    // The queue's current sheet is the one ended, with kDismissCode; without a parent there is no
    // window to ask and nothing happens.
    QDialog* sheet = kit::SheetQueue::of(window)->current();
    if (sheet == nullptr) return;
    sheet->done(kDismissCode);
}

}  // namespace qox::ui::account
