/*
 * Shows a title, a message and one button, and hands the support answers' address to the browser
 * when the button is clicked. The constructor builds the widgets without text and then calls
 * retranslate(), which a language change calls again.
 */
#include "ui/support/live_chat_view_controller.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::support {

// services_ is declared before texts_, so the localizer is read from the member after the move;
// the moved-from parameter must not be read there.
LiveChatViewController::LiveChatViewController(SupportServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), texts_(services_.localizer) {
    setObjectName(kScene);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    title_ = new QLabel(this);
    title_->setObjectName("liveChatTitle");
    QFont font = title_->font();
    font.setPixelSize(15);
    font.setBold(true);
    title_->setFont(font);
    layout->addWidget(title_);
    message_ = new QLabel(this);
    message_->setObjectName("liveChatMessage");
    message_->setWordWrap(true);
    layout->addWidget(message_);
    button_ = new QPushButton(this);
    button_->setObjectName("liveChatButton");
    button_->setCursor(Qt::PointingHandCursor);
    button_->setMinimumSize(140, 32);
    connect(button_, &QPushButton::clicked, this, [this] { liveChatClicked(); });
    layout->addWidget(button_, 0, Qt::AlignLeft);
    layout->addStretch();
    retranslate();
}

// The address is asked for at each click, not kept from construction.
void LiveChatViewController::liveChatClicked() {
    services_.openInBrowser(services_.supportAnswersAddress());
}

void LiveChatViewController::retranslate() {
    title_->setText(texts_("support.chat.title"));
    message_->setText(texts_("support.chat.message"));
    button_->setText(texts_("support.chat.now"));
}

void LiveChatViewController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

}  // namespace qox::support
