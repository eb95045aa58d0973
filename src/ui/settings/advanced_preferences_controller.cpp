/*
 * Builds the expert page once, in the constructor, then keeps its three switches in step with the
 * stored preferences. Pinging and personalised servers are written straight to the store on a
 * click; the kill switch goes through KillSwitchModel, whose callback decides what the switch and
 * the helper's status line show. refreshBindings() runs the other way, from the store to the
 * switches, at construction, at each show and when the preferences report a refresh. Clearing goes
 * no further here than an alert.
 */
#include "ui/settings/advanced_preferences_controller.h"

#include "ui/kit/gui_hop.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/vpn_settings_parts.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace qox::settings {

namespace {

// One switch row: title, explanation, switch.
kit::ToggleSwitch* switchRow(QWidget* parent, QVBoxLayout* layout, const QString& name,
                             const QString& title, const QString& message) {
    // The toggle gets the bare name and its box the name with "Row" added, so "enablePingSwitch"
    // sits in "enablePingSwitchRow". The text column has the stretch, which pushes the switch to
    // the row's far edge.
    auto* row = parts::box(parent, name + QStringLiteral("Row"));
    auto* rowLayout = new QHBoxLayout(row);
    auto* texts = new QVBoxLayout;
    texts->addWidget(parts::title(row, title, 13));
    texts->addWidget(parts::note(row, message));
    rowLayout->addLayout(texts, 1);
    auto* toggle = new kit::ToggleSwitch(row);
    toggle->setObjectName(name);
    toggle->setCheckable(true);
    toggle->setAccessibleName(title);
    rowLayout->addWidget(toggle);
    layout->addWidget(row);
    return toggle;
}

}  // namespace

// Accepting the event without calling the base class leaves the scroll position alone and also
// stops Qt from offering the event to the parent widget.
void CustomScrollView::wheelEvent(QWheelEvent* event) {
    event->accept();
}

// texts_ is built from services_.localizer, so services_ must stay declared before texts_ in the
// class. The parameter has been moved from by then; the body reads services_ only.
AdvancedPreferencesController::AdvancedPreferencesController(VpnPageServices services,
                                                             QWidget* parent)
    : QWidget(parent), services_(std::move(services)), texts_(services_.localizer) {
    setObjectName(QStringLiteral("advancedPage"));
    killSwitch_ = KillSwitchModel::create(
        {services_.preferences, services_.vpn, services_.eventTracker, services_.alerts});

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new CustomScrollView(this);
    scroll->setObjectName(QStringLiteral("scrollView"));
    // The content takes the view's width, which the page relies on because the horizontal scroll
    // bar is off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(parts::title(content, texts_("advanced.title"), 18));

    ping_ = switchRow(content, layout, QStringLiteral("enablePingSwitch"),
                      texts_("advanced.ping.title"), texts_("advanced.ping.message"));
    personalise_ =
        switchRow(content, layout, QStringLiteral("personaliseServerSwitch"),
                  texts_("advanced.personalise.title"), texts_("advanced.personalise.message"));
    iks_ = switchRow(content, layout, QStringLiteral("btnHelperTool"),
                     texts_("vpnsettings.iks.title"), texts_("vpnsettings.iks.message"));
    helperStatus_ = new QLabel(content);
    helperStatus_->setObjectName(QStringLiteral("labelHelpertoolStatus"));
    QFont small = helperStatus_->font();
    small.setPixelSize(11);  // the line is 14 high
    helperStatus_->setFont(small);
    // The status line starts shut by its height instead of being hidden; showHelperToolStatus()
    // opens it and its timer shuts it again.
    helperStatus_->setFixedHeight(0);
    layout->addWidget(helperStatus_);

    // Without a support address there is nothing for the button to open, so the row is left out.
    // The installed state is read once here, and the row's title keeps it for the life of the
    // page.
    if (!services_.runtime.supportUrl.empty()) {
        auto* row = parts::box(content, QStringLiteral("runtimeRow"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->addWidget(
            parts::title(row,
                         texts_(services_.runtime.installed() ? "vpnsettings.runtime.installed"
                                                              : "vpnsettings.runtime.missing"),
                         13, false),
            1);
        auto* open = new QPushButton(texts_("vpnsettings.runtime.button"), row);
        open->setObjectName(QStringLiteral("runtimePackageButton"));
        connect(open, &QPushButton::clicked, this, [this] {
            if (services_.alerts.workspace) {
                services_.alerts.workspace->openUrl(services_.runtime.supportUrl);
            }
        });
        rowLayout->addWidget(open);
        layout->addWidget(row);
    }

    auto* clear = new QPushButton(texts_("advanced.clear.button"), content);
    clear->setObjectName(QStringLiteral("clearPreferencesButton"));
    layout->addWidget(clear, 0, Qt::AlignLeft);
    layout->addStretch();
    // Set once the layout is in place, as QScrollArea expects; a layout added afterwards would
    // leave the content unseen.
    scroll->setWidget(content);

    // The handlers listen to clicked, which setChecked() does not emit, so refreshBindings()
    // cannot write back or post. The new value is stored before the notification goes out, so an
    // observer that reads the preference finds it.
    connect(ping_, &QAbstractButton::clicked, this, [this](bool on) {
        services_.preferences->setEnablePing(on);
        services_.alerts.notificationCenter().post(kEnablePingChanged, std::any(on));
    });
    connect(personalise_, &QAbstractButton::clicked, this,
            [this](bool on) { services_.preferences->setEnablePersonaliseServer(on); });
    connect(iks_, &QAbstractButton::clicked, this, [this](bool on) { killSwitchClicked(on); });
    connect(clear, &QPushButton::clicked, this, [this] { clearPreferences(); });
    kit::GuiHop::observe(this, services_.alerts.notificationCenter(),
                         core::PreservedPreferences::kPreferencesRefreshed,
                         [this](const platform::Notification&) { refreshBindings(); });
    refreshBindings();
}

// The preferences can change elsewhere while the page is hidden, so they are read again at each
// show.
void AdvancedPreferencesController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshBindings();
}

void AdvancedPreferencesController::refreshBindings() {
    ping_->setChecked(services_.preferences->enablePing());
    personalise_->setChecked(services_.preferences->enablePersonaliseServer());
    iks_->setChecked(services_.preferences->enableIKS());
}

// The click has already flipped the switch, so the callback sets it to what the model reports: a
// request for on answered with shown.on false puts it back to off. The guarded pointer lets the
// answer arrive after the page is gone. The status line opens only when the answer says whether
// the helper is installed.
void AdvancedPreferencesController::killSwitchClicked(bool on) {
    QPointer<AdvancedPreferencesController> page(this);
    killSwitch_->switchTo(on, this, [page](KillSwitchShown shown) {
        if (!page) return;
        page->iks_->setChecked(shown.on);
        if (shown.helperInstalled) page->showHelperToolStatus(*shown.helperInstalled);
    });
}

void AdvancedPreferencesController::showHelperToolStatus(bool installed) {
    QPalette palette = helperStatus_->palette();
    palette.setColor(QPalette::WindowText, installed ? QColor::fromRgbF(0.4, 0.82, 0.6)
                                                     : QColor::fromRgbF(0.98, 0.41, 0.38));
    helperStatus_->setPalette(palette);
    helperStatus_->setText(texts_(installed ? "helpertool.installed" : "helpertool.not.installed"));
    helperStatus_->setFixedHeight(kHelperStatusHeight);
    // Without a scheduler the line simply stays open. With one it shuts after 2000 ms, and the
    // guarded label covers a timer that fires after the page is destroyed.
    if (!services_.timers) return;
    QPointer<QLabel> label(helperStatus_);
    helperStatusTimer_ = services_.timers->scheduleOnce(kHelperStatusTime, [label] {
        if (label) label->setFixedHeight(0);
    });
}

// While the VPN is busy the user gets only the notice that clearing is not possible now; otherwise
// the alert that offers the clearing is shown over this page.
void AdvancedPreferencesController::clearPreferences() {
    auto alert = kit::Alert::make(services_.alerts);
    if (services_.vpn->isBusy()) {
        alert->showClearPreferencesWhileConnected();
        return;
    }
    alert->showClearPreferences(this);
}

}  // namespace qox::settings
