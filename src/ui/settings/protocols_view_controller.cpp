/*
 * Builds the protocol page out of Qt widgets and keeps them equal to the stored preferences. A
 * click here stores nothing by itself: it goes to the model, which answers with the value to show,
 * through a callback for the radios and the fallback switch and through selectedProtocolChanged()
 * for the drop-down. The show methods then only write to widgets. build() has to run first in the
 * constructor, because the observers and refresh() use the widgets it makes.
 */
#include "ui/settings/protocols_view_controller.h"

#include "core/app_preferences.h"
#include "platform/log.h"
#include "ui/kit/alert_spec.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/protocols_alert_view_controller.h"
#include "ui/settings/vpn_settings_parts.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qox::settings {

namespace {

using core::PreservedPreferences;

// The title is the key between the enum and the drop-down: items are added, found again and turned
// back into a protocol by this text, so no two offered protocols may share a title.
QString titleOf(VPNProtocol protocol) {
    return QString::fromStdString(PreservedPreferences::title(protocol));
}

// Tags of the drop-down's items, in the order offered.
int tagOf(VPNProtocol protocol) {
    // The tag is stored as item data and read back here only for the log; the choice itself goes
    // by title. IPSec, for example, is logged as 2, while TCP leaves the switch and gives 0.
    switch (protocol) {
        case VPNProtocol::IKEv2:
            return 1;
        case VPNProtocol::IPSec:
            return 2;
        case VPNProtocol::UDP:
            return 3;
        case VPNProtocol::WireGuard:
            return 4;
        case VPNProtocol::TCP:
            break;
    }
    return 0;
}

}  // namespace

// texts_ is declared before localizer_, so it is initialised before the move empties the
// parameter. Swapping the two members would hand texts_ a null pointer. When no localizer is
// given, localizer_ falls back to the shared one.
ProtocolsViewController::ProtocolsViewController(std::shared_ptr<ProtocolsModel> model,
                                                 std::shared_ptr<const core::Localizer> localizer,
                                                 platform::NotificationCenter& center,
                                                 QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      texts_(localizer),
      localizer_(localizer ? std::move(localizer) : core::Localizer::shared()),
      center_(center) {
    setObjectName(QStringLiteral("protocolsPage"));
    build();
    model_->setDelegate(this);
    kit::GuiHop::observe(this, center_, PreservedPreferences::kPreferencesRefreshed,
                         [this](const platform::Notification&) {
                             // A reset turns the automatic choice on.
                             model_->preferences().setAutomaticProtocol(true);
                             updateModeButtons();
                         });
    kit::GuiHop::observe(this, center_, core::AppPreferences::kExtensionStatusChanged,
                         [this](const platform::Notification&) { updateSystemExtensionView(); });
    refresh();
}

// The model is shared and can outlive the page, yet it holds only a plain pointer to it. Clearing
// that pointer keeps a late answer from calling a destroyed page.
ProtocolsViewController::~ProtocolsViewController() {
    model_->setDelegate(nullptr);
}

// window() is the page itself when it has no parent, so it is never null and visibility decides.
// The result is the page, not its window; null means there is nowhere to put a sheet, and the
// question then ends as NotAsked.
const void* ProtocolsViewController::sheetWindow() const {
    return window()->isVisible() ? this : nullptr;
}

void ProtocolsViewController::hideBackButton() {
    back_->hide();
}

void ProtocolsViewController::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    back_ = new QPushButton(QStringLiteral("‹ ") + texts_("protocols.back"), this);
    back_->setObjectName(QStringLiteral("btnBack"));
    back_->setFlat(true);
    connect(back_, &QPushButton::clicked, this, [this] { center_.post(kDismissNotification); });
    header->addWidget(back_);
    header->addStretch();
    layout->addLayout(header);
    layout->addWidget(parts::title(this, texts_("protocols.title"), 18));

    // Automatic or manual.
    auto* modeBox = parts::box(this, QStringLiteral("viewAutomatic"));
    auto* modeLayout = new QVBoxLayout(modeBox);
    automatic_ = new QRadioButton(texts_("protocols.automatic.title"), modeBox);
    automatic_->setObjectName(QStringLiteral("btnAutomatic2"));
    // Qt groups auto-exclusive buttons by parent, and the two radios sit in different boxes, so it
    // could not pair them. showMode() keeps exactly one of them checked instead.
    automatic_->setAutoExclusive(false);
    modeLayout->addWidget(automatic_);
    modeLayout->addWidget(parts::note(modeBox, texts_("protocols.automatic.message")));
    layout->addWidget(modeBox);

    manualBox_ = parts::box(this, QStringLiteral("viewManual"));
    auto* manualLayout = new QVBoxLayout(manualBox_);
    manual_ = new QRadioButton(texts_("protocols.manual.title"), manualBox_);
    manual_->setObjectName(QStringLiteral("btnManual2"));
    manual_->setAutoExclusive(false);
    manualLayout->addWidget(manual_);
    auto* pick = new QHBoxLayout;
    manualTitle_ = parts::title(manualBox_, texts_("protocols.manual.protocol"), 13, false);
    pick->addWidget(manualTitle_);
    pick->addStretch();
    selected_ = new QLabel(manualBox_);
    selected_->setObjectName(QStringLiteral("lblSelectedProtocol"));
    selected_->hide();  // the drop-down shows the choice; the label keeps it for TCP
    dropDown_ = new QComboBox(manualBox_);
    dropDown_->setObjectName(QStringLiteral("protocolsDropDown"));
    dropDown_->setMinimumWidth(160);
    pick->addWidget(selected_);
    pick->addWidget(dropDown_);
    manualLayout->addLayout(pick);
    manualLayout->addStretch();
    layout->addWidget(manualBox_);

    fallbackBox_ = parts::box(this, QStringLiteral("viewFallback"));
    auto* fallbackLayout = new QHBoxLayout(fallbackBox_);
    auto* fallbackTexts = new QVBoxLayout;
    fallbackTexts->addWidget(parts::title(fallbackBox_, texts_("protocols.fallback.title"), 13));
    fallbackTexts->addWidget(parts::note(fallbackBox_, texts_("protocols.fallback.message")));
    fallbackLayout->addLayout(fallbackTexts, 1);
    fallbackStatus_ = new QLabel(fallbackBox_);
    fallbackStatus_->setObjectName(QStringLiteral("lblStatusFallback"));
    fallback_ = new kit::ToggleSwitch(fallbackBox_);
    fallback_->setObjectName(QStringLiteral("btnConnectToFallback"));
    fallback_->setCheckable(true);
    fallbackLayout->addWidget(fallbackStatus_);
    fallbackLayout->addWidget(fallback_);
    layout->addWidget(fallbackBox_);

    extensionBox_ = parts::box(this, QStringLiteral("viewSystemExtension"));
    auto* extensionLayout = new QHBoxLayout(extensionBox_);
    extensionMessage_ = parts::title(extensionBox_, {}, 13, false);
    extensionMessage_->setObjectName(QStringLiteral("systemExtensionMessage"));
    extensionButton_ = new QPushButton(extensionBox_);
    extensionButton_->setObjectName(QStringLiteral("systemExtensionButton"));
    extensionLayout->addWidget(extensionMessage_, 1);
    extensionLayout->addWidget(extensionButton_);
    layout->addWidget(extensionBox_);
    layout->addStretch();

    // Qt has already toggled the radio when clicked arrives, so a click on the checked one would
    // leave both off. The stored mode is put back at once, and the callback shows the outcome
    // later. setChecked() does not emit clicked, so showMode() cannot start this handler again.
    connect(automatic_, &QRadioButton::clicked, this, [this] {
        const bool wasAutomatic = model_->preferences().automaticProtocol();
        showMode(wasAutomatic);  // a radio never changes by itself: the answer does
        model_->chooseAutomatic([this](bool automatic) { showMode(automatic); });
    });
    connect(manual_, &QRadioButton::clicked, this, [this] {
        showMode(model_->preferences().automaticProtocol());
        model_->chooseManual([this](bool automatic) { showMode(automatic); });
    });
    // The argument is the state after the click. The switch keeps it until the model calls back;
    // if the value is then the old one, showFallback() turns the switch back.
    connect(fallback_, &QAbstractButton::clicked, this, [this](bool on) {
        model_->changeFallback(on, [this](bool value) { showFallback(value); });
    });
    // activated is emitted for a user's pick, not for setCurrentIndex(), so showing a stored
    // protocol never looks like a new choice. The drop-down already displays the picked item here,
    // and selectedProtocolChanged() corrects it if the stored protocol stays.
    connect(dropDown_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index < 0) return;
        platform::Log::line("ProtocolsViewController",
                            "Selected item: " + dropDown_->itemText(index).toStdString() +
                                ", Tag: " + std::to_string(dropDown_->itemData(index).toInt()));
        // A title that names no known protocol counts as IPSec.
        const auto protocol =
            PreservedPreferences::protocolFromTitle(dropDown_->itemText(index).toStdString())
                .value_or(VPNProtocol::IPSec);
        model_->selectProtocol(protocol);
    });
    connect(extensionButton_, &QPushButton::clicked, this, [this] { extensionButtonClicked(); });
}

void ProtocolsViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void ProtocolsViewController::refresh() {
    showFallback(model_->preferences().connectToFallback());
    updateSystemExtensionView();
    updateModeButtons();
    setUpProtocolDropDown();
}

void ProtocolsViewController::updateModeButtons() {
    showMode(model_->preferences().automaticProtocol());
}

// Sets both radios from one value, so they are always opposites, and folds the boxes that matter
// only to the manual choice. It reads no store: callers pass the mode to show.
void ProtocolsViewController::showMode(bool automatic) {
    automatic_->setChecked(automatic);
    manual_->setChecked(!automatic);
    manual_->setEnabled(true);
    // The manual choices read faded while the automatic choice rules.
    QPalette palette = manualTitle_->palette();
    QColor text = palette.color(QPalette::WindowText);
    // The alpha is set outright rather than multiplied, so repeated calls with the same mode do
    // not fade the text further.
    text.setAlphaF(automatic ? 0.3 : 1.0);
    palette.setColor(QPalette::WindowText, text);
    manualTitle_->setPalette(palette);
    dropDown_->setVisible(!automatic);
    parts::setBoxHeight(manualBox_, ProtocolsModel::manualBoxHeight(automatic));
    parts::setBoxHeight(fallbackBox_, ProtocolsModel::fallbackBoxHeight(automatic));
}

void ProtocolsViewController::showFallback(bool on) {
    fallback_->setChecked(on);
    fallbackStatus_->setText(parts::onOff(texts_, on));
}

void ProtocolsViewController::setUpProtocolDropDown() {
    // Signals stay blocked until the method returns, because clearing and refilling moves the
    // current index through values nobody chose. The last call then selects the stored protocol.
    const QSignalBlocker quiet(dropDown_);
    dropDown_->clear();
    for (auto protocol : ProtocolsModel::offeredProtocols()) {
        dropDown_->addItem(titleOf(protocol), tagOf(protocol));
    }
    selectedProtocolChanged(model_->preferences().selectedProtocol());
}

void ProtocolsViewController::selectedProtocolChanged(VPNProtocol protocol) {
    platform::Log::line("ProtocolsViewController",
                        "selectedProtocolChanged " + PreservedPreferences::title(protocol));
    // TCP has no item: nothing is selected and the label names it.
    const int index = dropDown_->findText(titleOf(protocol));
    dropDown_->setCurrentIndex(index);
    dropDown_->setPlaceholderText(titleOf(protocol));
    selected_->setText(titleOf(protocol));
}

void ProtocolsViewController::updateSystemExtensionView() {
    const ExtensionBox box = model_->extensionBox();
    // Kept so that a click runs the action belonging to the button text on display, without asking
    // for the status again.
    extensionAction_ = box.action;
    if (box.installed) {
        extensionMessage_->clear();
        extensionButton_->setText({});
        parts::setBoxHeight(extensionBox_, 0);
        return;
    }
    extensionMessage_->setText(QString::fromStdString(
        kit::fillPlaceholders(localizer_->string(box.messageKey), box.messageArguments)));
    extensionButton_->setText(texts_(box.buttonKey));
    // Lifts any height limits left from the folded state, otherwise the box could not grow back.
    // QWIDGETSIZE_MAX is Qt's value for no maximum.
    extensionBox_->setMaximumHeight(QWIDGETSIZE_MAX);
    extensionBox_->setMinimumHeight(0);
    // Measured after both texts are set, so the hint fits the current message.
    extensionBox_->setProperty("targetHeight", extensionBox_->sizeHint().height());
    extensionBox_->show();
}

void ProtocolsViewController::extensionButtonClicked() {
    // Approval needs a sheet on top of this page, so it is handled here; the other actions need no
    // widget and go to the model.
    if (extensionAction_ == ExtensionAction::Approve) {
        showProtocolAlert(ProtocolsModel::installationStepsConfig(*localizer_), this);
        return;
    }
    model_->runExtensionAction(extensionAction_);
}

}  // namespace qox::settings
