#pragma once

#include "core/app_error.h"
#include "core/app_query_items.h"
#include "core/web_link.h"
#include "platform/notification_center.h"
#include "platform/observable.h"
#include "platform/workspace.h"
#include "ui/dashboard/member_area_links.h"
#include "ui/support/troubleshoot_model.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qox::support {

// The troubleshooting page's decisions without widgets: which of the six states shows after a
// failed attempt's account check, its texts (as string keys) and what each button does.
class TroubleshootScreen {
  public:
    static constexpr const char* kDismissTroubleshoot = "DismissTroubleshootForUTC";
    static constexpr const char* kSeguePreferences = "seguePreferences";

    enum class State {
        expired,
        disabled,
        invalid,
        active,
        switchToAutomaticProtocol,
        contactSupport
    };
    enum class Action {
        cancel,
        renewNow,
        liveChat,
        disablePrimary,
        invalidPrimary,
        activeTertiary,
        openAppPreferences,
        resolutionPrimary,
        activePrimary
    };

    struct Services {
        TroubleshootModel::Services model;
        std::shared_ptr<platform::Workspace> workspace;
        std::shared_ptr<const core::WebLinks> webLinks;
        std::shared_ptr<const core::AppQueryItems> queryItems;
        std::string linkSalt;
        platform::NotificationCenter* center = nullptr;
        // The application service's sign-out (it asks first while connected).
        std::function<void(std::function<void(bool signedOut)> done)> signOut;
        // Opens the preferences window on a page ("seguePreferences"; 1 is protocols).
        std::function<void(int tab)> openPreferences;
    };

    explicit TroubleshootScreen(Services services);
    ~TroubleshootScreen();
    TroubleshootScreen(const TroubleshootScreen&) = delete;
    TroubleshootScreen& operator=(const TroubleshootScreen&) = delete;

    // What the presenter hands over with each request.
    std::optional<nlohmann::json> utcProperties;
    std::shared_ptr<const core::AppError> error;

    platform::Observable<std::string> userStatusTitle{""};  // string keys
    platform::Observable<std::string> userStatusMessage{""};
    platform::Observable<std::string> primaryButtonText{""};
    platform::Observable<std::string> secondaryButtonText{""};
    platform::Observable<bool> showUserStatusView{true};
    platform::Observable<bool> loading{false};

    std::optional<Action> primaryAction() const { return primaryAction_; }
    std::optional<Action> secondaryAction() const { return secondaryAction_; }
    std::optional<State> state() const { return state_; }
    const std::optional<std::string>& supportArticleURL() const { return supportArticleURL_; }
    const std::optional<std::string>& troublesootShownForConnectionID() const {
        return shownForConnectionId_;
    }
    TroubleshootModel& model() { return model_; }

    // The page is about to show: a new attempt gets one account check.
    void viewWillAppear();
    // Takes the error's address as the support article when it is one whole http(s) URL.
    void updateSupportArticleURL();
    void showAccountStatus(TroubleshootModel::AccountState accountState);
    void show(State state);
    void resetButtons();
    void perform(Action action);

    // The error text's support article: one whole http(s) address, nothing around it.
    static std::optional<std::string> articleLink(const std::string& text);
    // "/applinks/renew" with the app's items, a bare "sUsername" and, for e-mail sign-ins, the
    // account's "uuid" and "token".
    std::string renewalLink() const;

  private:
    void openSupportAnswers();
    void dismiss();

    Services services_;
    TroubleshootModel model_;
    std::optional<Action> primaryAction_;
    std::optional<Action> secondaryAction_;
    std::optional<State> state_;
    std::optional<std::string> supportArticleURL_;
    std::optional<std::string> shownForConnectionId_;
    // The check in flight belongs to this screen only while it lives.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qox::support
