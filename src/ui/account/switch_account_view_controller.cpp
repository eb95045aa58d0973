/*
 * Lists VPN accounts in a dialog and lets the user pick one to switch to. Each show has the model
 * reload and then rebuilds the rows from it. Picking a row tells the model first and rebuilds the
 * rows again, since colours and marks are fixed when a row is made. The switch button follows the
 * model's switchButtonDisable value through a binding. Either button tells the delegate, if one is
 * set, and then ends the dialog.
 */
#include "ui/account/switch_account_view_controller.h"

#include "ui/kit/bind.h"
#include "ui/kit/cached_label.h"
#include "ui/kit/icons.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::ui::account {

using qox::account::SwitchAccountModel;
using qox::account::VPNAccount;

namespace {

// An empty result means that the label keeps its default colour; rowView tests for it before
// setting a style. The disabled colour is written with its alpha, as plain name() would drop the
// 0.3 opacity.
QString colourName(SwitchAccountModel::StatusColour colour) {
    switch (colour) {
        case SwitchAccountModel::StatusColour::SystemRed:
            return kit::Theme::named("Error").name();
        case SwitchAccountModel::StatusColour::DisabledPurple:
            return QColor::fromRgbF(0.263f, 0.133f, 0.375f, 0.3f).name(QColor::HexArgb);
        case SwitchAccountModel::StatusColour::Unchanged:
            break;
    }
    return {};
}

std::string imageName(SwitchAccountModel::StatusImage image) {
    switch (image) {
        case SwitchAccountModel::StatusImage::ExpireDot:
            return "ExpireDot";
        case SwitchAccountModel::StatusImage::DisableDot:
            return "DisableDot";
        case SwitchAccountModel::StatusImage::Removed:
        case SwitchAccountModel::StatusImage::Unchanged:
            break;
    }
    return {};
}

}  // namespace

SwitchAccountViewController::SwitchAccountViewController(std::shared_ptr<SwitchAccountModel> model,
                                                         AccountTexts texts, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), texts_(std::move(texts)) {
    setObjectName(kScene);
    setWindowTitle(texts_("switch.account.title"));
    setMinimumSize(420, 320);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(texts_("switch.account.title"), this);
    QFont font = title->font();
    font.setPixelSize(18);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);

    tableView_ = new QListWidget(this);
    tableView_->setObjectName("tableView");
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setStyleSheet("QListWidget::item:selected { background: rgb(47, 128, 237); }");
    layout->addWidget(tableView_, 1);
    connect(tableView_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Qt reports -1 when no row is current, and that is no index to hand to the model.
        if (row < 0) return;
        model_->selectionDidChange(row);
        reload();
    });

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* cancelButton = new QPushButton(texts_("cancel"), this);
    cancelButton->setObjectName("cancelButton");
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    buttons->addWidget(cancelButton);
    switchButton_ = new QPushButton(texts_("switch.account.button"), this);
    switchButton_->setObjectName("switchButton");
    connect(switchButton_, &QPushButton::clicked, this, [this] { switchAccount(); });
    // Return confirms the picked account; while the switch is disabled it does nothing, rather
    // than fall to Cancel, the first button in the row.
    switchButton_->setDefault(true);
    buttons->addWidget(switchButton_);
    layout->addLayout(buttons);

    // The model's flag says disabled while the widget's property says enabled, hence the negation.
    kit::bind<bool>(model_->switchButtonDisable, switchButton_, "enabled",
                    [](const bool& disabled) { return QVariant(!disabled); });
}

void SwitchAccountViewController::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    model_->switchButtonDisable.set(true);
    model_->reload();
    reload();
}

QWidget* SwitchAccountViewController::rowView(const VPNAccount& account, bool inUse) {
    auto* row = new QWidget(tableView_);
    row->setObjectName("Account");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    auto* labels = new QVBoxLayout();
    // The provider's account name: bounded, and cut with "…" at the row's width.
    auto* name = new kit::CachedLabel(QString::fromStdString(kit::bounded(account.username)), row);
    name->setTextFormat(Qt::PlainText);
    name->setElideMode(Qt::ElideRight);
    name->setObjectName("userName");
    const auto status = SwitchAccountModel::statusText(account.status);
    auto* statusLabel = new QLabel(QString::fromStdString(status.text), row);
    statusLabel->setObjectName("userStatus");
    // White stands out on the blue selection background. Otherwise the purple is lightened: its
    // HSV value 0.375 times 3 is 1.125, over the limit of 1, so Qt caps it at 1 and takes the
    // surplus 0.125 off the saturation, from about 0.65 to 0.52.
    const QString nameColour =
        account.isSelected ? QString("white")
                           : QColor::fromRgbF(0.263f, 0.133f, 0.375f, 1.0f).lighter(300).name();
    name->setStyleSheet("color: " + nameColour + ";");
    const QString statusColour = account.isSelected ? QString("white") : colourName(status.colour);
    if (!statusColour.isEmpty()) statusLabel->setStyleSheet("color: " + statusColour + ";");
    labels->addWidget(name);
    labels->addWidget(statusLabel);
    layout->addLayout(labels, 1);

    auto* image = new QLabel(row);
    image->setObjectName("imageView");
    // The account in use shows its mark in place of the status dot, whatever its status; the
    // status text stays.
    const std::string mark = inUse ? std::string("BlackMark") : imageName(status.image);
    if (!mark.empty()) {
        image->setPixmap(kit::Icons::shared().pixmap(mark, QSize(16, 16), devicePixelRatioF()));
    }
    layout->addWidget(image);
    return row;
}

void SwitchAccountViewController::reload() {
    // Clearing the list and restoring the row would otherwise emit currentRowChanged, whose
    // handler calls reload() again.
    const QSignalBlocker blocker(tableView_);
    const int current = tableView_->currentRow();
    tableView_->clear();
    for (const auto& account : model_->listedAccounts()) {
        // Building the item with the list as parent appends it, which must come before
        // setItemWidget can place a view on it.
        auto* item = new QListWidgetItem(tableView_);
        auto* view = rowView(account, model_->isAccountInUse(account));
        item->setSizeHint(QSize(0, 52));
        tableView_->setItemWidget(item, view);
    }
    // The row is restored by position, not by account: with row 2 current and only two accounts
    // left, 2 < 2 fails and no row is restored.
    if (current >= 0 && current < tableView_->count()) tableView_->setCurrentRow(current);
}

void SwitchAccountViewController::cancel() {
    if (delegate_) delegate_->didCancelAccountSelection();
    reject();
}

// The delegate gets the account while the dialog is still open; without a delegate the dialog just
// closes as accepted.
void SwitchAccountViewController::switchAccount() {
    if (delegate_) delegate_->didSelectAccount(model_->selectedAccount());
    accept();
}

}  // namespace qox::ui::account
