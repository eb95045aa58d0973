/*
 * Loads the deployment configuration in two stages, reading and then validating, and turns a
 * failure of either into one report and an empty result.
 */
#include "app/deployment_check.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>

namespace qox::app {
namespace {

void report(const std::string& text) {
    // Written before the dialog opens, since the dialog blocks until it is dismissed.
    std::fprintf(stderr, "[AppDelegate] Cannot start: %s\n", text.c_str());
    // Headless runs (tests, CI) have nobody to read a dialog; it would only block.
    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
        QMessageBox::critical(
            nullptr, QStringLiteral("QoxVPN"),
            QStringLiteral("QoxVPN cannot start.\n\n%1").arg(QString::fromStdString(text)));
    }
}

}  // namespace

std::optional<platform::DeploymentConfig> loadDeploymentOrReport() {
    auto config = platform::DeploymentConfig::loadDefault();
    if (!config) {
        report(config.error().localizedDescription);
        return std::nullopt;
    }
    if (auto valid = config.value().validate(); !valid) {
        // A validation error also names the default path, so the reader knows which configuration
        // to correct.
        report(valid.error().localizedDescription + " (" +
               platform::DeploymentConfig::defaultPath() + ")");
        return std::nullopt;
    }
    return std::move(config).value();
}

}  // namespace qox::app
