/*
 * Hides the add-on entry unless there is a user with the password manager, and opens its web app
 * only when both links and workspace exist.
 */
#include "ui/dashboard/tabs_model.h"

#include "core/web_link.h"

namespace qox::dashboard {

void TabsModel::passwordManagerChanged() {
    const auto& user = services_.context.user;
    hideQoxVPNAddon.set(!(user && user->passwordManager()));
}

void TabsModel::openAddon() const {
    const auto& context = services_.context;
    if (!context.webLinks || !context.workspace) return;
    context.workspace->openUrl(context.webLinks->urlString(core::WebLink::PasswordManagerWebApp));
}

}  // namespace qox::dashboard
