/*
 * Builds the about page as one centred column and sends its three buttons to the injected
 * services. The update check and the read-more link are plain calls into those services. The way
 * back posts a request for the dashboard tab and, when the page sits in the preferences window,
 * also brings the first window forward and closes this one.
 */
#include "ui/settings/about_view_controller.h"

#include "ui/kit/app_identity.h"
#include "ui/kit/app_main_tab.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/window_registry.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::settings {

AboutViewController::AboutViewController(Services services, SettingsTexts texts, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("aboutPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(12);
    // This stretch and the one after the last button share the spare height, which keeps the
    // column in the vertical middle.
    column->addStretch(1);

    const auto [logo, name] = kit::makeAppIdentity(this);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addWidget(name, 0, Qt::AlignHCenter);
    // The translated text holds the placeholder %@ for the version: "Version %@" with 2.1 becomes
    // "Version 2.1". A text without the placeholder is shown unchanged.
    QString versionText = texts("settings.about.version");
    // Cut to a version's length: a label cannot elide inside one word, and a huge one would
    // widen the window.
    versionText.replace(QStringLiteral("%@"), QString::fromStdString(kit::bounded(
                                                  services_.shortVersion, kit::kVersionLength)));
    auto* version = new QLabel(versionText, this);
    version->setObjectName(QStringLiteral("versionLabel"));
    column->addWidget(version, 0, Qt::AlignHCenter);
    auto* detail = new QLabel(texts("settings.about.detail"), this);
    detail->setObjectName(QStringLiteral("detailText"));
    // Wrapping lets the long detail text follow the page's width instead of setting it.
    detail->setWordWrap(true);
    detail->setAlignment(Qt::AlignCenter);
    column->addWidget(detail);

    auto* check = new QPushButton(texts("settings.check.for.updates"), this);
    check->setObjectName(QStringLiteral("checkForUpdate"));
    connect(check, &QPushButton::clicked, this, [this] { checkForUpdate(); });
    auto* readMore = new QPushButton(texts("settings.about.read.more"), this);
    readMore->setObjectName(QStringLiteral("readmoreBtn"));
    connect(readMore, &QPushButton::clicked, this, [this] { readmoreBtnClicked(); });
    auto* back = new QPushButton(texts("settings.about.back"), this);
    back->setObjectName(QStringLiteral("bacAction"));
    connect(back, &QPushButton::clicked, this, [this] { bacAction(); });
    column->addWidget(check, 0, Qt::AlignHCenter);
    column->addWidget(readMore, 0, Qt::AlignHCenter);
    column->addWidget(back, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void AboutViewController::checkForUpdate() {
    // Called without a check, so the page must be given this service before the button can be
    // used.
    services_.checkForUpdate();
}

void AboutViewController::readmoreBtnClicked() {
    // The address is asked for at the click, not when the page is built. The workspace must be
    // set, as it is used without a null test.
    services_.workspace->openUrl(services_.whatIsAVpnUrl());
}

void AboutViewController::bacAction() {
    // An injected center takes precedence; without one the request goes to the default center, so
    // listeners must be on the same one.
    auto& center =
        services_.center ? *services_.center : platform::NotificationCenter::defaultCenter();
    // The payload is the Tab value itself inside std::any, so a receiver has to cast to exactly
    // that type.
    center.post(kit::AppMainViewController::kAppShowController,
                std::any(kit::AppMainViewController::Tab::Dashboard));
    // Back to the dashboard means its window, the first one, in front of this one.
    QWidget* own = window();
    // Only the window with this object name is closed. Hosted in any other window, the page stops
    // here and the notification alone does the switching.
    if (!own || own->objectName() != QStringLiteral("preferencesWindow")) return;
    // The first window may be missing or be this very window; then nothing is raised, but the
    // preferences window still closes.
    if (QWidget* main = kit::WindowRegistry::shared().firstWindow(); main && main != own) {
        main->show();
        main->raise();
        main->activateWindow();
    }
    // Closing comes last, after the other window has been shown and activated, so the application
    // is not left without a visible window in between.
    own->close();
}

}  // namespace qox::settings
