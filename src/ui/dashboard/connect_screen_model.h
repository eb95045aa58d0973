#pragma once

#include "platform/observable.h"
#include "ui/dashboard/auto_dial_model.h"
#include "ui/dashboard/connect_button_model.h"
#include "ui/dashboard/connection_components_model.h"
#include "ui/dashboard/notification_bar.h"
#include "ui/dashboard/traffic_text.h"

#include <nlohmann/json.hpp>

namespace qox::dashboard {

// The connect screen without widgets: what it shows for each connection state, reachability
// change and traffic sample, and what its buttons and notices do. The view binds the
// observables and forwards the actions; the handlers run on the main thread.
class ConnectScreenModel : public NotificationBarDelegate,
                           public std::enable_shared_from_this<ConnectScreenModel> {
  public:
    enum class Panel { disconnected, connected };
    // The quick toggles and info buttons by tag.
    enum Tag { kKillSwitch = 0, kConnectOnLaunch = 1, kStreaming = 2, kBypass = 3 };

    static constexpr const char* kNoInternetBar = "NoInternetBar";
    static constexpr const char* kUtcNotification = "UtcNotification";
    static constexpr const char* kUserExpiredNotification = "UserExpiredNotification";
    // The code for which a failed connection shows no notice.
    static constexpr std::int64_t kSilentErrorCode = 5028;

    ConnectScreenModel(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate);

    // Display.
    platform::Observable<std::string> title;
    platform::Observable<std::string> titleColor;  // a theme colour name
    platform::Observable<std::string> shieldImage;
    platform::Observable<Panel> panel{Panel::disconnected};
    // The offered location's button: connect, or disconnect while connecting or connected.
    platform::Observable<std::string> connectButtonTitle;
    platform::Observable<int> infoCardArrowWidth{26};
    platform::Observable<std::string> locationName;
    // False while there is no location to offer (none recent, none recommended yet): the card
    // says so and its button waits.
    platform::Observable<bool> locationOffered{false};
    platform::Observable<std::string> flagCode;  // lower-case ISO code; "" for none
    platform::Observable<std::string> favoriteImage{"LocationsFavoriteUnfilled"};
    platform::Observable<std::string> connectedName;
    platform::Observable<std::string> connectedFlag;
    // "" (the labels read 0 KB) from a session's start until its first kilobyte.
    platform::Observable<std::string> dataIn;
    platform::Observable<std::string> dataOut;
    // The recently-connected row: the first recent location, whose button (tag 0) dials it or
    // ends the tunnel that is up. It comes with a connection and stays after it ends, so the
    // last location is one click away; it goes whenever the screen comes into view disconnected.
    platform::Observable<bool> recentlyConnectedVisible{true};
    platform::Observable<bool> recentlyConnectedEnabled{true};
    platform::Observable<std::string> recentlyConnectedLocation;
    platform::Observable<std::string> recentlyConnectedFlag;  // lower-case ISO code; "" for none
    platform::Observable<bool> infoCardExpanded{false};
    platform::Observable<bool> killSwitch{false};
    platform::Observable<bool> reconnectOnLaunch{false};
    platform::Observable<bool> allowStreaming{false};
    platform::Observable<bool> allowByPass{false};

    // Once, as the screen is made: the stored profile is refreshed (nothing of it shows here).
    void viewDidLoad();
    // Handlers of the notifications the screen observes.
    void viewWillAppear();
    // The quick toggles as stored: the settings pages change the same settings.
    void showStoredToggles();
    void connectionRequested(const std::any& object);
    void engineStateDidChanged(const std::any& object, const nlohmann::json& userInfo);
    // The kill switch's rules could not be lifted after the connection ended.
    void firewallStillOn();
    void engineDataTransmitted(const std::any& object);
    void networkReachablityChanged(const std::any& object);
    void loginChanged(const std::any& object);
    void accountSwitched();
    void preferencesCleared();
    // A recommendation stored after the screen appeared shows while no tunnel is up.
    void recommendedServerUpdated();
    // A favourite changed elsewhere (a list, the left panel): the card's star follows it.
    void favoritesUpdated(const std::any& object);

    // Actions. `tag` 0 is the recently-connected button (nothing without recents); any other
    // tag is the card's button, which dials the location the card names.
    void connectOrDisconnect(int tag);
    void favoriteClicked();
    // `on` is the toggle's state after the click.
    void toggleSwitch(int tag, bool on);
    std::string infoTooltipText(int tag) const;
    void toggleInfoCard();
    void showPreferencesScreen();
    void showLocationScreen();
    void notificationBarButtonClicked(
        NotificationBarAction button,
        const NotificationBarController::Notification& notification) override;

    // Seams the view fills.
    // Builds the countdown's view and model for the kill-switch alert.
    std::function<std::pair<std::any, std::shared_ptr<AutoDialModel>>()> makeAutoDial;
    // Closes sheets and popovers the screen opened (on Disconnected and UnableToConnect).
    std::function<void()> dismissPresented;
    // Performs "seguePreferences" with the page to open (1 protocols, 2 advanced).
    std::function<void(int tab)> performPreferencesSegue;
    // The window for the kill-switch refusal alert.
    const void* window = nullptr;

    const std::optional<catalogue::Server>& server() const { return server_; }
    const std::optional<catalogue::Server>& requestedServer() const { return requestedServer_; }
    const std::shared_ptr<const core::AppError>& error() const { return error_; }
    const std::optional<nlohmann::json>& utcProperties() const { return utcProperties_; }
    ConnectionComponentsModel& model() { return model_; }

    void showRecommendedLocation();
    void getConnectedLocation();
    void showConnectedLocation(const Result<ConnectedLocation>& answer);
    void updateStateTitle(StateEvent::State state);

  private:
    int vpnStatus() const;
    void showExpiredTopbarIfNeeded();
    void showRecentlyConnected(bool shown);
    void showLocation(const std::optional<catalogue::Server>& server, bool dedicatedShowsIp);
    void showRequestedLocation();
    void failed(const StateEvent& event, const nlohmann::json& userInfo);
    void killSwitchFollowUp();
    // Closes what the screen presented over itself: the details and the popovers.
    void dismissPresentedControllers();
    // The primary button's text for the failure's action, for a record without one.
    std::string actionButtonTitle() const;
    void showNotice(const NotificationBarController::Notification& notice);
    void hideNotice();
    void runErrorAction(NotificationBarAction button,
                        const NotificationBarController::Notification& notification);
    void setKillSwitch(bool on);
    void killSwitchInstalled(bool installed);
    // Makes a bound toggle show `on` whatever the click left it showing.
    void showKillSwitch(bool on);
    void setAlreadyShownDetailScreen(bool value);
    static std::optional<nlohmann::json> propertiesFrom(const nlohmann::json& userInfo);
    NotificationBarController::Notification notice(std::string id);

    DashboardServices services_;
    std::shared_ptr<kit::ConnectGate> gate_;
    ConnectionComponentsModel model_;
    ConnectButtonModel connectButtonModel_;
    std::optional<catalogue::Server> server_;
    std::optional<catalogue::Server> requestedServer_;
    // No recommended location stored yet (a first sign-in): the card says the list is loading
    // until the first recommendation answers, not that there is none.
    bool awaitingFirstList_ = false;
    std::shared_ptr<const core::AppError> error_;
    std::optional<nlohmann::json> utcProperties_;
    // Outer empty: nothing seen yet. Inner empty: seen with no stored identifier. A first
    // attempt without an identifier is thus still shown once, and repeats stay deduplicated.
    std::optional<std::optional<std::string>> connectingForId_;
    std::optional<std::optional<std::string>> locationLoadedForId_;
    std::shared_ptr<AutoDialModel> autoDial_;
};

}  // namespace qox::dashboard
