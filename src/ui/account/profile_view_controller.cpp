/*
 * Builds the profile page as a grid of captioned values, an add-on section and a row of buttons,
 * then ties the widgets to the observables of ProfileScreenModel. Values flow from the model to
 * the widgets, while clicks, show events and two notifications call back into the model. The
 * widgets must exist before the bindings, which take pointers to them. Translation and date
 * formatting happen in the binding converters and in fillAddons(), so the model's values do not
 * depend on the interface language.
 */
#include "ui/account/profile_view_controller.h"

#include "account/user_authentication.h"
#include "core/user.h"
#include "platform/qt/qt_timer_scheduler.h"
#include "ui/account/account_page.h"
#include "ui/account/profile_texts.h"
#include "ui/account/shown_binding.h"
#include "ui/kit/bind.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace qox::ui::account {

namespace {

// Converter for the bindings below, which set widget properties by name and take their values as
// QVariant.
QVariant text(const std::string& value) {
    return QString::fromStdString(value);
}

}  // namespace

ProfileViewController::ProfileViewController(std::shared_ptr<ProfileScreenModel> model,
                                             AccountTexts texts,
                                             platform::NotificationCenter& center, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), texts_(std::move(texts)), center_(center) {
    setObjectName(kScene);
    if (!model_->hasTimers()) model_->setTimers(std::make_shared<platform::QtTimerScheduler>(this));
    auto* layout = makePageColumn(this);
    addPageTitle(layout, texts_("profile.title"), this);

    auto* loading = new QProgressBar(this);
    loading->setObjectName("loadingProfile");
    // An empty range turns the bar into a busy indicator without a percentage, as the request
    // reports no progress.
    loading->setRange(0, 0);
    loading->setTextVisible(false);
    loading->setFixedHeight(3);
    layout->addWidget(loading);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(14);
    auto* email = addRow(grid, 0, texts_("profile.email"), "email");
    auto* username = addRow(grid, 1, texts_("profile.username"), "username");
    // addRow() has already put the label into cell (1, 1). It is taken out of the grid, which does
    // not delete it, so that it can share that cell with the copy button and the note through
    // usernameRow.
    grid->removeWidget(username);
    auto* usernameRow = new QHBoxLayout();
    usernameRow->setSpacing(8);
    usernameRow->addWidget(username);
    copyUsername_ = new QToolButton(this);
    copyUsername_->setObjectName("copyUsernameButton");
    copyUsername_->setIcon(kit::Icons::shared().icon("ProfileUsernameCopy"));
    copyUsername_->setToolTip(texts_("profile.username.copy"));
    copyUsername_->setAccessibleName(texts_("profile.username.copy"));
    copyUsername_->setAutoRaise(true);
    copyUsername_->setCursor(Qt::PointingHandCursor);
    connect(copyUsername_, &QToolButton::clicked, this, [this] { copyUsername(); });
    usernameRow->addWidget(copyUsername_);
    usernameCopied_ = new QLabel(texts_("profile.username.copied"), this);
    usernameCopied_->setObjectName("usernameCopiedLabel");
    usernameCopied_->setStyleSheet("color: " + kit::Theme::named("Accent").name() + ";");
    usernameRow->addWidget(usernameCopied_);
    usernameRow->addStretch();
    grid->addLayout(usernameRow, 1, 1);
    auto* type = addRow(grid, 2, texts_("profile.subscription.type"), "subscriptionType");
    auto* status = addRow(grid, 3, texts_("profile.subscription.status"), "subscriptionStatus");
    auto* cycle = addRow(grid, 4, texts_("profile.billing.cycle"), "billingCycle");
    expiry_ = addRow(grid, 5, texts_("profile.expires.on"), "expiry");
    // addRow() returns only the value label, so the caption is fetched from its cell. The row
    // number must match the one passed on the line above; the caption is needed later because its
    // text and color follow the expired flag.
    lblExpire_ = qobject_cast<QLabel*>(grid->itemAtPosition(5, 0)->widget());
    lblExpire_->setObjectName("lblExpire");
    layout->addLayout(grid);
    layout->addSpacing(12);
    // Also sets addonsTable_, which the bindings and fillAddons() below use, so it has to run
    // before them.
    addonsSection_ = buildAddonsSection();
    layout->addWidget(addonsSection_);
    layout->addStretch();

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    memberArea_ = new QPushButton(texts_("profile.member.area"), this);
    memberArea_->setObjectName("memberAreaButton");
    memberArea_->setMinimumHeight(36);
    connect(memberArea_, &QPushButton::clicked, this, [this] { model_->openMemberArea(); });
    buttons->addWidget(memberArea_);
    switchUser_ = new QPushButton(texts_("profile.switch.user"), this);
    switchUser_->setObjectName("switchUserButton");
    switchUser_->setMinimumHeight(36);
    // The page opens nothing itself; it only posts the notification for an observer to act on.
    connect(switchUser_, &QPushButton::clicked, this, [this] { center_.post(kShowVPNAccounts); });
    buttons->addWidget(switchUser_);
    buttons->addStretch();
    logout_ = new QPushButton(texts_("profile.logout"), this);
    logout_->setObjectName("logoutButton");
    logout_->setMinimumHeight(36);
    connect(logout_, &QPushButton::clicked, this, [this] { model_->logout(); });
    buttons->addWidget(logout_);
    layout->addLayout(buttons);

    kit::bind<std::string>(model_->email, email, "text", text);
    // A user name without a value becomes an empty QVariant, since there is no string to convert.
    kit::bind<std::optional<std::string>>(
        model_->username, username, "text",
        [](const std::optional<std::string>& value) { return value ? text(*value) : QVariant(); });
    // The reply's words and date in the interface language.
    const auto word = [this](const std::string& shown) {
        // The model hands over capitalized words and the lookup lowers them again: "Monthly" is
        // looked up as "profile.value.monthly" and stays "Monthly" if the texts lack that key.
        return QVariant(profileValueText(shown, texts_));
    };
    kit::bind<std::string>(model_->subscriptionType, type, "text", word);
    kit::bind<std::string>(model_->subscriptionStatus, status, "text", word);
    kit::bind<std::string>(model_->billingCycle, cycle, "text", word);
    kit::bind<std::string>(model_->expiry, expiry_, "text", [](const std::string& date) {
        return QVariant(formatExpiryDate(date));
    });
    ShownBinding::bind(model_->loadingProfile, loading);
    ShownBinding::bind(model_->showUsernameCopiedLabel, usernameCopied_);
    ShownBinding::bind(model_->shouldShowSwitchUserButton, switchUser_);
    ShownBinding::bind(model_->showAddonsSection, addonsSection_);
    // One flag drives both widgets in opposite senses, so the "none" label takes the place of the
    // hidden table.
    ShownBinding::bind(model_->hideAddonsTableView, addonsTable_, true);
    ShownBinding::bind(model_->hideAddonsTableView,
                       addonsSection_->findChild<QLabel*>("noAddonsLabel"));
    // Without an opener the button would do nothing: it stays away.
    if (model_->canOpenMemberArea()) {
        // The opener is tested once, while the page is built, so it has to be among the model's
        // dependencies by then.
        ShownBinding::bind(model_->hideMemberAreaButton, memberArea_, true);
    } else {
        memberArea_->hide();
    }
    // Sets the button for the present value; the observer then follows later changes. It ignores
    // the value it is given and asks the model, so that a missing name and the placeholder both
    // hide the button by the same rule that copyUsername() checks.
    copyUsername_->setVisible(model_->showCopyUsername());
    usernameSubscription_ = model_->username.observe([this](const std::optional<std::string>&) {
        copyUsername_->setVisible(model_->showCopyUsername());
    });
    // Fills the table with what the model already holds, then again on changes. The subscription
    // is stored in a member so that it lasts beyond the constructor.
    fillAddons(model_->activeAddonsContent.get());
    addonsSubscription_ = model_->activeAddonsContent.observe(
        [this](const std::vector<api::ActiveAddon>& addons) { fillAddons(addons); });
    // The expired flag has three bindings: the wording of the caption, the color of the caption
    // and the color of the date. All of them switch back when a later reply is not expired.
    kit::bind<bool>(model_->expired, lblExpire_, "text", [this](const bool& expired) {
        return QVariant(texts_(expired ? "profile.expires" : "profile.expires.on"));
    });
    kit::bind<bool>(model_->expired, lblExpire_, "styleSheet", [](const bool& expired) {
        return QVariant("color: " + kit::Theme::named(expired ? "Error" : "TabText").name() + ";");
    });
    kit::bind<bool>(model_->expired, expiry_, "styleSheet", [](const bool& expired) {
        return QVariant("color: " + kit::Theme::named(expired ? "Error" : "HeadingText").name() +
                        ";");
    });

    // A sign-in change empties the texts without a request, whereas an account change asks for the
    // profile again. Neither handler tests whether the page is visible, so both also act while
    // another tab is shown.
    kit::GuiHop::observe(this, center, core::User::kLoggedInChanged,
                         [this](const platform::Notification&) { model_->clearFields(); });
    kit::GuiHop::observe(this, center, qox::account::UserAuthentication::kVPNAccountDidChange,
                         [this](const platform::Notification&) { model_->accountChanged(); });
}

// Adds a caption in column 0 and a selectable value label in column 1 and returns the value label,
// still without text until a binding fills it. The widgets belong to the page, not to the grid.
QLabel* ProfileViewController::addRow(QGridLayout* grid, int row, const QString& caption,
                                      const char* name) {
    auto* captionLabel = new QLabel(caption, this);
    captionLabel->setStyleSheet("color: " + kit::Theme::named("TabText").name() + ";");
    auto* value = new QLabel(this);
    value->setObjectName(name);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(captionLabel, row, 0);
    grid->addWidget(value, row, 1);
    return value;
}

// Returns the section and leaves the table in addonsTable_. The "none" label is not kept in a
// member: the constructor finds it by its object name, so that name must stay the same in both
// places.
QWidget* ProfileViewController::buildAddonsSection() {
    auto* section = new QWidget(this);
    section->setObjectName("addonsSection");
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(texts_("profile.addons"), section);
    QFont font = heading->font();
    font.setPixelSize(16);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);

    addonsTable_ = new QTableWidget(0, 3, section);
    addonsTable_->setObjectName("addonsTableView");
    addonsTable_->setHorizontalHeaderLabels({texts_("profile.addons.name"),
                                             texts_("profile.addons.expiry"),
                                             texts_("profile.addons.status")});
    // The name column takes the width the other two leave over.
    addonsTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Titles over their columns' text, which starts at the left.
    addonsTable_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    addonsTable_->verticalHeader()->hide();
    // The table only displays: no editing, no selection and no keyboard focus.
    addonsTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    addonsTable_->setSelectionMode(QAbstractItemView::NoSelection);
    addonsTable_->setFocusPolicy(Qt::NoFocus);
    // Longer lists scroll inside the table instead of pushing the buttons down.
    addonsTable_->setMaximumHeight(140);
    layout->addWidget(addonsTable_);

    auto* none = new QLabel(texts_("profile.addons.none"), section);
    none->setObjectName("noAddonsLabel");
    none->setStyleSheet("color: " + kit::Theme::named("TabText").name() + ";");
    layout->addWidget(none);
    return section;
}

void ProfileViewController::fillAddons(const std::vector<api::ActiveAddon>& addons) {
    // Has to come before the cells are set, because setItem() needs an existing row. A shorter
    // list removes the surplus rows together with their items.
    addonsTable_->setRowCount(static_cast<int>(addons.size()));
    for (int row = 0; row < static_cast<int>(addons.size()); ++row) {
        const auto& addon = addons[static_cast<std::size_t>(row)];
        // The order must match the header labels: name, expiry, status. An add-on without a status
        // gets the placeholder, while one without an expiry date gets a blank cell, since
        // formatExpiryDate() returns an empty text unchanged.
        const QString cells[] = {
            QString::fromStdString(addon.title), formatExpiryDate(addon.expiry),
            profileValueText(ProfileScreenModel::capitalizedOrPlaceholder(addon.status), texts_)};
        for (int column = 0; column < 3; ++column) {
            // The table takes ownership of the new item and deletes the one it replaces.
            addonsTable_->setItem(row, column,
                                  new QTableWidgetItem(cells[static_cast<std::size_t>(column)]));
        }
    }
}

void ProfileViewController::copyUsername() {
    // The method is public and can be called while the button is hidden. The test also guarantees
    // that the user name has a value, which the dereference below relies on.
    if (!model_->showCopyUsername()) return;
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(QString::fromStdString(*model_->username.get()));
    }
    model_->usernameCopied();
}

void ProfileViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs at each show event, not just the first, so coming back to the tab resets the fields and
    // loads them again.
    model_->appear();
}

}  // namespace qox::ui::account
