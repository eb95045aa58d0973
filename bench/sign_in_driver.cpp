/*
 * Runs the app's real wiring in this process and plays the user on its window, for two tasks:
 * switching on the connect button and signing in. Both start the app, run the event loop until the
 * wanted widget shows, click it, wait for the effect and, unless a grab was asked for, print one
 * line. The exit code tells how far it got: 2 when the app could not be built, 3 when the screen
 * never showed, 4 when the expected result did not follow, 5 when the grab could not be saved.
 */
#include "sign_in_driver.h"

#include "app/app_wiring.h"
#include "app/deployment_check.h"
#include "core/bundle_configuration.h"
#include "platform/main_queue.h"
#include "platform/qt/qt_main_queue.h"
#include "ui/account/login_view_controller.h"
#include "ui/dashboard/connection_components_controller.h"
#include "ui/launch/initial_view_controller.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace qox::bench {

namespace {

// Tests the descendants with dynamic_cast, which needs no Qt meta-object for T. Returns the first
// match or null; root itself is not tested.
template <typename T>
T* findScreen(QWidget& root) {
    for (auto* child : root.findChildren<QWidget*>()) {
        if (auto* screen = dynamic_cast<T*>(child)) return screen;
    }
    return nullptr;
}

// The condition is checked before the deadline, so one that already holds returns at once. Between
// checks, pending events run for up to 20 ms; without that the app could not progress. A condition
// that is always false makes this a plain wait with the app running.
bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The real wiring, started as main() starts it.
app::AppWiring* startApp(QApplication& application) {
    platform::MainQueue::setBackend(std::make_shared<platform::QtMainQueue>(&application));
    auto bundle = core::BundleConfiguration::loadMain();
    const auto deployment = app::loadDeploymentOrReport();
    if (!bundle || !deployment) std::_Exit(2);
    auto graph =
        app::AppGraph::build(std::make_shared<const platform::DeploymentConfig>(*deployment),
                             bundle.value(), &application, [] {});
    if (!graph) std::_Exit(2);
    // As in main(): the running app outlives everything, the SDK's threads may still answer.
    auto* running = new app::AppWiring(graph.value(), {[] { return false; }, [] {}});
    running->receiveSignInRedirects({QOX_APP_BINARY});
    running->start();
    return running;
}

}  // namespace

int runConnectOnLaunchDriver(int argc, char** argv) {
    QApplication application(argc, argv);
    auto* running = startApp(application);
    QAbstractButton* toggle = nullptr;
    if (!pumpUntil(
            [&] {
                auto* screen =
                    findScreen<dashboard::ConnectionComponentsController>(running->window());
                toggle = screen ? screen->findChild<QAbstractButton*>(QStringLiteral("btnConnect"))
                                : nullptr;
                return toggle && toggle->isVisible();
            },
            std::chrono::seconds(60))) {
        std::_Exit(3);
    }
    // A click flips the switch, so one that is already on is left alone.
    if (!toggle->isChecked()) toggle->click();
    pumpUntil([] { return false; }, std::chrono::seconds(2));
    if (!toggle->isChecked()) std::_Exit(4);
    std::puts(kConnectOnLaunchLine);
    // _Exit need not flush streams and runs no destructors, so without this a line buffered for a
    // pipe could be lost.
    std::fflush(nullptr);
    std::_Exit(0);
}

int runSignInDriver(int argc, char** argv) {
    QApplication application(argc, argv);
    auto* running = startApp(application);
    ui::account::LoginViewController* login = nullptr;
    if (!pumpUntil(
            [&] {
                login = findScreen<ui::account::LoginViewController>(running->window());
                // A click on a disabled button does nothing, so being visible is not enough.
                return login && login->isVisible() && login->signInButton()->isEnabled();
            },
            std::chrono::seconds(60))) {
        std::_Exit(3);
    }
    login->signInButton()->click();
    // Without a browser the page shows in the app's own web view: grab it once it has drawn.
    if (const char* grab = std::getenv("QOX_SIGN_IN_DRIVER_GRAB")) {
        pumpUntil([] { return false; }, std::chrono::seconds(15));
        const bool saved = running->window().grab().save(QString::fromLocal8Bit(grab));
        std::fflush(nullptr);
        std::_Exit(saved ? 0 : 5);
    }
    if (!pumpUntil(
            [&] {
                // Looked up afresh at each check, so a screen created only after the click is
                // found too.
                auto* initial = findScreen<launch::InitialViewController>(running->window());
                return initial && initial->selectedTab() == 1;
            },
            std::chrono::seconds(90))) {
        std::_Exit(4);
    }
    // Let the sign-in's follow-up requests land in the stores.
    pumpUntil([] { return false; }, std::chrono::seconds(3));
    std::puts(kSignedInLine);
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace qox::bench
