/*
 * Builds the VPN settings page and keeps its rows in step with the stored preferences. Clicks go
 * to the settings model or, for the kill switch, to its own model, and the show methods then
 * update the widgets. refresh() runs the other way, from store to widgets, at construction, on
 * every show and after the preferences are refreshed. The show methods write nothing to the store,
 * and the handlers listen to user actions only, so a refresh cannot set off another change.
 */
#include "ui/settings/vpn_settings_view_controller.h"

#include "ui/kit/gui_hop.h"
#include "ui/kit/icons.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/location_picker.h"
#include "ui/settings/protocols_view_controller.h"
#include "ui/settings/vpn_settings_parts.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qox::settings {

namespace {

using core::PreservedPreferences;

// A row's head: title and explanation on the left, status text and switch on the right.
kit::ToggleSwitch* switchHead(QWidget* row, QVBoxLayout* rowLayout, const QString& name,
                              const QString& title, const QString& message, QLabel** status) {
    // The status label goes back through the pointer argument and the switch as the result, since
    // the page keeps both to update them later.
    auto* head = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->addWidget(parts::title(row, title, 13));
    texts->addWidget(parts::note(row, message));
    // The stretch gives the texts the spare width, which holds the status and switch at the right
    // edge.
    head->addLayout(texts, 1);
    *status = new QLabel(row);
    head->addWidget(*status);
    auto* toggle = new kit::ToggleSwitch(row);
    toggle->setObjectName(name);
    // A checkable button flips before it emits clicked, so the tracker and kill-switch handlers
    // receive the new state as their argument.
    toggle->setCheckable(true);
    toggle->setAccessibleName(title);
    head->addWidget(toggle);
    rowLayout->addLayout(head);
    return toggle;
}

}  // namespace

// texts_ and model_ read the member services_, not the parameter, which has been moved from by
// then. Members are initialised in the order of their declaration, so services_ has to be declared
// before both.
VPNSettingsViewController::VPNSettingsViewController(VpnPageServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      texts_(services_.localizer),
      model_(services_.preferences) {
    setObjectName(QStringLiteral("vpnSettingsPage"));
    // The kill-switch model is given the same store object as model_, so both work on the one set
    // of preferences.
    killSwitch_ = KillSwitchModel::create(
        {services_.preferences, services_.vpn, services_.eventTracker, services_.alerts});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(12);

    // Auto-connect at launch, with its rule and, for a specific location, the location.
    autoConnectBox_ = parts::box(this, QStringLiteral("viewAutoConnect"));
    auto* autoLayout = new QVBoxLayout(autoConnectBox_);
    autoConnect_ = switchHead(autoConnectBox_, autoLayout, QStringLiteral("btnAutoConnect"),
                              texts_("vpnsettings.autoconnect.title"),
                              texts_("vpnsettings.autoconnect.message"), &autoConnectStatus_);
    autoConnectStatus_->setObjectName(QStringLiteral("lblAutoConnectStatus"));
    rules_ = new QComboBox(autoConnectBox_);
    rules_->setObjectName(QStringLiteral("autoConnectDropDown"));
    // Items are added in the order of the rule list, so a combo box index can go straight to
    // chooseAutoConnectRule and come from ruleIndex.
    for (auto via : VpnSettingsModel::autoConnectRules()) {
        rules_->addItem(texts_(PreservedPreferences::titleKey(via)));
    }
    autoLayout->addWidget(rules_);
    auto* locationRow = new QHBoxLayout;
    flag_ = new QLabel(autoConnectBox_);
    flag_->setObjectName(QStringLiteral("autoConnectLocationFlag"));
    // The flag pictures are requested at flag_->size(), so the size has to be fixed before the
    // refresh() that ends the constructor.
    flag_->setFixedSize(24, 18);
    changeLocation_ = new QPushButton(autoConnectBox_);
    changeLocation_->setObjectName(QStringLiteral("btnChangeLocation"));
    locationRow->addWidget(flag_);
    locationRow->addWidget(changeLocation_, 1);
    autoLayout->addLayout(locationRow);
    // Takes up any spare height, so the rows stay at the top of the box while it slides.
    autoLayout->addStretch();
    layout->addWidget(autoConnectBox_);

    auto* trackerRow = parts::box(this, QStringLiteral("viewTrackerBlocker"));
    auto* trackerLayout = new QVBoxLayout(trackerRow);
    trackerBlocker_ =
        switchHead(trackerRow, trackerLayout, QStringLiteral("btnTrackerBlocker"),
                   texts_("vpnsettings.tracker.blocker.title"),
                   texts_("vpnsettings.tracker.blocker.message"), &trackerBlockerStatus_);
    trackerBlockerStatus_->setObjectName(QStringLiteral("lblTrackerBlockerStatus"));
    layout->addWidget(trackerRow);

    auto* killRow = parts::box(this, QStringLiteral("viewKillSwitch"));
    auto* killLayout = new QVBoxLayout(killRow);
    killSwitchButton_ = switchHead(killRow, killLayout, QStringLiteral("btnkillSwitch"),
                                   texts_("vpnsettings.iks.title"),
                                   texts_("vpnsettings.iks.message"), &killSwitchStatus_);
    killSwitchStatus_->setObjectName(QStringLiteral("lblKillSwitchStatus"));
    layout->addWidget(killRow);

    auto* protocolRow = parts::box(this, QStringLiteral("viewConnectionProtocol"));
    auto* protocolLayout = new QHBoxLayout(protocolRow);
    auto* protocolTexts = new QVBoxLayout;
    protocolTexts->addWidget(parts::title(protocolRow, texts_("vpnsettings.protocol.title"), 13));
    protocolTexts->addWidget(parts::note(protocolRow, texts_("vpnsettings.protocol.message")));
    protocolLayout->addLayout(protocolTexts, 1);
    protocolName_ = new QLabel(protocolRow);
    protocolName_->setObjectName(QStringLiteral("lblConnectionProtocol"));
    protocolLayout->addWidget(protocolName_);
    auto* open = new QPushButton(QStringLiteral("›"), protocolRow);
    open->setObjectName(QStringLiteral("btnConnectionProtocol"));
    open->setAccessibleName(texts_("vpnsettings.protocol.title"));
    open->setFixedWidth(36);
    protocolLayout->addWidget(open);
    layout->addWidget(protocolRow);

    if (!services_.runtime.supportUrl.empty()) {
        auto* runtime = new QPushButton(texts_("vpnsettings.runtime.button"), this);
        runtime->setObjectName(QStringLiteral("runtimePackageButton"));
        runtime->setFlat(true);
        connect(runtime, &QPushButton::clicked, this, [this] {
            // Without a workspace the click does nothing.
            if (services_.alerts.workspace) {
                services_.alerts.workspace->openUrl(services_.runtime.supportUrl);
            }
        });
        layout->addWidget(runtime, 0, Qt::AlignLeft);
    }
    layout->addStretch();

    connect(autoConnect_, &QAbstractButton::clicked, this, [this] {
        // The new state is the opposite of the stored one, not the click's argument. The widgets
        // can change before the store because the location row looks at the switch. The height is
        // read from the store, so it has to come last: going from off to on with the Location rule
        // gives 131, while reading it before the write would still give 55.
        showAutoConnect(!model_.autoConnectEnabled());
        model_.setAutoConnectEnabled(!model_.autoConnectEnabled());
        parts::setBoxHeight(autoConnectBox_, model_.autoConnectBoxHeight());
    });
    // activated is emitted for the user's choice only. With currentIndexChanged, the
    // setCurrentIndex in refresh() would run ruleChosen and write to the store.
    connect(rules_, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { ruleChosen(index); });
    connect(changeLocation_, &QPushButton::clicked, this, [this] { changeLocation(); });
    connect(trackerBlocker_, &QAbstractButton::clicked, this, [this](bool on) {
        model_.setTrackerBlocker(on);
        // Reads the value back, so the row shows what the store holds and not just what was
        // clicked.
        showTrackerBlocker(model_.trackerBlocker());
    });
    connect(killSwitchButton_, &QAbstractButton::clicked, this, [this](bool on) {
        // The answer may arrive after the page is gone; the guarded pointer is null then and the
        // answer is dropped. Otherwise shown.on decides the final state, which can undo the flip
        // the click has already made.
        QPointer<VPNSettingsViewController> page(this);
        killSwitch_->switchTo(on, this, [page](KillSwitchShown shown) {
            if (page) page->showKillSwitch(shown.on);
        });
    });
    connect(open, &QPushButton::clicked, this, [this] {
        // The page only announces the request; it neither creates nor holds the protocols page.
        services_.alerts.notificationCenter().post(ProtocolsViewController::kOpenNotification);
    });
    // The protocols panel slides over this page, which stays shown: its choice is read when
    // the panel leaves.
    kit::GuiHop::observe(this, services_.alerts.notificationCenter(),
                         ProtocolsViewController::kDismissNotification,
                         [this](const platform::Notification&) { showProtocol(); });
    kit::GuiHop::observe(this, services_.alerts.notificationCenter(),
                         PreservedPreferences::kPreferencesRefreshed,
                         [this](const platform::Notification&) {
                             // The keys are written back before the rows are read, so refresh()
                             // shows the store as it stands after the rewrite.
                             model_.rewriteAdvancedKeys();
                             refresh();
                         });
    // Comes last because it touches the widgets of all the rows and the kill-switch model, which
    // must exist by now.
    refresh();
}

// Reads the store again on each show, which picks up changes made while the page was hidden.
void VPNSettingsViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

// showAutoConnect goes first because it sets the switch that showAutoConnectLocation checks.
// Setting a switch from code emits toggled but not clicked, so none of the click handlers run.
void VPNSettingsViewController::refresh() {
    showAutoConnect(model_.autoConnectEnabled());
    rules_->setCurrentIndex(VpnSettingsModel::ruleIndex(model_.preferences().autoConnectVia()));
    showAutoConnectLocation();
    parts::setBoxHeight(autoConnectBox_, model_.autoConnectBoxHeight());
    showTrackerBlocker(model_.trackerBlocker());
    showKillSwitch(killSwitch_->enabled());
    showProtocol();
}

void VPNSettingsViewController::showProtocol() {
    const auto& preferences = model_.preferences();
    // Automatic mode wins over the selected protocol, whose title is shown only when that mode is
    // off.
    protocolName_->setText(
        preferences.automaticProtocol()
            ? texts_("vpnsettings.protocol.automatic")
            : QString::fromStdString(PreservedPreferences::title(preferences.selectedProtocol())));
}

// The switch must be set before the location row is updated, as that row's visibility depends on
// it. The box height is left to the caller, which may not have stored the new state yet.
void VPNSettingsViewController::showAutoConnect(bool on) {
    autoConnect_->setChecked(on);
    autoConnectStatus_->setText(parts::onOff(texts_, on));
    // The closed box is only as tall as its head: the rule and place would squash it.
    rules_->setVisible(on);
    showAutoConnectLocation();
}

void VPNSettingsViewController::showTrackerBlocker(bool on) {
    trackerBlocker_->setChecked(on);
    trackerBlockerStatus_->setText(parts::onOff(texts_, on));
}

void VPNSettingsViewController::showKillSwitch(bool on) {
    killSwitchButton_->setChecked(on);
    killSwitchStatus_->setText(parts::onOff(texts_, on));
}

// The row shows only while the switch is on and the stored rule is Location. Its flag and text are
// filled in even when it is hidden, so they are already right when it appears. With no stored
// location it gets the general flag and the prompt to choose one.
void VPNSettingsViewController::showAutoConnectLocation() {
    const auto location = model_.autoConnectLocation();
    const bool specific =
        autoConnect_->isChecked() &&
        model_.preferences().autoConnectVia() == VpnSettingsModel::AutoConnectVia::Location;
    flag_->setVisible(specific);
    changeLocation_->setVisible(specific);
    if (!location) {
        flag_->setPixmap(kit::Icons::shared().pixmap("ic_flag", flag_->size()));
        changeLocation_->setText(texts_("vpnsettings.autoconnect.choose"));
        return;
    }
    // A lower-case copy for the flag lookup: "US" becomes "us", and the stored server keeps its
    // own spelling.
    std::string code = location->code;
    std::transform(code.begin(), code.end(), code.begin(), ::tolower);
    flag_->setPixmap(kit::Icons::shared().flagPixmap(code, flag_->size(), devicePixelRatioF()));
    changeLocation_->setText(QString::fromStdString(location->name));
}

void VPNSettingsViewController::ruleChosen(int index) {
    // Goes first because it may also store the default location. Picking index 2 with none stored
    // saves the United States, so the button then reads "United States" and the box grows to 131.
    model_.chooseAutoConnectRule(index);
    showAutoConnectLocation();
    parts::setBoxHeight(autoConnectBox_, model_.autoConnectBoxHeight());
}

// Stores the server before the row is redrawn, since the row reads it back from the model. The
// rule and the box height stay as they are: the location row is already showing when its button is
// clicked.
void VPNSettingsViewController::selectionDidChangedWithServer(const catalogue::Server& server) {
    model_.setAutoConnectLocation(server);
    showAutoConnectLocation();
}

// The picker hands the chosen server to the callback; until then neither the store nor the row is
// changed here.
void VPNSettingsViewController::changeLocation() {
    openLocationPicker(
        this, [this](const catalogue::Server& server) { selectionDidChangedWithServer(server); });
}

}  // namespace qox::settings
