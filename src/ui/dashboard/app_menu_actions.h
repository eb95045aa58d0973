#pragma once

namespace qox::dashboard {

// The application's own menu actions (the update check, the support and FAQ pages, sign-out),
// which the tray's menu offers beside its own items.
class AppMenuActions {
  public:
    virtual ~AppMenuActions() = default;
    virtual void checkForUpdate() = 0;
    virtual void contactSupport() = 0;
    virtual void showFaq() = 0;
    virtual void logout() = 0;
};

}  // namespace qox::dashboard
