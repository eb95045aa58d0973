#include "ui/account/profile_view_controller.h"

#include "account/user_authentication.h"
#include "core/user.h"
#include "ui/account/shown_binding.h"
#include "ui/kit/bind.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/theme.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::ui::account {

namespace {

QVariant text(const std::string& value) {
    return QString::fromStdString(value);
}

}  // namespace

ProfileViewController::ProfileViewController(std::shared_ptr<ProfileScreenModel> model,
                                             AccountTexts texts,
                                             platform::NotificationCenter& center, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), texts_(std::move(texts)) {
    setObjectName(kScene);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    auto* title = new QLabel(texts_("profile.title"), this);
    QFont font = title->font();
    font.setPixelSize(22);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);

    auto* loading = new QProgressBar(this);
    loading->setObjectName("loadingProfile");
    loading->setRange(0, 0);
    loading->setTextVisible(false);
    loading->setFixedHeight(3);
    layout->addWidget(loading);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(14);
    auto* email = addRow(grid, 0, texts_("profile.email"), "email");
    auto* username = addRow(grid, 1, texts_("profile.username"), "username");
    auto* type = addRow(grid, 2, texts_("profile.subscription.type"), "subscriptionType");
    auto* status = addRow(grid, 3, texts_("profile.subscription.status"), "subscriptionStatus");
    auto* cycle = addRow(grid, 4, texts_("profile.billing.cycle"), "billingCycle");
    expiry_ = addRow(grid, 5, texts_("profile.expires.on"), "expiry");
    lblExpire_ = qobject_cast<QLabel*>(grid->itemAtPosition(5, 0)->widget());
    lblExpire_->setObjectName("lblExpire");
    layout->addLayout(grid);
    layout->addStretch();

    logout_ = new QPushButton(texts_("profile.logout"), this);
    logout_->setObjectName("logoutButton");
    logout_->setMinimumHeight(36);
    connect(logout_, &QPushButton::clicked, this, [this] { model_->logout(); });
    layout->addWidget(logout_, 0, Qt::AlignLeft);

    kit::bind<std::string>(model_->email, email, "text", text);
    kit::bind<std::optional<std::string>>(
        model_->username, username, "text",
        [](const std::optional<std::string>& value) { return value ? text(*value) : QVariant(); });
    kit::bind<std::string>(model_->subscriptionType, type, "text", text);
    kit::bind<std::string>(model_->subscriptionStatus, status, "text", text);
    kit::bind<std::string>(model_->billingCycle, cycle, "text", text);
    kit::bind<std::string>(model_->expiry, expiry_, "text", text);
    ShownBinding::bind(model_->loadingProfile, loading);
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

    kit::GuiHop::observe(this, center, core::User::kLoggedInChanged,
                         [this](const platform::Notification&) { model_->clearFields(); });
    kit::GuiHop::observe(this, center, qox::account::UserAuthentication::kVPNAccountDidChange,
                         [this](const platform::Notification&) { model_->accountChanged(); });
}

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

void ProfileViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->appear();
}

}  // namespace qox::ui::account
