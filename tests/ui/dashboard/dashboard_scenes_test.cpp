/*
 * Exercises the dashboard's models, animators and panels directly, without showing a window. Tests
 * store preferences and set the fake SDK status, hand a state event to the object or post it to
 * the notification centre, and read back what was recorded: animation names, SDK calls, dials,
 * alerts or clock text. Status and event are separate inputs: vpn->currentStatus answers a query,
 * while a StateEvent is news, so several tests set both. The connect button and recent tile tests
 * drain the main queue before they count dials.
 */
#include "dashboard_test_support.h"

#include "catalogue/connection_request.h"
#include "core/last_connection.h"
#include "sdk/smart_connect_tags.h"
#include "ui/dashboard/connection_bottom_model.h"
#include "ui/dashboard/connection_location_panel.h"
#include "ui/dashboard/dashboard_animations.h"
#include "ui/dashboard/dashboard_recent_tile.h"
#include "ui/dashboard/status_menu_controller.h"

#include <gtest/gtest.h>

namespace qox::dashboard {
namespace {

using State = StateEvent::State;
using catalogue::ServerType;

// Builds the payload observers unpack: a StateEvent inside std::any, with no error. The junk
// strings used below travel in the same std::any and must be ignored.
std::any stateAny(State state) {
    return std::any(StateEvent{state, nullptr, false});
}

// Records plays; the test decides when (and how) a single run ends.
class FakePlayer : public AnimationPlayer {
  public:
    void play(const std::string& name, bool loop, std::function<void(bool)> done) override {
        if (pending) {
            // A new run ends the pending one with done(false), so the caller can tell an
            // interrupted animation from one that played out. The callback is moved out and
            // pending emptied before the call; a moved-from std::function has no guaranteed state,
            // and the check above needs a truly empty one.
            auto replaced = std::move(pending);
            pending = {};
            replaced(false);
        }
        played.push_back(name + (loop ? " loop" : ""));
        pending = std::move(done);
    }
    void finish() {
        // Ends the run as completed. pending is emptied before done runs, because done may start
        // the next animation through play, which stores a new callback there; emptying it
        // afterwards would lose that callback.
        auto done = std::move(pending);
        pending = {};
        if (done) done(true);
    }
    std::vector<std::string> played;
    std::function<void(bool)> pending;
};

struct DashboardScenesTest : testing::Test, test::DashboardFixture {
    void attempt(const std::optional<std::string>& id) {
        // A changed id marks a new attempt; with the id unchanged, a repeated post counts as the
        // same one. nullopt stands for an attempt that has no id yet.
        appPreferences->setOnGoingConnectionId(id);
    }
};

TEST_F(DashboardScenesTest, ConnectButtonAnimationFollowsTheState) {
    FakePlayer player;
    ConnectButtonAnimator button(services, gate, player);
    button.viewDidLoad();
    attempt(std::nullopt);
    button.engineStateDidChanged(stateAny(State::Connecting));  // first attempt, no id
    button.engineStateDidChanged(stateAny(State::Connecting));  // same attempt
    player.finish();
    button.engineStateDidChanged(stateAny(State::Redialing));
    attempt("a1");
    button.engineStateDidChanged(stateAny(State::Connecting));
    // connecting_start gets done(false) here. Were that taken for a normal end, a second
    // connecting_loop would appear in played.
    button.engineStateDidChanged(stateAny(State::Connected));  // interrupts the start
    button.engineStateDidChanged(std::any(std::string("junk")));
    button.engineStateDidChanged(stateAny(State::UnableToConnect));
    // Entry by entry: viewDidLoad, the first Connecting, the loop that follows finish(), the
    // Connecting of attempt a1, Connected, UnableToConnect. The repeated Connecting, the Redialing
    // of the same attempt and the junk payload add nothing. Despite its name, connected_loop is
    // played once: a looping play would carry the " loop" suffix.
    EXPECT_EQ(player.played,
              (std::vector<std::string>{"disconnected", "connecting_start", "connecting_loop loop",
                                        "connecting_start", "connected_loop", "disconnected"}));

    vpn->currentStatus = 3;
    // Works from the SDK status with no event: the last event left "disconnected" on the button,
    // and status 3 alone brings connected_loop back.
    button.refreshAnimation();
    EXPECT_EQ(player.played.back(), "connected_loop");
}

TEST_F(DashboardScenesTest, ConnectButtonClickTable) {
    FakePlayer player;
    ConnectButtonAnimator button(services, gate, player);
    vpn->currentStatus = 2;
    user->setStatus(core::User::Status::Expired);  // no gate on cancel or disconnect
    button.connectButtonClicked();
    vpn->currentStatus = 3;
    button.connectButtonClicked();
    EXPECT_EQ(vpn->calls, (std::vector<std::string>{"cancel", "disconnect"}));
    EXPECT_TRUE(presenter->shown.empty());

    // From here the click means connect, so the gate is asked first; the expired user gets an
    // alert and nothing is dialled.
    vpn->currentStatus = 0;
    button.connectButtonClicked();
    EXPECT_EQ(presenter->shown.size(), 1u) << "the gate's alert";
    user->setStatus(core::User::Status::Active);
    // The gate lets the active user through, but there is no recent or recommended server to dial,
    // so the click asks for a new recommendation instead.
    button.connectButtonClicked();
    EXPECT_EQ(recommendedRefreshes, 1);
    // With two recents the first one is dialled, hence PL and not DE.
    preferences->setRecents(
        std::vector{server(ServerType::Country, "PL", "Poland"), server(ServerType::Country)});
    button.connectButtonClicked();
    mainQueue.drain();
    ASSERT_EQ(engine->dials.size(), 1u);
    EXPECT_EQ(engine->dials[0].lastConnection.server.code, "PL");
}

TEST_F(DashboardScenesTest, WavesRestartCounts) {
    int restarts = 0;
    WavesModel waves(services, [&] { ++restarts; });
    // The numbers are running totals. Both Connected posts restart the waves, a repeated
    // Connecting of one attempt does not, Redialing and Disconnecting leave them alone, and the
    // two ways of ending restart them once each: 1, 2, 3, 3, 3, 3, 4, 5.
    const std::vector<std::pair<State, int>> steps = {
        {State::Connected, 1},       {State::Connected, 2},    {State::Connecting, 3},
        {State::Connecting, 3},      {State::Redialing, 3},    {State::Disconnecting, 3},
        {State::UnableToConnect, 4}, {State::Disconnected, 5},
    };
    for (const auto& [state, expected] : steps) {
        waves.engineStateDidChanged(stateAny(state));
        EXPECT_EQ(restarts, expected) << static_cast<int>(state);
    }
    attempt("b2");
    waves.engineStateDidChanged(stateAny(State::Connecting));
    EXPECT_EQ(restarts, 6) << "a new attempt restarts again";
    vpn->currentStatus = 3;
    waves.refreshFromStatus();
    EXPECT_EQ(restarts, 7);
}

TEST_F(DashboardScenesTest, BottomPanelSceneByStateAndDismissal) {
    using C = ConnectionBottomModel::SegueComponents;
    bool presenting = false;
    int dismissals = 0;
    std::vector<C> segues;
    // The three hooks stand in for the view: whether a scene is up, dismissing it, and showing
    // one. Showing sets presenting, but dismissing only counts, so the test clears presenting
    // itself to play the end of a dismissal.
    ConnectionBottomModel bottom(services, {[&] { return presenting; }, [&] { ++dismissals; },
                                            [&](C c) {
                                                segues.push_back(c);
                                                presenting = true;
                                            }});
    vpn->currentStatus = 2;
    bottom.viewDidLoad();
    EXPECT_EQ(segues, std::vector<C>{C::Cancel});

    // A first attempt with no id still gets its cancel scene; repeats do not.
    presenting = false;
    segues.clear();
    attempt(std::nullopt);
    bottom.engineStateDidChanged(stateAny(State::Connecting));
    bottom.engineStateDidChanged(stateAny(State::Redialing));
    attempt("c3");
    // Cleared so that the id alone decides: c3 is new, so even Redialing shows a second Cancel.
    // The Redialing before it belonged to the attempt without id and showed nothing.
    presenting = false;
    bottom.engineStateDidChanged(stateAny(State::Redialing));
    EXPECT_EQ(segues, (std::vector<C>{C::Cancel, C::Cancel}));

    // Presenting: dismiss first, then the live status decides.
    bottom.engineStateDidChanged(stateAny(State::Connected));
    // presenting is still true from the second Cancel, so Connected asks for a dismissal and
    // performs no segue yet.
    EXPECT_EQ(dismissals, 1);
    presenting = false;
    vpn->currentStatus = 0;
    // The earlier event said Connected, but the status is now 0 and no recents are stored, which
    // gives None, so the list of segues keeps its two entries.
    bottom.showComponentForCurrentState();
    EXPECT_EQ(segues, (std::vector<C>{C::Cancel, C::Cancel})) << "None shows nothing";

    bottom.preferencesCleared();
    EXPECT_EQ(segues.back(), C::segueDashboardFirst);
    presenting = false;
    preferences->setRecents(std::vector{server(ServerType::Country)});
    bottom.engineStateDidChanged(stateAny(State::Disconnected));
    EXPECT_EQ(segues.back(), C::Recent);
    EXPECT_EQ(ConnectionBottomModel::rawValue(C::Recent), "segueRecent");
    EXPECT_EQ(ConnectionBottomModel::fromRawValue("segueCancel"), C::Cancel);
    // An unknown segue name gives an empty optional, not a default scene.
    EXPECT_FALSE(ConnectionBottomModel::fromRawValue("segueX").has_value());
}

TEST_F(DashboardScenesTest, CancelAsksFirstWhileAFirewallIsOn) {
    DashboardCancelModel cancel(services);
    std::vector<bool> enabled;
    for (const bool firewall : {false, true}) {
        vpn->firewallEnabled = firewall;
        vpn->calls.clear();
        // Set anew in each round. Without a firewall the cancel goes out at once and clears the
        // flag; with one, only the alert is shown, and until it is answered nothing is cancelled
        // and the flag stays true.
        appManager->lastVPNStateConnected = true;
        cancel.cancelConnectionClicked([&](bool on) { enabled.push_back(on); });
        EXPECT_EQ(vpn->calls,
                  firewall ? std::vector<std::string>{} : std::vector<std::string>{"cancel"});
        EXPECT_EQ(appManager->lastVPNStateConnected.load(), firewall);
    }
    // In both rounds the button is switched off and then on again, also when the alert is still
    // unanswered.
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(presenter->shown.size(), 1u);
}

TEST_F(DashboardScenesTest, LocationPanelLoadsOncePerAttemptAndRunsTheClock) {
    using Clock = ConnectionLocationPanel::Clock;
    const auto start = Clock::time_point(std::chrono::seconds(1'700'000'000));
    auto now = start;
    std::optional<Clock::time_point> since;
    Result<ConnectedInfo> answer = ConnectedInfo{"Frankfurt", "DE", "10.0.0.7"};
    int requests = 0;
    auto ask = [&](auto completion) {
        // Answers within the call and reads answer by reference, so assigning answer later changes
        // the next reply.
        ++requests;
        completion(answer);
    };
    ConnectionLocationPanel panel(
        services, ask, [&] { return since; }, [&] { return now; });

    vpn->currentStatus = 3;
    since = start - std::chrono::seconds(3725);
    attempt(std::nullopt);
    panel.engineStateDidChanged(stateAny(State::Connected));
    panel.engineStateDidChanged(stateAny(State::Connected));
    EXPECT_EQ(requests, 1) << "a first attempt without id is loaded, once";
    EXPECT_EQ(panel.connectedTime.get(), "1:02:05");
    EXPECT_EQ(panel.ip.get(), "10.0.0.7");
    ASSERT_TRUE(panel.location.get().has_value());
    EXPECT_EQ(panel.location.get()->code, "DE");
    // Two clocks move together: now is the time the panel reads, timers makes it read again. 3725
    // + 2 = 3727 s gives 1:02:07.
    now += std::chrono::seconds(2);
    timers->advance(std::chrono::seconds(2));
    EXPECT_EQ(panel.connectedTime.get(), "1:02:07");

    // Hidden, the clock stops (no timer wakes the app); shown again, it tells the right time.
    panel.viewDidDisappear();
    EXPECT_FALSE(panel.clockRunning());
    // A Connected post that arrives while the panel is hidden must not start the clock again.
    panel.engineStateDidChanged(stateAny(State::Connected));
    EXPECT_FALSE(panel.clockRunning());
    now += std::chrono::seconds(60);
    timers->advance(std::chrono::seconds(60));
    EXPECT_EQ(panel.connectedTime.get(), "1:02:07");
    panel.viewWillAppear();
    EXPECT_TRUE(panel.clockRunning());
    // The time is computed from the start of the connection, not counted in ticks: 3727 + 60 =
    // 3787 s is 1:03:07, although no tick ran while hidden.
    EXPECT_EQ(panel.connectedTime.get(), "1:03:07");

    panel.engineStateDidChanged(stateAny(State::Redialing));
    EXPECT_TRUE(panel.clockRunning());
    panel.engineStateDidChanged(stateAny(State::Disconnected));
    EXPECT_FALSE(panel.clockRunning());
    EXPECT_EQ(panel.ip.get(), std::nullopt);

    // A failed answer is asked again on the next Connected update.
    attempt("d4");
    answer = Error{"ConnectedLocationError", 1, "down"};
    // Requests so far: 1. The error makes 2, the reply without an address 3, the complete one 4;
    // the last Connected finds a full answer for d4 and asks for nothing.
    panel.engineStateDidChanged(stateAny(State::Connected));
    answer = ConnectedInfo{"Paris", "FR", std::nullopt};  // incomplete: asked again too
    panel.engineStateDidChanged(stateAny(State::Connected));
    answer = ConnectedInfo{"Paris", "FR", "10.0.0.8"};
    panel.engineStateDidChanged(stateAny(State::Connected));
    panel.engineStateDidChanged(stateAny(State::Connected));
    EXPECT_EQ(requests, 4);
    EXPECT_EQ(panel.location.get()->name, "Paris");
    EXPECT_EQ(ConnectionLocationModel::positionalTime(std::chrono::seconds(5)), "0:00:05");
}

TEST_F(DashboardScenesTest, FavouriteToggleFollowsListMembership) {
    ConnectionLocationPanel panel(services, {}, [] { return std::nullopt; });
    panel.favoriteButtonClicked();  // nothing to mark
    EXPECT_TRUE(preferences->favorites<catalogue::Server>().empty());

    auto germany = server(ServerType::Country);
    germany.favorite = true;  // a stale flag must not decide
    appPreferences->setRecommendedServer(std::optional(germany));
    // The flag says favourite while the stored list is empty. The list decides, so this click adds
    // Germany; had the flag decided, it would have tried to remove it.
    panel.favoriteButtonClicked();
    EXPECT_EQ(preferences->favorites<catalogue::Server>().size(), 1u);
    EXPECT_EQ(panel.favoriteImage.get(), "LocationsFavoriteFilled");
    panel.favoriteButtonClicked();
    EXPECT_TRUE(preferences->favorites<catalogue::Server>().empty());
    EXPECT_EQ(panel.favoriteImage.get(), "LocationsFavoriteUnfilledHovered");

    // Marked on the connect screen or a list: the star follows the stored list.
    services.context.catalogue->favorites().addFavorite(germany, catalogue::FavoriteVia::Connected);
    // The list was changed without the panel's help, so it has to be told to read the star again.
    panel.favoritesUpdated();
    EXPECT_EQ(panel.favoriteImage.get(), "LocationsFavoriteFilled");
}

TEST_F(DashboardScenesTest, TheStarFollowsTheLocationBeingDialled) {
    auto germany = server(ServerType::Country);
    appPreferences->setRecommendedServer(std::optional(germany));
    services.context.catalogue->favorites().addFavorite(germany, catalogue::FavoriteVia::Location);
    ConnectionLocationPanel panel(services, {}, [] { return std::nullopt; });
    panel.viewWillAppear();
    EXPECT_EQ(panel.favoriteImage.get(), "LocationsFavoriteFilled");

    // Germany is the favourite, Warsaw is not. At status 2 the panel shows the last connection's
    // server, so the star must empty along with the change of location.
    catalogue::LastConnection last;
    last.server = server(ServerType::City, "WAW", "Warsaw");
    appPreferences->setLastConnection(std::optional(last));
    vpn->currentStatus = 2;
    panel.engineStateDidChanged(stateAny(State::Connecting));
    EXPECT_EQ(panel.location.get()->name, "Warsaw");
    EXPECT_EQ(panel.favoriteImage.get(), "LocationsFavoriteUnfilledHovered");
}

TEST_F(DashboardScenesTest, ARecommendationLandingWhileDisconnectedShowsAtOnce) {
    ConnectionLocationPanel panel(services, {}, [] { return std::nullopt; });
    panel.viewWillAppear();
    EXPECT_FALSE(panel.location.get().has_value());
    appPreferences->setRecommendedServer(std::optional(server(ServerType::Country)));
    panel.recommendedServerUpdated();
    ASSERT_TRUE(panel.location.get().has_value());
    EXPECT_EQ(panel.location.get()->code, "DE");

    // Connected, the panel keeps the connected location.
    vpn->currentStatus = 3;
    // No last connection is stored either, so what remains on the panel is the location it already
    // showed; reading the recommendation again would blank it.
    appPreferences->setRecommendedServer<catalogue::Server>(std::nullopt);
    panel.recommendedServerUpdated();
    EXPECT_TRUE(panel.location.get().has_value());
}

TEST_F(DashboardScenesTest, RecentTileDedicatedIPTable) {
    struct Case {
        bool automatic;
        core::PreservedPreferences::VPNProtocol protocol;
        // Two levels of empty: std::nullopt means the status is not requested at all, while
        // std::optional<bool>() is a reply that holds no answer.
        std::optional<Result<std::optional<bool>>> reply;  // none: never asked
        bool proceed;                                      // the alert's first button
        std::size_t alerts;
        bool kill;  // the kill-session request is sent
        std::size_t dials;
    };
    using P = core::PreservedPreferences::VPNProtocol;
    const Error down{"Networking", -1009, "offline"};
    // A reply of false or no answer connects without an alert. A reply of true raises one: its
    // first button kills the session and connects, the other does neither. An error raises an
    // alert and stops, even if the first button is pressed. With WireGuard chosen by hand the
    // alert comes without a request.
    const std::vector<Case> cases = {
        {true, P::IPSec, std::optional<bool>(false), true, 0, false, 1},
        {true, P::IPSec, std::optional<bool>(), true, 0, false, 1},
        {true, P::IPSec, std::optional<bool>(true), true, 1, true, 1},
        {true, P::IPSec, std::optional<bool>(true), false, 1, false, 0},
        {true, P::IPSec, Result<std::optional<bool>>(down), true, 1, false, 0},
        {false, P::WireGuard, std::nullopt, false, 1, false, 0},
        {false, P::TCP, std::optional<bool>(false), true, 0, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.automatic << static_cast<int>(c.protocol));
        // presenter and engine outlive a row, so their records are emptied for the counts to be
        // per row.
        presenter->shown.clear();
        engine->dials.clear();
        preferences->setAutomaticProtocol(c.automatic);
        if (!c.automatic) preferences->setSelectedProtocol(c.protocol);
        int asked = 0;
        int kills = 0;
        DashboardRecentTile::Hooks hooks;
        hooks.checkDedicatedIPStatus = [&](const std::string& ip, auto completion) {
            EXPECT_EQ(ip, "203.0.113.9");
            ++asked;
            completion(c.reply.value_or(std::optional<bool>()));
        };
        hooks.killSession = [&](auto completion) {
            ++kills;
            // The kill request fails in every row that sends it, yet the row still expects one
            // dial.
            completion(Status(Error{"Kill", 1, "refused"}));
        };
        auto dedicated = server(ServerType::DedicatedIp, "US", "New York");
        dedicated.ip = "203.0.113.9";
        preferences->setRecents(std::vector{dedicated});
        DashboardRecentTile tile(services, gate, hooks);
        tile.updateRecent();
        EXPECT_EQ(tile.flagName(), "us");
        tile.recentClicked();
        // 1000 is the first button and 1001 the second; rows without an alert have nothing to
        // answer.
        if (!presenter->shown.empty()) presenter->answer(c.proceed ? 1000 : 1001);
        mainQueue.drain();
        EXPECT_EQ(asked, c.reply ? 1 : 0);
        EXPECT_EQ(presenter->shown.size(), c.alerts);
        EXPECT_EQ(kills, c.kill ? 1 : 0);
        EXPECT_EQ(engine->dials.size(), c.dials) << "a failed kill still connects";
    }
}

TEST_F(DashboardScenesTest, StatusMenuToggleTable) {
    StatusMenuController controller(services, gate);
    for (const auto& [status, call] :
         std::vector<std::pair<int, std::string>>{{2, "cancel"}, {3, "disconnect"}}) {
        vpn->currentStatus = status;
        // Starts as true in both rounds, so a false afterwards comes from the toggle.
        appManager->lastVPNStateConnected = true;
        controller.toggleConnection({});
        EXPECT_EQ(vpn->calls.back(), call);
        EXPECT_FALSE(appManager->lastVPNStateConnected.load());
    }
    EXPECT_EQ(count(catalogue::ConnectionRequest::kConnectionRequestedNotification), 0u);
    EXPECT_TRUE(engine->dials.empty());

    vpn->currentStatus = 5;
    // Status 5 counts as disconnected. Without a stored recommendation the request goes out with
    // empty id, code and name; with one it carries them, but the type becomes FastestServer in
    // both rounds, not City.
    for (const bool stored : {false, true}) {
        if (stored) {
            // A city: its id is the SDK's number, its code the country's.
            appPreferences->setRecommendedServer(
                std::optional(catalogue::Server("13", "Frankfurt", ServerType::City, "DE")));
        }
        stores.posts.clear();
        controller.toggleConnection({});
        ASSERT_EQ(count(catalogue::ConnectionRequest::kConnectionRequestedNotification), 1u);
        // any_cast to a reference throws std::bad_any_cast if the post carries anything but a
        // Server, so a wrong payload fails the test here.
        const auto& posted = std::any_cast<const catalogue::Server&>(stores.posts.back().object);
        EXPECT_EQ(posted.type, ServerType::FastestServer);
        EXPECT_EQ(posted.id, stored ? "13" : "");
        EXPECT_EQ(posted.code, stored ? "DE" : "");
        EXPECT_EQ(posted.name, stored ? "Frankfurt" : "");
        ASSERT_FALSE(engine->dials.empty());
        const auto& dial = engine->dials.back();
        EXPECT_EQ(dial.via, core::ConnectVia::SmartConnect);
        EXPECT_TRUE(dial.refuseIfConnected);
        EXPECT_EQ(dial.lastConnection.server.id, posted.id);
        EXPECT_EQ(dial.lastConnection.server.code, posted.code);
        EXPECT_EQ(dial.lastConnection.server.type, ServerType::FastestServer);
        EXPECT_EQ(dial.lastConnection.selectedInterface, core::SelectedInterface::Recommended);
        EXPECT_EQ(dial.lastConnection.selectedInterfaceScreen,
                  core::SelectedInterfaceScreen::Topbar);
        EXPECT_EQ(dial.lastConnection.connectionInitiatedBy, core::ConnectionInitiatedBy::User);
        EXPECT_EQ(dial.lastConnection.nasIdentifier, std::optional<std::string>(""));
    }
    // One entry per round, since this list is not cleared between them.
    ASSERT_EQ(engine->quickProperties.size(), 2u);
    EXPECT_EQ(engine->quickProperties[0].protocol->sdkName(), "IPSEC");
    EXPECT_EQ(engine->quickProperties[0].smartConnectTags(),
              (std::vector<std::string>{std::string(sdk::kSmartConnectTags[0]),
                                        std::string(sdk::kSmartConnectTags[7])}));
}

// The model starts from the SDK's status and then follows only the state posts.
TEST_F(DashboardScenesTest, StatusMenuModelKeepsTheLastState) {
    for (const auto& [status, expected] :
         std::vector<std::pair<int, State>>{{2, State::Connecting},
                                            {3, State::Connected},
                                            {5, State::Disconnected},
                                            {0, State::Disconnected}}) {
        vpn->currentStatus = status;
        StatusMenuModel model(services);
        EXPECT_EQ(model.vpnStatus(), expected) << status;
    }
    StatusMenuModel model(services);
    // The SDK status is still 0 from the table. A model that asked it again would say
    // Disconnected, so Redialing can come only from the post; the junk and the empty post then
    // leave it in place.
    stores.center.post(kVPNStateNotification, stateAny(State::Redialing));
    EXPECT_EQ(model.vpnStatus(), State::Redialing);
    stores.center.post(kVPNStateNotification, std::any(std::string("junk")));
    stores.center.post(kVPNStateNotification);
    EXPECT_EQ(model.vpnStatus(), State::Redialing);
}

}  // namespace
}  // namespace qox::dashboard
