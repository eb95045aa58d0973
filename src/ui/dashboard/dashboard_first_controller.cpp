/*
 * Shows the recommended location as a flag, a name and a connect button. The model holds the
 * location; construction, a show, a click and two notifications each update the model first and
 * then call redraw(), which copies the model into the widgets. Nothing here redraws by itself when
 * the model changes, so a new path has to make both calls.
 */
#include "ui/dashboard/dashboard_first_controller.h"

#include "engine/engine_records.h"
#include "ui/kit/icons.h"

#include <QHBoxLayout>
#include <QPointer>

#include <algorithm>
#include <cctype>

namespace qox::dashboard {

// The base class is initialised before model_, so it copies gate before the move empties it.
DashboardFirstController::DashboardFirstController(DashboardServices services,
                                                   std::shared_ptr<kit::ConnectGate> gate,
                                                   QWidget* parent)
    : kit::BaseViewController(gate, services.center(), parent),
      model_(services, std::move(gate)),
      countryImgView_(new QLabel(this)),
      lblName_(new QLabel(this)) {
    setObjectName(QStringLiteral("DashboardFirstController"));
    countryImgView_->setObjectName(QStringLiteral("countryImgView"));
    countryImgView_->setFixedSize(28, 28);
    lblName_->setObjectName(QStringLiteral("lblName"));
    button_ = new QPushButton(QString::fromStdString(services.localized("vpn.connect")), this);
    button_->setObjectName(QStringLiteral("recommendedButton"));
    auto* row = new QHBoxLayout(this);
    row->addWidget(countryImgView_);
    row->addWidget(lblName_, 1);
    row->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, [this] {
        model_.recommendedClicked();
        redraw();
    });
    // A refreshed or cleared recommendation shows at once, not at the next appearance.
    QPointer<DashboardFirstController> self(this);
    for (const char* name :
         {kPreferencesRefreshed, engine::notification::kEngineRecommendedServerUpdated}) {
        hop(name, [self](const platform::Notification&) {
            if (!self) return;
            self->model_.reload();
            self->redraw();
        });
    }
    // Filled while still hidden, as the bottom area reads the size hint before the panel is shown.
    model_.reload();
    redraw();
}

void DashboardFirstController::showEvent(QShowEvent* event) {
    kit::BaseViewController::showEvent(event);
    model_.viewWillAppear();
    redraw();
}

void DashboardFirstController::redraw() {
    const auto& server = model_.recommended();
    lblName_->setText(server ? QString::fromStdString(server->name) : QString());
    // No location yet: a button beside no name would connect to nothing.
    button_->setVisible(server.has_value());
    if (!server) {
        countryImgView_->clear();
        return;
    }
    // A lowercase copy names the flag, "US" becoming "us"; the unsigned char parameter keeps
    // tolower defined for bytes above 127.
    std::string code = server->code;
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    countryImgView_->setPixmap(
        kit::Icons::shared().flag(code).pixmap(countryImgView_->size(), devicePixelRatioF()));
}

}  // namespace qox::dashboard
