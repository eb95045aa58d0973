#include "app/app_graph.h"
#include "app/app_module.h"
#include "app/app_wiring.h"
#include "core/preserved_preferences.h"
#include "platform/log.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QSystemTrayIcon>

namespace qox::app {

namespace {

// The graph's shared instances live as long as the process: the SDK's worker threads may still
// be answering through the HTTP client when the event loop ends, so the process ends without
// tearing them down under those threads. Stores are written through at each change and the
// data store is saved as the application terminates.
AppWiring* running = nullptr;

}  // namespace

ModuleRun startApplication(ModuleStart start) {
    if (running) return {{}, "the application is already running"};
    // A preference reset turns the look dark again.
    core::PreservedPreferences::setDarkAppearanceHandler(
        [] { kit::Theme::shared().setAppearance(kit::Theme::Appearance::Dark); });
    auto graph = AppGraph::build(std::move(start.deployment), start.bundleConfiguration,
                                 start.application, [] {
                                     if (running) running->requestQuit(false);
                                 });
    if (!graph) return {{}, graph.error().localizedDescription};
    running = new AppWiring(
        graph.value(),
        {[] { return QSystemTrayIcon::isSystemTrayAvailable(); }, [] { QApplication::quit(); }},
        std::move(start.window));
    // The running instance is known by its bus name (the launcher and a relaunch look for it).
    running->setInstanceClaim([graph = graph.value()] {
        if (auto claimed = graph->workspace()->registerRunningInstance(
                graph->bundleConfiguration().applicationBundleIdentifier());
            !claimed) {
            platform::Log::warning("AppDelegate", claimed.error().localizedDescription);
        }
    });
    QObject::connect(start.application, &QCoreApplication::aboutToQuit, [] {
        if (auto* delegate = running->delegate()) delegate->applicationWillTerminate();
    });
    running->receiveSignInRedirects(start.arguments);
    running->start();
    return {[] { running->terminate(); }, {}};
}

}  // namespace qox::app
