/*
 * Builds two labels owned by the given parent, which must not be null because its pixel ratio is
 * read for the logo; placing them is the caller's job.
 */
#include "ui/kit/app_identity.h"

#include "ui/kit/icons.h"

#include <QLabel>

namespace qox::kit {

AppIdentity makeAppIdentity(QWidget* parent) {
    auto* logo = new QLabel(parent);
    logo->setObjectName(QStringLiteral("appLogo"));
    logo->setPixmap(Icons::shared().pixmap("AppLogo", QSize(64, 64), parent->devicePixelRatioF()));
    auto* name = new QLabel(QStringLiteral("QoxVPN"), parent);
    name->setObjectName(QStringLiteral("appName"));
    QFont big = name->font();
    big.setPixelSize(20);
    big.setBold(true);
    name->setFont(big);
    return {logo, name};
}

}  // namespace qox::kit
