#include "ui/dashboard/connection_detail_controller.h"

#include "ui/kit/bind.h"
#include "ui/kit/cached_label.h"
#include "ui/kit/segue_registry.h"
#include "ui/kit/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

namespace qox::dashboard {

namespace {

constexpr const char* kSegueKillDedicatedSession = "segueKillDedicatedSession";

QLabel* caption(const DashboardServices& services, const char* key, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(services.localized(key)), parent);
    label->setProperty("role", QStringLiteral("caption"));
    return label;
}

// Each new number is shaped once, however often its area repaints.
QLabel* value(const char* name, QWidget* parent) {
    auto* label = new kit::CachedLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);  // the open ports are the account API's text
    return label;
}

QPushButton* button(const DashboardServices& services, const char* key, const char* name,
                    QWidget* parent) {
    auto* button = new QPushButton(QString::fromStdString(services.localized(key)), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

}  // namespace

ConnectionDetailController::ConnectionDetailController(std::shared_ptr<ConnectionDetailModel> model,
                                                       const DashboardServices& services,
                                                       QWidget* parent)
    : kit::BaseViewController(nullptr, services.center(), parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("ConnectionDetailController"));
    auto* grid = new QGridLayout(this);
    // Narrow margins: at the window's minimum width two Polish buttons share a row whole, and at
    // its minimum height every row fits under the card's title.
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(12);
    // Tight rows: open at the window's minimum height, the panel still shows them all.
    grid->setVerticalSpacing(2);

    auto* dataIn = value("dataIn", this);
    auto* dataOut = value("dataOut", this);
    auto* ipType = value("ipType", this);
    auto* killSwitch = value("iksStatus", this);
    auto* ports = value("portForwardingStatus", this);
    // Fixed boxes: a new traffic number repaints its label without a new layout.
    for (QLabel* traffic : {dataIn, dataOut}) {
        traffic->setFixedSize(120, traffic->fontMetrics().height() + 4);
    }
    auto* retry = new QPushButton(
        QString::fromStdString(services.localized("dashboard.details.retry")), this);
    retry->setObjectName(QStringLiteral("retryButton"));
    // The model's IP type is a fixed word; the label shows it in the interface language.
    ipType->setText(QString::fromStdString(services.localized("dashboard.details.ip.type.shared")));

    grid->addWidget(caption(services, "dashboard.received", this), 0, 0);
    grid->addWidget(dataIn, 0, 1);
    grid->addWidget(caption(services, "dashboard.sent", this), 1, 0);
    grid->addWidget(dataOut, 1, 1);
    // The add-ons beside their rows: buy a dedicated IP; buy port forwarding, or manage it
    // when the account holds it; and the way to the connection's settings.
    auto* buyDedicatedIp =
        button(services, "dashboard.details.buy.dedicated.ip", "buyDedicatedIpButton", this);
    auto* portForwarding =
        button(services,
               model_->hasPortForwardingAddon() ? "dashboard.details.manage.port.forwarding"
                                                : "dashboard.details.buy.port.forwarding",
               "buyPortForwardingButton", this);
    auto* preferences =
        button(services, "dashboard.details.preferences", "showPreferencesButton", this);
    auto* endDedicatedSession = button(services, "dashboard.details.end.dedicated.session",
                                       "killDedicatedSessionButton", this);

    grid->addWidget(caption(services, "dashboard.details.kill.switch", this), 2, 0);
    grid->addWidget(killSwitch, 2, 1);
    grid->addWidget(caption(services, "dashboard.details.ip.type", this), 3, 0);
    grid->addWidget(ipType, 3, 1);
    grid->addWidget(caption(services, "dashboard.details.port.forwarding", this), 4, 0);
    auto* portRow = new QHBoxLayout();
    portRow->addWidget(ports, 1);
    portRow->addWidget(retry);
    grid->addLayout(portRow, 4, 1);
    // Under the rows, so the panel is no wider than before in either language.
    auto* addons = new QHBoxLayout();
    addons->addWidget(buyDedicatedIp);
    addons->addWidget(portForwarding);
    addons->addStretch();
    grid->addLayout(addons, 5, 0, 1, 2);
    auto* settingsRow = new QHBoxLayout();
    settingsRow->addWidget(preferences);
    settingsRow->addStretch();
    grid->addLayout(settingsRow, 6, 0, 1, 2);
    // A row of its own: beside the settings it would not fit the window's minimum width in
    // Polish.
    auto* sessionRow = new QHBoxLayout();
    sessionRow->addWidget(endDedicatedSession);
    sessionRow->addStretch();
    grid->addLayout(sessionRow, 7, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    kit::bind(model_->dataInText, dataIn, "text");
    kit::bind(model_->dataOutText, dataOut, "text");
    kit::bind(model_->portForwardingStatus, ports, "text");
    kit::bind(model_->iksStatus, killSwitch, "text");
    // Rules that do not hold while the setting asks for them: the alarm colour.
    QPointer<QLabel> killSwitchLabel(killSwitch);
    auto colourKillSwitch = [killSwitchLabel](bool warning) {
        QMetaObject::invokeMethod(
            killSwitchLabel.data(),
            [killSwitchLabel, warning] {
                if (!killSwitchLabel) return;
                killSwitchLabel->setStyleSheet(
                    warning ? QStringLiteral("color: %1;").arg(kit::Theme::named("Error").name())
                            : QString());
            },
            Qt::AutoConnection);
    };
    colourKillSwitch(model_->iksStatusWarning.get());
    auto warned = std::make_shared<platform::Observable<bool>::Subscription>(
        model_->iksStatusWarning.observe(colourKillSwitch));
    // The retry shows when a request failed for the network: neither loading nor updated.
    // Set directly: a binding skips "visible" while the panel itself is not shown yet.
    QPointer<QPushButton> retryButton(retry);
    auto updateRetry = [this, retryButton](bool) {
        QMetaObject::invokeMethod(
            retryButton.data(),
            [this, retryButton] {
                if (!retryButton) return;
                retryButton->setVisible(!model_->loadingPortForwardingStatus.get() &&
                                        !model_->portForwardingStatusUpdated.get());
            },
            Qt::AutoConnection);
    };
    updateRetry(false);
    auto loading = std::make_shared<platform::Observable<bool>::Subscription>(
        model_->loadingPortForwardingStatus.observe(updateRetry));
    auto updated = std::make_shared<platform::Observable<bool>::Subscription>(
        model_->portForwardingStatusUpdated.observe(updateRetry));
    connect(this, &QObject::destroyed, [loading, updated, warned] {
        loading->reset();
        updated->reset();
        warned->reset();
    });
    connect(retry, &QPushButton::clicked, this, [this] { model_->retryButton(); });
    connect(buyDedicatedIp, &QPushButton::clicked, this,
            [this] { model_->buyDedicatedIpButtonClicked(); });
    connect(portForwarding, &QPushButton::clicked, this,
            [this] { model_->buyPortForwardingButtonClicked(); });
    connect(preferences, &QPushButton::clicked, this, [this] { model_->showPreferencesScreen(); });
    // The sheet comes from the account scenes, on the main window.
    connect(endDedicatedSession, &QPushButton::clicked, this,
            [this] { kit::SegueRegistry::shared().perform(kSegueKillDedicatedSession, this); });
    endDedicatedSession->setVisible(model_->hasDedicatedIp());
    QPointer<QPushButton> endButton(endDedicatedSession);
    hop(kKillSwitchHoldChanged,
        [this](const platform::Notification& note) { model_->killSwitchHoldChanged(note.object); });
    hop(core::PreservedPreferences::kDedicatedIpUpdated, [this, endButton](const auto&) {
        if (endButton) endButton->setVisible(model_->hasDedicatedIp());
    });
    model_->fetchPortForwardingStatus();
}

void ConnectionDetailController::showTraffic(const std::any& sample) {
    model_->engineDataTransmitted(sample);
}

void ConnectionDetailController::setBackground(const QColor& colour) {
    background_ = colour;
    setAttribute(Qt::WA_OpaquePaintEvent, colour.isValid() && colour.alpha() == 255);
    update();
}

void ConnectionDetailController::paintEvent(QPaintEvent* event) {
    if (!background_.isValid()) return;
    QPainter painter(this);
    painter.fillRect(event->rect(), background_);
}

}  // namespace qox::dashboard
