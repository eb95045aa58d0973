/*
 * Keeps a stack of pages in step with the launch model's status reports. A report is queued to the
 * event loop, then handleStatus() turns it into a tab change, an alert or new text for the update
 * page. Page i of the stack and built_[i] go together: a null slot means a blank page sits at that
 * index. tab() fills a slot, select() shows it, and release() puts a blank back but refuses the
 * current tab.
 */
#include "ui/launch/initial_view_controller.h"

#include "ui/launch/manual_update_check.h"

#include "platform/log.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/late_scene.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/stack_swap.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace qox::launch {

namespace {

using Kind = InitialModel::Status::Kind;

// Shown in a tab until the screen that belongs there is registered.
class StandInPage : public QWidget {
  public:
    StandInPage(const char* identifier, QWidget* parent) : QWidget(parent) {
        setObjectName(QString::fromLatin1(identifier));
        auto* layout = new QVBoxLayout(this);
        label_ = new QLabel(QString::fromLatin1(identifier), this);
        label_->setObjectName(QStringLiteral("standInTitle"));
        label_->setAlignment(Qt::AlignCenter);
        label_->setWordWrap(true);
        layout->addWidget(label_);
    }

  protected:
    // The update stand-in shows what it was given.
    bool event(QEvent* event) override {
        // setProperty() on a dynamic property sends this event, so the label is rebuilt from the
        // properties as they are written. Until there is a version, the label keeps the
        // identifier.
        if (event->type() == QEvent::DynamicPropertyChange) {
            // The announced version and note come from the provider: bounded, so a huge one
            // cannot widen the window.
            const std::string version = property("availableVersion").toString().toStdString();
            if (!version.empty()) {
                label_->setText(objectName() + QStringLiteral("\n") +
                                QString::fromStdString(kit::bounded(version, kit::kVersionLength)) +
                                QStringLiteral("\n") +
                                QString::fromStdString(kit::bounded(
                                    property("releaseNote").toString().toStdString())));
            }
        }
        return QWidget::event(event);
    }

  private:
    QLabel* label_;
};

}  // namespace

InitialViewController::InitialViewController(InitialModel::Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), tabs_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("InitialViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    // Blank pages make indexes 0 to 2 valid before a screen is built; tab() later replaces them in
    // place.
    for (std::size_t i = 0; i < built_.size(); ++i) tabs_->addWidget(new QWidget(tabs_));
    // Signed in, the dashboard is there from the start, as its parts expect every report.
    if (services_.user && services_.user->loggedIn()) tab(1);
    select(0);
    // From here on tab() calls builtAfterSignIn() on late scenes it builds while the user is
    // signed in. A dashboard built above does not get that call, as it exists before the model
    // starts.
    constructing_ = false;

    model_ = InitialModel::create(services_);
    auto& center =
        services_.center ? *services_.center : platform::NotificationCenter::defaultCenter();
    kit::GuiHop::observe(this, center, kRemindMeLaterClicked,
                         [this](const platform::Notification&) { remindLaterClicked(); });
    kit::GuiHop::observe(this, center, kShowVPNAccounts,
                         [this](const platform::Notification&) { presentSwitchAccount(); });
    model_->setDelegate(this);
}

InitialViewController::~InitialViewController() {
    // The delegate is a raw pointer and the model is shared, so the model may outlive this widget.
    model_->setDelegate(nullptr);
}

std::shared_ptr<kit::Alert> InitialViewController::alert() const {
    return kit::Alert::make(services_.alerts);
}

std::string InitialViewController::localized(const std::string& key) const {
    return services_.alerts.localizer ? services_.alerts.localizer->string(key) : key;
}

void InitialViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget is shown, so the check repeats. True means the
    // model has just signed the user out.
    if (model_->checkDataStoreVersion()) {
        alert()->showDataStoreUpgraded();
    }
}

void InitialViewController::initialModelStatusChanged(const InitialModel::Status& status) {
    QPointer<InitialViewController> self(this);
    // Queued even on the same thread, so the model's call returns before a tab is changed or
    // dropped. The lambda holds a copy of the status, since the reference may be gone by then.
    QMetaObject::invokeMethod(
        this,
        [self, status] {
            if (self) self->handleStatus(status);
        },
        Qt::QueuedConnection);
}

void InitialViewController::handleStatus(const InitialModel::Status& status) {
    // While the update tab is current a report does not change tabs; remindLaterClicked() does
    // that.
    if (tabs_->currentIndex() == 2) {
        alert()->dismissSheet(ManualUpdateCheck::kCheckingSheet);
        // The window on screen offers what the newest answer offers: the package it fetches
        // is always the latest, so an older version must not stay on show.
        if (status.kind == Kind::UpdateAvailable || status.kind == Kind::ForceUpdateAvailable)
            fillUpdate(status);
        return;
    }
    switch (status.kind) {
        case Kind::UpdateAvailable:
        case Kind::ForceUpdateAvailable:
            showUpdate(status);
            return;
        case Kind::LoggedIn:
            // Being signed in is not enough: the sign-in tab is selected until the model's
            // showDashboard() is true.
            select(model_->showDashboard() ? 1 : 0);
            return;
        case Kind::LoggedOut:
            // Must come before release(1), which does nothing while tab 1 is still current.
            select(0);
            // Every per-account screen (troubleshooting, profile, refer-a-friend, ticket forms,
            // notifications) lives in the signed-in tab: the next account gets a fresh one.
            release(1);
            return;
        case Kind::AppUptoDate:
            // showUpdate() reads this flag. Once cleared, a later update report no longer opens
            // the update tab on the strength of this finished manual check.
            services_.preference->setManuallyCheckForUpdate(false);
            alert()->dismissSheet(ManualUpdateCheck::kCheckingSheet);
            alert()->show(localized("update.upto-date.alert.title"),
                          localized("update.upto-date.alert.message"));
            return;
        case Kind::ForceUpdateAvailableAndConnected:
            alert()->dismissSheet(ManualUpdateCheck::kCheckingSheet);
            alert()->show(localized("update.available.alert.title"),
                          localized("update.available.alert.message"));
            return;
    }
}

void InitialViewController::fillUpdate(const InitialModel::Status& status) {
    QWidget* update = updateController();
    update->setProperty(kForceUpdateProperty, false);
    update->setProperty(kAvailableVersionProperty, QString::fromStdString(status.version));
    update->setProperty(kReleaseNoteProperty, QString::fromStdString(status.releaseNote));
    update->setProperty(kDownloadUrlProperty, QString::fromStdString(status.downloadUrl));
}

void InitialViewController::showUpdate(const InitialModel::Status& status) {
    alert()->dismissSheet(ManualUpdateCheck::kCheckingSheet);
    fillUpdate(status);
    // The page is filled either way but brought up only when one of the two flags is on. With both
    // off, the current tab stays.
    if (services_.preference->automaticallyCheckForUpdate() ||
        services_.preference->manuallyCheckForUpdate()) {
        select(2);
    }
}

QWidget* InitialViewController::tab(int index) {
    // A reference, so the assignments below fill the slot itself. at() throws for an index outside
    // 0 to 2 before kTabScenes is read.
    auto& built = built_.at(static_cast<std::size_t>(index));
    if (built != nullptr) return built;
    const char* scene = kTabScenes[index];
    built = kit::SceneRegistry::shared().contains(kStoryboard, scene)
                ? kit::SceneRegistry::shared().instantiate(kStoryboard, scene, tabs_)
                : nullptr;
    if (built == nullptr) built = new StandInPage(scene, tabs_);
    auto* late = dynamic_cast<kit::LateScene*>(built);
    if (late && !constructing_ && services_.user && services_.user->loggedIn()) {
        late->builtAfterSignIn();
    }
    delete kit::swapStackWidget(*tabs_, index, built);
    return built;
}

void InitialViewController::select(int index) {
    tab(index);
    // Adding the first page already made index 0 current, so the index alone would make the first
    // select(0) look done. The "shown" property records that a selection has happened.
    if (index == tabs_->currentIndex() && tabs_->property("shown").toBool()) return;
    tabs_->setProperty("shown", true);
    tabs_->setCurrentIndex(index);
    platform::Log::line("InitialViewController", std::string("Showing ") + kTabScenes[index] + ".");
    // Signed in, the sign-in screen is not kept: signing out builds a fresh one.
    if (index == 1) release(0);
}

void InitialViewController::release(int index) {
    auto& built = built_.at(static_cast<std::size_t>(index));
    if (built == nullptr || tabs_->currentIndex() == index) return;
    kit::swapStackWidget(*tabs_, index, new QWidget(tabs_));
    // Later: the request to leave may come from inside that screen.
    built->hide();
    built->deleteLater();
    // Cleared now, although the deletion is deferred, so that a tab() call in between builds a new
    // screen instead of returning the one about to go.
    built = nullptr;
    if (services_.settleMemory) services_.settleMemory();
}

void InitialViewController::remindLaterClicked() {
    select(services_.user->loggedIn() ? 1 : 0);
}

void InitialViewController::presentSwitchAccount() {
    if (LaunchEngine::isBusy(services_.engine->vpnStatus())) {
        alert()->show(localized("vpn.connected"), localized("vpn.already-connected"));
        return;
    }
    QWidget* sheet =
        kit::SceneRegistry::shared().instantiate("SwitchAccount", "SwitchAccountVC", window());
    if (sheet == nullptr) return;
    // The sheet has a parent, so it needs this flag to be a window of its own. Changing the flag
    // hides the widget, which is why show() comes last.
    sheet->setWindowFlag(Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
}

}  // namespace qox::launch
