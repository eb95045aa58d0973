/*
 * Lays out the refer-a-friend page and connects its buttons to the model's texts and to the
 * desktop's clipboard, menu and URL opening. Each showing of the page asks the model for the link;
 * the reply comes back through the two bound labels and not through a return value. The buttons
 * read the model when clicked, so they act on the link of that moment. A sign-out notification
 * clears the model and with it what the page offers.
 */
#include "ui/account/refer_friend_view_controller.h"

#include "core/user.h"
#include "ui/account/account_page.h"
#include "ui/kit/app_main_tab.h"
#include "ui/kit/bind.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::ui::account {

// The model is required, since its observables are bound here unchecked. The workspace, the timers
// and the back function may be absent; each is tested where it is used.
ReferFriendViewController::ReferFriendViewController(Dependencies dependencies, AccountTexts texts,
                                                     platform::NotificationCenter& center,
                                                     QWidget* parent)
    : QWidget(parent), deps_(std::move(dependencies)), texts_(std::move(texts)) {
    setObjectName(kScene);
    auto* layout = makePageColumn(this);

    auto* back = new QPushButton(texts_("back"), this);
    back->setObjectName("backButton");
    back->setFlat(true);
    // A supplied back function replaces the notification entirely; only one of the two runs.
    connect(back, &QPushButton::clicked, this, [this] {
        if (deps_.back) {
            deps_.back();
            return;
        }
        platform::NotificationCenter::defaultCenter().post(
            kit::AppMainViewController::kAppShowController,
            std::any(kit::AppMainViewController::Tab::Dashboard));
    });
    layout->addWidget(back, 0, Qt::AlignLeft);

    addPageTitle(layout, texts_("refer.a.friend.title"), this);
    auto* message = new QLabel(texts_("refer.a.friend.message"), this);
    message->setWordWrap(true);
    layout->addWidget(message);

    auto* link = new QLabel(this);
    link->setObjectName("referralLink");
    link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    link->setStyleSheet("color: " + kit::Theme::named("Accent").name() + ";");
    layout->addWidget(link);
    auto* error = new QLabel(this);
    error->setObjectName("errorMessage");
    error->setWordWrap(true);
    error->setStyleSheet("color: " + kit::Theme::named("Error").name() + ";");
    layout->addWidget(error);

    auto* buttons = new QHBoxLayout();
    auto* shareButton = new QPushButton(texts_("refer.a.friend.share"), this);
    shareButton->setObjectName("shareButton");
    connect(shareButton, &QPushButton::clicked, this, [this, shareButton] {
        // The click is tracked before share decides whether there is a link, so a click that opens
        // no menu is counted too.
        deps_.model->trackShareClicked();
        share(shareButton);
    });
    auto* emailButton = new QPushButton(texts_("refer.a.friend.invite.email"), this);
    emailButton->setObjectName("inviteViaEmailButton");
    connect(emailButton, &QPushButton::clicked, this, [this] { inviteViaEmail(); });
    auto* copyButton = new QPushButton(texts_("refer.a.friend.copy.link"), this);
    copyButton->setObjectName("copyLinkButton");
    connect(copyButton, &QPushButton::clicked, this, [this] { copyLinkAction(); });
    buttons->addWidget(shareButton);
    buttons->addWidget(emailButton);
    buttons->addWidget(copyButton);
    buttons->addStretch();
    layout->addLayout(buttons);

    auto* learn = new QPushButton(texts_("refer.a.friend.learn.more"), this);
    learn->setObjectName("lblLearn");
    learn->setFlat(true);
    // The underline is set on a copy of the button's own font, which keeps its family and size.
    QFont underlined = learn->font();
    underlined.setUnderline(true);
    learn->setFont(underlined);
    connect(learn, &QPushButton::clicked, this, [this] { learnFromHere(); });
    layout->addWidget(learn, 0, Qt::AlignLeft);
    layout->addStretch();

    // Shared by both labels: a missing value goes to the binding as an invalid QVariant, a present
    // one as a string.
    auto optionalText = [](const std::optional<std::string>& value) {
        return value ? QVariant(QString::fromStdString(*value)) : QVariant();
    };
    kit::bind<std::optional<std::string>>(deps_.model->referralLink, link, "text", optionalText);
    kit::bind<std::optional<std::string>>(deps_.model->errorMessage, error, "text", optionalText);
    kit::GuiHop::observe(this, center, core::User::kLoggedInChanged,
                         [this](const platform::Notification& notification) {
                             const auto* signedIn = std::any_cast<bool>(&notification.object);
                             // Only a Boolean true counts as signed in; false, or an object of
                             // another type, signs the model out.
                             if (!signedIn || !*signedIn) deps_.model->signedOut();
                         });
}

void ReferFriendViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Fetching does not clear the current link, so a link shown earlier stays on the page until
    // the reply replaces it.
    deps_.model->fetchReferralLink();
}

void ReferFriendViewController::share(QWidget* sender) {
    const auto text = deps_.model->shareText();
    // The text serves as the gate: with no link, or an empty one, no menu opens.
    if (!text) return;
    // The desktop has no sharing picker: a menu with the two ways the link travels.
    auto* menu = new QMenu(this);
    menu->setObjectName("sharingMenu");
    // The menu is a child of the page and would otherwise live as long as the page does, one more
    // for each share. It cannot be a local object, because popup returns while the menu is still
    // open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(kit::Icons::shared().icon("ProfileUsernameCopy"),
                    texts_("refer.a.friend.sharing.copylink"), this, [this] {
                        // The link is read when the entry is chosen, so a sign-out while the menu
                        // is open leaves nothing to copy.
                        if (auto link = deps_.model->referralLink.get()) copy(*link);
                    });
    menu->addAction(texts_("refer.a.friend.invite.email"), this, [this] { inviteViaEmail(); });
    // The menu opens at the sender's lower left corner: for a button 30 pixels high, the point (0,
    // 30) in its own coordinates. Without a sender it opens at the mouse pointer.
    const QPoint at = sender ? sender->mapToGlobal(QPoint(0, sender->height())) : QCursor::pos();
    menu->popup(at);
}

void ReferFriendViewController::inviteViaEmail() {
    // This works without a link too, as the mail body then falls back to the site's root.
    if (deps_.workspace) deps_.workspace->openUrl(deps_.model->mailtoUrl());
}

void ReferFriendViewController::copy(const std::string& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(QString::fromStdString(text));
    }
}

void ReferFriendViewController::copyLinkAction() {
    // Unlike the menu's copy entry, this button copies something even without a link: the site's
    // root with a trailing slash.
    copy(deps_.model->copiedText());
    // The toast needs the timers; without them the text is still copied, just not announced.
    if (!deps_.timers) return;
    // The toast is placed on the top-level window, not on this page inside it.
    QWidget* host = window() != nullptr ? window() : this;
    kit::showToast(host, texts_("Link Copied"), *deps_.timers);
}

void ReferFriendViewController::learnFromHere() {
    if (deps_.workspace && !deps_.learnMoreUrl.empty())
        deps_.workspace->openUrl(deps_.learnMoreUrl);
}

}  // namespace qox::ui::account
