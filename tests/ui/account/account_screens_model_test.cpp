// The profile, refer-a-friend and device-page states, and the account flow's alerts from the
// kit's catalogue.
#include "account/account_harness.h"
#include "engine/engine_records.h"
#include "platform/fake_timer_scheduler.h"
#include "ui/account/account_switch_completion.h"
#include "ui/account/profile_screen_model.h"
#include "ui/account/refer_friend_banner_model.h"
#include "ui/account/refer_friend_model.h"
#include "ui/account/setup_devices.h"
#include "ui/kit/app_main_tab.h"
#include "ui/kit/fakes.h"
#include "ui/kit/kit_account_alerts.h"

namespace qox::ui::account {
namespace {

using namespace qox::account::testing;

// Sets the state alone and leaves the other members at their defaults.
engine::ConnectionInfo connectionIn(engine::EngineConnectionState state) {
    engine::ConnectionInfo info;
    info.state = state;
    return info;
}

// Each screen() call makes a new store and a new model over the same user_ and networking_, so a
// loop starts with fresh fields while the user's data carries over. A sign-out is only counted,
// which lets a test call logout() without ending anything.
class ProfileScreenTest : public AccountHarness {
  protected:
    std::shared_ptr<ProfileScreenModel> screen() {
        auto store = std::make_shared<qox::account::ProfileModel>(networking_, user_);
        return ProfileScreenModel::create({store, preference_, [this] { ++signOuts_; }, {}, {}});
    }
    int signOuts_ = 0;
};

TEST_F(ProfileScreenTest, WithoutAnAccountNothingIsRequestedAndPlaceholdersShow) {
    auto model = screen();
    model->appear();
    // Drained before the check, so a request that was merely queued by appear() would show up too.
    drain();
    EXPECT_TRUE(http_->requests().empty());
    EXPECT_EQ(model->email.get(), "---");
    EXPECT_FALSE(model->loadingProfile.get());
    EXPECT_FALSE(model->showCopyUsername());
}

TEST_F(ProfileScreenTest, TheReplyFillsTheFieldsAndTheStoreAndLogoutSignsOut) {
    // The status is compared by exact case: "expired" sets the flag and "Expired" does not. An
    // empty expiry date is shown as "---", while "2025-3-7x", which is no date, is shown
    // unchanged.
    const struct {
        std::string status;
        std::string expiryDate;
        bool expired;
        std::string shownExpiry;
    } cases[] = {
        {"active", "03/07/2025", false, "03/07/2025"},
        {"expired", "", true, "---"},
        {"Expired", "2025-3-7x", false, "2025-3-7x"},
    };
    user_->setVpnUsername("vpn-5");
    storeAccounts({account("vpn-5"), account("vpn-6")});
    for (const auto& entry : cases) {
        json profile = profileJson("vpn-5");
        profile["status"] = entry.status;
        profile["expiry_date"] = entry.expiryDate;
        // The upper-case value has to reach two places: the screen as "Free" and the user as
        // ClientType::Free.
        profile["client_type"] = "FREE";
        answerProfile(profile);
        auto model = screen();
        model->appear();
        // Loading is switched on inside appear() itself, so it must be seen before drain() lets
        // the reply in and switches it off.
        EXPECT_TRUE(model->loadingProfile.get());
        drain();
        EXPECT_FALSE(model->loadingProfile.get());
        EXPECT_EQ(model->email.get(), "a@qox.test");
        EXPECT_EQ(model->username.get(), std::optional<std::string>("vpn-5"));
        EXPECT_EQ(model->subscriptionType.get(), "Free");
        EXPECT_EQ(model->expired.get(), entry.expired) << entry.status;
        EXPECT_EQ(model->expiry.get(), entry.shownExpiry);
        // Matches the two accounts stored before the loop, vpn-5 and vpn-6.
        EXPECT_EQ(model->vpnAccountCount.get(), 2);
        EXPECT_TRUE(model->hideQoxVPNAddon.get()) << "no password-manager flag";
        EXPECT_EQ(user_->clientType(), core::User::ClientType::Free);
    }
    // A failed request keeps what is shown.
    auto model = screen();
    // Loads once with the profile still being answered, so that the failure below has shown values
    // to keep.
    model->appear();
    drain();
    route("/QoxVPN/user/profile", Reply::ok(envelope(500, "down"), 500));
    model->accountChanged();
    drain();
    EXPECT_EQ(model->email.get(), "a@qox.test");
    EXPECT_FALSE(model->loadingProfile.get());
    model->clearFields();
    // Cleared fields differ from those of a model without an account: the username becomes nullopt
    // and the e-mail an empty text, not "---".
    EXPECT_EQ(model->username.get(), std::nullopt);
    EXPECT_EQ(model->email.get(), "");

    model->logout();
    EXPECT_EQ(signOuts_, 1);
}

// The account sheet opened from the signed-in screens: the chosen account's password, then a
// fresh profile; a refused password offers the same account again; a cancel changes nothing.
TEST_F(ProfileScreenTest, ASwitchFromTheSignedInScreensRefreshesTheProfileOrOffersARetry) {
    user_->setVpnUsername("vpn-1");
    storeAccounts({account("vpn-1"), account("vpn-2")});
    answerProfile(profileJson("vpn-2"));
    // The flow is handed over as a function, so it is made when the completion asks for it and not
    // here.
    auto completion = AccountSwitchCompletion::create(
        {[this] { return flow(); },
         std::make_shared<qox::account::ProfileModel>(networking_, user_), alerts_});

    completion->didCancelAccountSelection();
    drain();
    EXPECT_TRUE(http_->requests().empty());

    refusePassword(500);
    completion->didSelectAccount(account("vpn-2"));
    drain();
    ASSERT_EQ(alerts_->shown, (std::vector<std::string>{"VPNPasswordFailed"}));
    // The profile request comes after the password in the switch. A refusal therefore stops it
    // before that request and leaves the user without a password.
    EXPECT_TRUE(sentTo("/QoxVPN/user/profile").empty());
    EXPECT_FALSE(user_->vpnPassword());

    answerPassword("pw-2");
    // Runs the retry that the alert was given. There is no second didSelectAccount(), so the retry
    // itself has to remember that vpn-2 was chosen.
    alerts_->lastRetry();
    drain();
    EXPECT_EQ(user_->vpnUsername(), "vpn-2");
    EXPECT_EQ(user_->vpnPassword(), "pw-2");
    EXPECT_EQ(credentials_->credential,
              (std::optional<std::pair<std::string, std::string>>{{"vpn-2", "pw-2"}}));
    // One request over both attempts: the refused one sent none and the retry sent one.
    EXPECT_EQ(sentTo("/QoxVPN/user/profile").size(), 1u);
    EXPECT_EQ(user_->email(), std::optional<std::string>("a@qox.test"));
    // Still the alert from the refusal; the successful retry adds no other.
    EXPECT_EQ(alerts_->shown.size(), 1u);
}

// The member-area button follows the account's test group at every appearance; the add-on
// table stays hidden while it has nothing to list, and nothing turns the switch-user button on.
TEST_F(ProfileScreenTest, TheTestGroupDecidesTheMemberAreaButtonAndTheAddonTableHidesWhenEmpty) {
    const struct {
        std::string group;
        bool hidden;
    } cases[] = {{"GroupA", false}, {"GroupB", true}};
    user_->setVpnUsername("vpn-5");
    for (const auto& entry : cases) {
        // The group is kept per account, under a key that starts with the VPN username. It has to
        // match the name set on user_ above, or the model would not find it.
        stores_.defaults->set("vpn-5.userTestGroup", entry.group);
        answerProfile(profileJson("vpn-5"));
        auto model = screen();
        model->appear();
        drain();
        EXPECT_EQ(model->hideMemberAreaButton.get(), entry.hidden) << entry.group;
        EXPECT_TRUE(model->hideAddonsTableView.get());
        EXPECT_FALSE(model->shouldShowSwitchUserButton.get());
        EXPECT_EQ(model->subscriptionStatusMessage.get(), std::nullopt);
        model->clearFields();
        EXPECT_EQ(model->expiryReason.get(), std::nullopt);
    }
}

// The profile's active add-ons fill the table; a later profile without them empties it.
TEST_F(ProfileScreenTest, TheAddonTableListsTheProfilesActiveAddons) {
    user_->setVpnUsername("vpn-5");
    auto profile = profileJson("vpn-5");
    profile["active_addons"] = json::array({{{"slug", "dedicated_ip"},
                                             {"title", "Dedicated IP"},
                                             {"expiry", "2030-01-01"},
                                             {"status", "active"}}});
    answerProfile(profile);
    auto model = screen();
    model->appear();
    drain();
    // An ASSERT, because the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(model->activeAddonsContent.get().size(), 1u);
    EXPECT_EQ(model->activeAddonsContent.get()[0].title, "Dedicated IP");
    EXPECT_FALSE(model->hideAddonsTableView.get());

    answerProfile(profileJson("vpn-5"));
    // The same model appears again, so its list has to be replaced by the new profile's and not
    // added to.
    model->appear();
    drain();
    EXPECT_TRUE(model->activeAddonsContent.get().empty());
    EXPECT_TRUE(model->hideAddonsTableView.get());
}

// The "copied" note stays two seconds after the last copy; an appearance takes it away.
TEST_F(ProfileScreenTest, TheCopiedNoteGoesTwoSecondsAfterTheLastCopy) {
    platform::FakeClock clock;
    auto timers = std::make_shared<platform::FakeTimerScheduler>(clock);
    auto store = std::make_shared<qox::account::ProfileModel>(networking_, user_);
    // The third member, the sign-out callback, stays empty as nothing here logs out. The fifth
    // puts the model's delay on the fake clock.
    auto model = ProfileScreenModel::create({store, preference_, {}, {}, timers});
    model->usernameCopied();
    EXPECT_TRUE(model->showUsernameCopiedLabel.get());
    // The copies come at 0 and 1500 ms. At 3000 ms the first stay would have ended at 2000, but
    // the second runs to 3500, which the last step of 500 ms reaches exactly.
    timers->advance(std::chrono::milliseconds(1500));
    model->usernameCopied();
    timers->advance(std::chrono::milliseconds(1500));
    EXPECT_TRUE(model->showUsernameCopiedLabel.get()) << "the second copy restarted the stay";
    timers->advance(std::chrono::milliseconds(500));
    EXPECT_FALSE(model->showUsernameCopiedLabel.get());

    // Hiding the note is not enough: a timer left over from this copy could cut short the stay of
    // a later one, so the pending count is checked as well.
    model->usernameCopied();
    model->appear();
    EXPECT_FALSE(model->showUsernameCopiedLabel.get());
    EXPECT_EQ(timers->pendingCount(), 0u) << "the reset dropped the timer";
}

// Supplies a translator made of a small function, so the expected texts do not depend on a
// language file. It knows two keys and returns any other key unchanged.
class ReferFriendTest : public AccountHarness {
  protected:
    static std::string referral(const json& members) { return envelope(200, "OK", members); }
    std::shared_ptr<ReferFriendModel> referFriend() {
        return ReferFriendModel::create({networking_, preference_, tracker_, "https://www.qox.test",
                                         [](const std::string& key) {
                                             // The text ends in an open bracket on purpose. The
                                             // shown message continues it with the error code and
                                             // the closing bracket, so a code of 7 would read "Coś
                                             // poszło nie tak. (7)".
                                             if (key == "api.error.generic") {
                                                 return std::string("Coś poszło nie tak. (");
                                             }
                                             return key == "refer.a.friend.sharing.message %@"
                                                        ? std::string("Join: %@")
                                                        : key;
                                         }});
    }
};

TEST_F(ReferFriendTest, TheLinkIsFetchedStoredAndHandedOnWithItsFallbacks) {
    auto model = referFriend();
    // Before any link: no share text, the site's root for copy (with a slash) and e-mail
    // (without).
    EXPECT_EQ(model->shareText(), std::nullopt);
    EXPECT_EQ(model->copiedText(), "https://www.qox.test/");
    EXPECT_EQ(model->emailBody(),
              std::string(ReferFriendModel::kEmailBody) + "https://www.qox.test");

    route("/QoxVPN/refer-a-friend/0",
          Reply::ok(referral({{"referral_link", "https://r.qox.test/abc"}, {"refer_id", "abc"}})));
    model->fetchReferralLink();
    drain();
    EXPECT_EQ(model->referralLink.get(), std::optional<std::string>("https://r.qox.test/abc"));
    EXPECT_EQ(model->shareText(), std::optional<std::string>("Join: https://r.qox.test/abc"));
    EXPECT_EQ(model->copiedText(), "https://r.qox.test/abc");
    // A search backwards from position 0 can match only at the start, so this tests a prefix.
    // Spaces in the subject have to be percent-encoded to be valid in a mailto address.
    EXPECT_EQ(model->mailtoUrl().rfind("mailto:?subject=Enhance%20internet", 0), 0u);
    EXPECT_NE(model->mailtoUrl().find("&body=Hey"), std::string::npos);

    // A reply without "refer_id" fails as a whole: tracked (in the fixed English text), shown
    // in the interface language, the old link kept.
    route("/QoxVPN/refer-a-friend/0",
          Reply::ok(referral({{"referral_link", "https://r.qox.test/new"}})));
    model->fetchReferralLink();
    drain();
    EXPECT_EQ(model->referralLink.get(), std::optional<std::string>("https://r.qox.test/abc"));
    const auto events = trackedEvents();
    // Exactly one, so the successful fetch before it must not have tracked a failure.
    EXPECT_EQ(std::count(events.begin(), events.end(), "app_fail_refer_a_friend_invite"), 1);
    // Reads the last tracked event, which means nothing may be tracked after the failure.
    const auto failure = analytics_->tracked().back()["properties"];
    // The code is taken from the event instead of being fixed here. What the test does fix is that
    // the tracked reason and the shown message are both built from that one code.
    const long code = failure["code"];
    EXPECT_EQ(failure["reason"], api::Networking::errorMessage(code));
    EXPECT_EQ(model->errorMessage.get(),
              std::optional<std::string>("Coś poszło nie tak. (" + std::to_string(code) + ")"));

    // The provider's own message is shown as it came.
    route("/QoxVPN/refer-a-friend/0", Reply::ok(envelope(404, "No link here"), 404));
    model->fetchReferralLink();
    drain();
    EXPECT_EQ(model->errorMessage.get(), std::optional<std::string>("No link here"));
}

TEST_F(ReferFriendTest, ASignOutForgetsTheLoginsLinkAndItsLateReply) {
    auto model = referFriend();
    route("/QoxVPN/refer-a-friend/0",
          Reply::ok(referral({{"referral_link", "https://r.qox.test/abc"}, {"refer_id", "abc"}})));
    model->fetchReferralLink();
    drain();
    // Set by hand, because the fetch succeeded and signedOut() needs an error to clear.
    model->errorMessage.set(std::string("down"));

    model->signedOut();
    EXPECT_EQ(model->referralLink.get(), std::nullopt);
    EXPECT_EQ(model->errorMessage.get(), std::nullopt);
    EXPECT_EQ(model->copiedText(), "https://www.qox.test/") << "not the earlier login's link";

    // A reply asked for before the sign-out belongs to the login that left.
    model->fetchReferralLink();
    // Comes between the request and drain(), so the reply is handled only once its login is gone.
    model->signedOut();
    drain();
    EXPECT_EQ(model->referralLink.get(), std::nullopt);

    // The route still gives the same answer. A sign-out drops the requests made before it but does
    // not disable the model, so a fetch begun afterwards fills the link again.
    model->fetchReferralLink();
    drain();
    EXPECT_EQ(model->referralLink.get(), std::optional<std::string>("https://r.qox.test/abc"));
}

TEST_F(ReferFriendTest, TheBannerHidesWhileConnectingAndItsClickOpensTheTab) {
    ReferFriendBannerModel banner([](const std::string& key) { return "<" + key + ">"; }, tracker_,
                                  stores_.center);
    using State = engine::EngineConnectionState;
    const struct {
        // The state arrives as std::any, as a notification carries it. The last two entries hold a
        // string and nothing at all, and both have to be ignored without an exception.
        std::any object;
        bool hidden;  // from shown
    } cases[] = {
        {connectionIn(State::Connecting), true},
        {connectionIn(State::Connected), false},
        {connectionIn(State::Disconnected), false},
        {connectionIn(State::UnableToConnect), false},
        {connectionIn(State::Redialing), false},
        {connectionIn(State::Disconnecting), false},
        {connectionIn(State::UnableToBrowse), false},
        {std::string("Connecting"), false},
        {std::any(), false},
    };
    for (const auto& entry : cases) {
        // Shown again before each entry, so the result belongs to that entry alone. A false in the
        // table therefore means "not hidden by this", which is not the same as "made visible"; the
        // hidden banner below tells the two apart.
        banner.hide.set(false);
        banner.engineStateChanged(entry.object);
        EXPECT_EQ(banner.hide.get(), entry.hidden);
    }
    // Redialing and the others leave a hidden banner hidden.
    banner.hide.set(true);
    banner.engineStateChanged(connectionIn(State::Redialing));
    EXPECT_TRUE(banner.hide.get());
    // A toggle of false brings the hidden banner back, which the state changes above do not do.
    banner.connectionDetailToggle(std::any(false));
    EXPECT_FALSE(banner.hide.get());
    // std::any keeps the exact type, so 1 is an int and not a bool. It is not read as true, and
    // the banner stays as it is.
    banner.connectionDetailToggle(std::any(1));
    EXPECT_FALSE(banner.hide.get());

    banner.viewWillAppear();
    banner.messageClicked();
    const auto events = trackedEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "app_view_notification"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "app_click_notification"), events.end());
    // The click reaches the main window as a posted notification whose object is the tab. The cast
    // below throws if the object has another type, so a change of type fails the test as well.
    const auto& shown = stores_.posts.back();
    EXPECT_EQ(shown.name, kit::AppMainViewController::kAppShowController);
    EXPECT_EQ(std::any_cast<kit::AppMainViewController::Tab>(shown.object),
              kit::AppMainViewController::Tab::ReferFriend);
}

TEST(SetupDevicesTest, TagsOpenTheirPlatformPagesAndNothingElse) {
    const std::vector<std::string> expected = {"/windows",    "/android", "/ios",
                                               "/android-tv", "/chrome",  "/firefox"};
    // The tag is the position in the list: 0 gives /windows and 5 gives /firefox. Reordering the
    // pages would send existing tags to the wrong platform.
    for (int tag = 0; tag < 6; ++tag) {
        EXPECT_EQ(setupDevicePath(tag), expected[static_cast<std::size_t>(tag)]);
    }
    // One step past either end gives no path instead of reading outside the range.
    EXPECT_EQ(setupDevicePath(6), std::nullopt);
    EXPECT_EQ(setupDevicePath(-1), std::nullopt);
}

TEST(SetupDevicesTest, DeviceRecordsReadTheirOwnKeysAndRequireEveryOne) {
    const nlohmann::json device = {{"url", "https://qox.test/windows"},
                                   {"title", "Windows"},
                                   {"dark_x2", "ZGFyaw=="},
                                   {"light_x2", "bGlnaHQ="}};
    // The same device is listed twice and both are kept, so decoding does not merge duplicates.
    const auto list = SetupDevicesModel::Devices::decode({{"setup_devices", {device, device}}});
    ASSERT_TRUE(list.ok()) << list.error().localizedDescription;
    ASSERT_EQ(list.value().devices.size(), 2u);
    const auto& first = list.value().devices[0];
    EXPECT_EQ(first.urlString, "https://qox.test/windows");
    EXPECT_EQ(first.name, "Windows");
    // The image data stays the text that came in; decoding the record does not unpack it.
    EXPECT_EQ(first.imageDataDark, "ZGFyaw==");
    EXPECT_EQ(first.imageDataLight, "bGlnaHQ=");
    // The members and the JSON use different names, such as name for "title" and imageDataDark for
    // "dark_x2". Encoding back to the same object shows that the mapping agrees in both
    // directions.
    EXPECT_EQ(first.encode(), device);
    for (const char* key : {"url", "title", "dark_x2", "light_x2"}) {
        SCOPED_TRACE(key);
        // A fresh copy for each key, so just one member is wrong at a time and a refusal can be
        // put down to it.
        auto spoiled = device;
        spoiled.erase(key);
        EXPECT_FALSE(SetupDevicesModel::Devices::Device::decode(spoiled).ok());
        // Puts the key back with a number in it: a value of the wrong type is refused like a
        // missing one.
        spoiled[key] = 5;
        EXPECT_FALSE(SetupDevicesModel::Devices::Device::decode(spoiled).ok());
    }
    // A missing "setup_devices" is an error and is not taken for an empty list.
    EXPECT_FALSE(SetupDevicesModel::Devices::decode(nlohmann::json::object()).ok());
}

TEST(SetupDevicesTest, OnlyATextThatIsExactlyOneWebLinkOpens) {
    // The link has to fill the whole text, so a word before it, a space after it or a second link,
    // even one joined on without a space, gives nothing. The scheme has to be written out and be
    // http or https, which rules out script and file addresses and a bare host name.
    const std::vector<std::pair<std::string, bool>> cases{
        {"https://qox.test/windows", true},
        {"http://qox.test/a?b=c", true},
        {"word https://qox.test/windows", false},
        {"https://qox.test/windows ", false},
        {"https://qox.test/a https://qox.test/b", false},
        {"https://qox.test/ahttps://qox.test/b", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"qox.test/windows", false},
        {"", false},
    };
    for (const auto& [text, opens] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SetupDevicesModel::singleLink(text).has_value(), opens);
    }
}

// Uses a presenter that records alerts instead of showing them, so the texts compared below are
// catalogue keys and not translated sentences.
TEST(KitAccountAlertsTest, TheFlowsFailuresReachTheCatalogueWithTheirRetry) {
    auto presenter = std::make_shared<kit::RecordingAlertPresenter>();
    kit::AlertContext context;
    context.presenter = presenter;
    kit::KitAccountAlerts alerts(context, kit::AppScreen::Login, nullptr);
    int retries = 0;
    // A foreign answer (state mismatch) says so rather than blaming the account details.
    alerts.showUserInfoFailed(Error{"SignIn", 3, "state", {}}, [&] { ++retries; });
    // An ASSERT, because last() below needs an alert to have been recorded.
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->last().informative.value, "sign.in.failed.foreign.answer");
    EXPECT_EQ(presenter->last().shownButtons(), (std::vector<std::string>{"retry", "ok"}));
    // Presses the first button, which the list above gives as "retry"; the alert then has to run
    // the callback it was passed.
    presenter->answer(kit::AlertSpec::kFirstButton);
    EXPECT_EQ(retries, 1);

    alerts.showVPNPasswordFailed(Error{"LoginError", 1, "x", {}}, [&] { ++retries; });
    EXPECT_EQ(presenter->last().informative.value, "vpn.password.failed");
    // Takes the error alone: unlike the two calls above, this one is given no retry.
    alerts.showImportTokenFailed(Error{"Migrate", 1, "x", {}});
    EXPECT_EQ(presenter->last().informative.value, "import.token.failed");
    presenter->shown.clear();
}

}  // namespace
}  // namespace qox::ui::account
