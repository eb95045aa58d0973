// The settings pages' decisions over real stores in a temp folder, the kit's recording alert
// presenter and the platform's fakes.
#include "../../support/null_tracking.h"
#include "kit_test_support.h"
#include "platform/fakes.h"
#include "platform/log.h"
#include "store_test_support.h"
#include "ui/kit/fakes.h"
#include "ui/settings/general_model.h"
#include "ui/settings/language_picker_model.h"
#include "ui/settings/languages_page_model.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qox::settings {
namespace {

using Via = core::PreservedPreferences::AutoConnectVia;

// Keeps tracked events in memory in call order. The override does not call the base, so a test
// sees exactly what the model passed in.
class RecordingTracker : public core::EventTracker {
  public:
    explicit RecordingTracker(std::shared_ptr<platform::UserDefaults> defaults)
        : EventTracker(std::make_shared<test_support::NullTracking>(), std::move(defaults),
                       "PRODUCTION", "GroupA", std::make_shared<platform::FakeClock>()) {}
    void track(Event event, const std::optional<nlohmann::json>& properties) override {
        // An event without properties is recorded as JSON null, so tests compare plain JSON and
        // need not unwrap an optional.
        events.emplace_back(event, properties.value_or(nlohmann::json()));
    }
    std::vector<std::pair<Event, nlohmann::json>> events;
};

// Joins the settings models to one set of stores and fakes. The tests keep the same shared objects
// the models receive, so a test can change a fake after building a model and the model meets the
// new state. GoogleTest builds a new fixture for each test, so counters, recorded alerts and log
// lines start empty.
class SettingsPagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        (void)stores_.defaults->set("UserPreferences.vpnUsername", "vpnuser");
        localizer_ = std::make_shared<core::Localizer>(
            std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR, stores_.folder));
        // The sink captures this fixture, so TearDown has to put the previous one back before the
        // fixture is destroyed; otherwise a later log line would write into freed memory.
        previousSink_ =
            platform::Log::setSink([this](std::string_view line) { lines_.emplace_back(line); });
        kit::Relauncher::Environment relaunch;
        relaunch.workspace = workspace_;
        relaunch.executablePath = "/opt/qoxvpn/QoxVPN";
        // Counts the request instead of ending the process, which would stop the test run.
        relaunch.terminate = [this] { ++terminations_; };
        alerts_.presenter = presenter_;
        alerts_.localizer = localizer_;
        alerts_.preservedPreferences = preference_;
        alerts_.vpn = vpn_;
        alerts_.relauncher = std::make_shared<kit::Relauncher>(std::move(relaunch));
        // A plain pointer into stores_. It stays valid because stores_ is declared before alerts_
        // and is therefore destroyed after it.
        alerts_.center = &stores_.center;
    }
    void TearDown() override { platform::Log::setSink(previousSink_); }

    // Each call builds a new model over the same services, so two calls act like two pages opened
    // on shared state. The tests use this to show that the result lives in the stores and not in
    // one model.
    std::shared_ptr<GeneralModel> general() {
        GeneralModel::Services services;
        services.preference = preference_;
        services.appPreferences = appPreferences_;
        services.eventTracker = tracker_;
        services.loginItem = loginItem_;
        services.launcherBundleIdentifier = "com.qox.vpn.launcher";
        services.sleepAssertion = sleep_;
        services.alerts = alerts_;
        return std::make_shared<GeneralModel>(std::move(services));
    }
    // Matches part of a line among all lines logged since SetUp. The list is not cleared between
    // steps, so a text logged earlier in the same test still counts.
    bool logged(std::string_view text) const {
        return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    // Must stay the first member: the initialisers below read its defaults, centre, keychain and
    // bundle, and members are initialised in declaration order.
    core::store_test::StoreFixture stores_;
    std::shared_ptr<core::Localizer> localizer_;
    std::shared_ptr<core::PreservedPreferences> preference_ =
        std::make_shared<core::PreservedPreferences>(stores_.defaults, stores_.user(),
                                                     stores_.center);
    std::shared_ptr<core::AppPreferences> appPreferences_ = std::make_shared<core::AppPreferences>(
        stores_.defaults, stores_.appKeychain, stores_.center, stores_.bundle);
    std::shared_ptr<RecordingTracker> tracker_ =
        std::make_shared<RecordingTracker>(stores_.defaults);
    std::shared_ptr<platform::FakeLoginItem> loginItem_ =
        std::make_shared<platform::FakeLoginItem>();
    std::shared_ptr<platform::FakePowerAssertion> power_ =
        std::make_shared<platform::FakePowerAssertion>();
    // Shared by each model that general() returns, which lets a second page find the lock the
    // first one took.
    std::shared_ptr<SleepAssertion> sleep_ = std::make_shared<SleepAssertion>(power_);
    std::shared_ptr<kit::RecordingAlertPresenter> presenter_ =
        std::make_shared<kit::RecordingAlertPresenter>();
    std::shared_ptr<kit::FakeVpnControls> vpn_ = std::make_shared<kit::FakeVpnControls>();
    std::shared_ptr<platform::FakeWorkspace> workspace_ =
        std::make_shared<platform::FakeWorkspace>();
    kit::AlertContext alerts_;
    int terminations_ = 0;
    std::vector<std::string> lines_;
    platform::Log::Sink previousSink_;
};

// A chosen title stores the first option that has it: the title AutoSelect shares with
// Recommended stores AutoSelect, and an unknown one too. Location without a location stores
// the United States at once.
TEST_F(SettingsPagesTest, AutoConnectTitleStoresTheFirstMatchingOption) {
    auto model = general();
    const struct {
        std::string title;
        Via stored;
    } cases[] = {
        {core::PreservedPreferences::title(Via::Recommended), Via::AutoSelect},
        {core::PreservedPreferences::title(Via::LastConnected), Via::LastConnected},
        {core::PreservedPreferences::title(Via::Location), Via::Location},
        {"No such option", Via::AutoSelect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Drops the place an earlier row left behind. Without this the last row, which follows
        // Location, would start with the United States still stored, and the check that AutoSelect
        // has no location would say nothing about that row.
        model->setAutoConnectLocation(std::nullopt);
        EXPECT_EQ(model->setAutoConnectSelectedOption(c.title), c.stored);
        EXPECT_EQ(preference_->autoConnectVia(), c.stored);
        // Expected to be empty for each option but Location. The Location row gets its place from
        // the selection call above, as the test stores none itself.
        const auto location = model->autoConnectLocation();
        EXPECT_EQ(location.has_value(), c.stored == Via::Location);
        if (location) {
            EXPECT_EQ(location->id, "US");
            EXPECT_EQ(location->code, "US");
            EXPECT_EQ(location->name, "United States");
            EXPECT_EQ(location->type, catalogue::ServerType::Country);
        }
    }
}

// Reading Location with no location stored stores the United States; leaving the page with
// Location and still no location goes back to AutoSelect.
TEST_F(SettingsPagesTest, LocationWithoutAPlaceIsFilledOnReadAndRevertedOnLeaving) {
    auto model = general();
    preference_->setAutoConnectVia(Via::Location);
    // This read is what fills the missing place, so it has to come before the next line, which
    // dereferences the location without checking it.
    EXPECT_EQ(model->autoConnectSelectedOption(), Via::Location);
    EXPECT_EQ(model->autoConnectLocation()->id, "US");
    // A stored location that does not decode counts as none.
    (void)stores_.defaults->set(preference_->key("autoConnectServer"), "not a location");
    EXPECT_EQ(model->autoConnectSelectedOption(), Via::Location);
    EXPECT_EQ(model->autoConnectLocation()->id, "US");

    // Removes the place but leaves the choice at Location, the one state that leaving the page has
    // to undo.
    model->setAutoConnectLocation(std::nullopt);
    model->pageDidDisappear();
    EXPECT_EQ(preference_->autoConnectVia(), Via::AutoSelect);

    // With a location the choice stays.
    model->setAutoConnectSelectedOption(core::PreservedPreferences::title(Via::Location));
    // Choosing Location by title has just stored the United States, so this time there is a place
    // and nothing is reverted.
    model->pageDidDisappear();
    EXPECT_EQ(preference_->autoConnectVia(), Via::Location);
}

// A refused autostart entry or sleep lock keeps the stored value, shows the error alert and
// answers the switch's previous position; an accepted one stores the choice.
TEST_F(SettingsPagesTest, RefusedLoginItemAndSleepLockRevertTheSwitch) {
    const struct {
        const char* name;
        bool on;
        bool refused;
    } cases[] = {
        {"login on", true, false},
        {"login off", false, false},
        {"login on refused", true, true},
        {"login off refused", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = general();
        // Starts from the opposite of the requested position, so a kept value and a stored one can
        // be told apart. In "login on refused" the preference starts false, true is asked for, and
        // both the answer and the preference must be false.
        preference_->setLaunchOnStartUp(!c.on);
        // Set in every row, because the fake is shared and a failure left from one row would
        // refuse the next.
        loginItem_->failure =
            c.refused ? std::optional(Error{"LoginItem", 3, "read-only"}) : std::nullopt;
        presenter_->shown.clear();
        EXPECT_EQ(model->setLaunchOnStartUp(c.on), c.refused ? !c.on : c.on);
        EXPECT_EQ(preference_->launchOnStartUp(), c.refused ? !c.on : c.on);
        // The entry follows accepted requests only, so the order of rows matters. "login off"
        // removes the entry that "login on" made, and the two refused rows leave it absent. In the
        // last row the preference therefore stays true while the entry is still missing.
        EXPECT_EQ(loginItem_->isEnabled("com.qox.vpn.launcher"), !c.refused && c.on);
        // An assertion and not an expectation, since the checks below read the last alert and need
        // one to exist.
        ASSERT_EQ(presenter_->shown.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(presenter_->last().style, kit::AlertStyle::Critical);
            EXPECT_EQ(presenter_->last().message.value, localizer_->string("alert.title.error"));
            EXPECT_EQ(presenter_->last().informative.value,
                      localizer_->string("settings.preference-not-changed.alert.message"));
        }
    }

    auto model = general();
    presenter_->shown.clear();
    // The sleep lock fails first and then succeeds on the same model, which shows that a refusal
    // does not block a later attempt.
    power_->beginError = Error{"PowerAssertion", 2, "logind refused"};
    EXPECT_FALSE(model->setPreventSleep(true));
    EXPECT_FALSE(preference_->preventSleep());
    EXPECT_EQ(presenter_->shown.size(), 1u);
    power_->beginError.reset();
    EXPECT_TRUE(model->setPreventSleep(true));
    EXPECT_TRUE(preference_->preventSleep());
    // Stops the test unless exactly one lock is held, as the next line dereferences the first
    // entry. The entry's second part is the reason given for the lock.
    ASSERT_EQ(power_->held.size(), 1u);
    EXPECT_EQ(power_->held.begin()->second, SleepAssertion::kReason);
    // A second page turning it on again takes no second lock; off releases the one.
    EXPECT_TRUE(general()->setPreventSleep(true));
    // Still one, because both models use the same SleepAssertion. That is also why the first model
    // alone can release it below.
    EXPECT_EQ(power_->held.size(), 1u);
    EXPECT_FALSE(model->setPreventSleep(false));
    EXPECT_TRUE(power_->held.empty());
    // The stored id must go together with the lock; one left behind would make the next request
    // look already satisfied.
    EXPECT_FALSE(sleep_->sleepAssertionId());
}

// Clearing while connecting or connected only warns; otherwise the first button clears, and
// each page then puts back what it shows on.
TEST_F(SettingsPagesTest, ClearPreferencesWarnsWhileBusyAndResetsAfterConfirmation) {
    kit::test::ScopedManualMainQueue queue;
    // Both entry points are tried for each status, one of them without a window, so two warnings
    // are expected per round.
    for (int status : {kit::VpnControls::kConnecting, kit::VpnControls::kConnected}) {
        vpn_->currentStatus = status;
        presenter_->shown.clear();
        general()->clearPreferences(nullptr);
        general()->clearPreferencesFromAppPage();
        ASSERT_EQ(presenter_->shown.size(), 2u);
        for (const auto& shown : presenter_->shown)
            EXPECT_EQ(shown.spec.message.value, "clear.preference.alert.connected.title");
    }
    vpn_->currentStatus = 0;
    auto model = general();
    // Each value is moved away from the one expected after the reset, for example theme tag 2
    // where 0 is expected, so a reset that does nothing fails the checks below.
    preference_->setLaunchOnStartUp(false);
    preference_->setAutomaticallyCheckForUpdate(false);
    preference_->setReconnectOnLaunch(true);
    preference_->setAutomaticProtocol(false);
    appPreferences_->setHideFromDock(true);
    model->setSelectedThemeTag(2);
    model->setAutoConnectSelectedOption(core::PreservedPreferences::title(Via::Location));
    presenter_->shown.clear();
    model->clearPreferences(this);
    ASSERT_EQ(presenter_->shown.size(), 1u);
    EXPECT_EQ(presenter_->last().message.value, "clear.preference.alert.title");
    // Answers the open question as a user would; the clear runs from this answer and not from the
    // call that showed the alert.
    ASSERT_TRUE(presenter_->answer(kit::AlertSpec::kFirstButton));
    // The refresh notice must be the last one posted, so listeners hear it after any other notice
    // the clear sends.
    EXPECT_EQ(stores_.postedNames().back(), core::PreservedPreferences::kPreferencesRefreshed);

    // The general page restores launch on start-up, the update check, the dock setting and the
    // automatic connection. The app settings page restores reconnecting, the automatic protocol
    // and the theme, so each reset is checked on its own.
    model->resetGeneralAfterClear();
    EXPECT_TRUE(preference_->launchOnStartUp());
    EXPECT_TRUE(preference_->automaticallyCheckForUpdate());
    EXPECT_FALSE(appPreferences_->hideFromDock());
    EXPECT_EQ(preference_->autoConnectVia(), Via::AutoSelect);
    EXPECT_FALSE(model->autoConnectLocation());

    // Turned on again just before the second reset, so the false below can come only from that
    // reset and not from the clear.
    preference_->setReconnectOnLaunch(true);
    model->resetAppSettingsAfterClear();
    EXPECT_FALSE(preference_->reconnectOnLaunch());
    EXPECT_TRUE(preference_->automaticProtocol());
    EXPECT_EQ(model->selectedThemeTag(), 0);
}

// The language sheet: rows named in English and in their own words, the current one marked;
// Change only off that row, storing the code; Cancel stores nothing.
TEST_F(SettingsPagesTest, LanguageSheetOffersChangeOnlyForAnotherLanguage) {
    const LanguagePickerModel::Namer english = [](const std::string& code) {
        if (code == "en") return std::optional<std::string>("English");
        if (code == "pl") return std::optional<std::string>("Polish");
        if (code == "de") return std::optional<std::string>("German");
        return std::optional<std::string>();
    };
    const LanguagePickerModel::Namer own = [](const std::string& code) {
        return code == "pl" ? std::optional<std::string>("polski") : std::nullopt;
    };
    LanguagePickerModel fresh(appPreferences_);
    // Four codes give two rows, and "en" comes first although "de" precedes it in the input. "xx"
    // has no name in either namer and "de" has only an English one; both are left out. "en" has no
    // name of its own here either, so its row shows the English name alone, marked as current
    // before any choice is stored.
    fresh.loadLanguages({"de", "en", "xx", "pl"}, english, own);
    EXPECT_EQ(fresh.languages(), (std::vector<LanguagePickerModel::Language>{
                                     {"en", "English", true}, {"pl", "Polish - polski", false}}));

    appPreferences_->setPreferredLanguageCode("pl");
    LanguagePickerModel picker(appPreferences_);
    picker.loadLanguages({"en", "pl"}, english, own);
    EXPECT_FALSE(picker.enableChangeButton());
    // Row 1 is "pl", the language in use, so selecting it offers no change.
    picker.setSelectionIndexes({1});
    EXPECT_FALSE(picker.enableChangeButton());
    picker.setSelectionIndexes({});
    EXPECT_FALSE(picker.enableChangeButton());
    // With no row selected there is no result at all, which differs from the cancelled result
    // below. The stored code checked afterwards shows that neither call wrote anything.
    EXPECT_EQ(picker.changeClicked(), std::nullopt);
    EXPECT_EQ(picker.cancelClicked(), LanguagePickerModel::kCancelled);
    EXPECT_EQ(appPreferences_->preferredLanguageCode(), "pl");
    // Row 0 is "en" while "pl" is stored, so the button turns on and the change stores the row's
    // code.
    picker.setSelectionIndexes({0});
    EXPECT_TRUE(picker.enableChangeButton());
    EXPECT_EQ(picker.changeClicked(), LanguagePickerModel::kChanged);
    EXPECT_EQ(appPreferences_->preferredLanguageCode(), "en");

    // After the sheet, the page tracks the change and asks to restart.
    general()->languageSheetDidEnd(LanguagePickerModel::kChanged, "polski", "English", this);
    ASSERT_EQ(tracker_->events.size(), 1u);
    EXPECT_EQ(tracker_->events[0].second,
              (nlohmann::json{{"current_language", "polski"}, {"selected_language", "English"}}));
    // The expected array holds the code "en", stored by the picker above, and not the display name
    // "English" passed to the page.
    EXPECT_EQ(stores_.defaults->arrayForKey(GeneralModel::kAppleLanguagesKey),
              nlohmann::json::array({"en"}));
    EXPECT_EQ(presenter_->last().message.value, "setting.change.language.alert.title");
    general()->languageSheetDidEnd(LanguagePickerModel::kCancelled, "English", "English", this);
    // The count stays at one, so a cancelled sheet is not tracked.
    EXPECT_EQ(tracker_->events.size(), 1u);
}

// The languages panel: the language in use only logs; busy shows the connected notice;
// otherwise a confirmed change stores it and relaunches the executable itself with an argument
// list (no shell), a cancelled one changes nothing.
TEST_F(SettingsPagesTest, LanguagesPanelConfirmsThenStoresAndRelaunches) {
    // Declared before the manager that is built with it, so it is also destroyed after the
    // manager.
    core::OnceTokens once;
    platform::NotificationCenter center;
    auto manager =
        std::make_shared<core::LanguageManager>(stores_.defaults, center, localizer_, once);
    auto page = std::make_shared<LanguagesPageModel>(manager, alerts_);
    // Only its address is used, as a non-null parent window for the alerts.
    const int window = 0;
    EXPECT_EQ(page->setInitialRadioButtons(), (LanguagesPageModel::Radios{true, false}));
    // A code that is neither of the two offered languages selects no radio button.
    EXPECT_EQ(LanguagesPageModel::updateRadioButtons("de"), (LanguagesPageModel::Radios{}));

    page->requestLanguage("en", &window);
    EXPECT_TRUE(logged("Language is already English."));
    // The language in use must return before any question is shown; the log line is its only
    // visible effect.
    EXPECT_TRUE(presenter_->shown.empty());

    for (int status : {kit::VpnControls::kConnecting, kit::VpnControls::kConnected}) {
        vpn_->currentStatus = status;
        page->requestLanguage("pl", &window);
        EXPECT_EQ(presenter_->last().informative.value,
                  "alert.message.confirmLanguageChange.connected");
    }
    vpn_->currentStatus = 0;
    presenter_->shown.clear();
    page->requestLanguage("pl", &window);
    // Exactly one alert since the clear above, so the answer below goes to this question and not
    // to a notice from the loop.
    ASSERT_EQ(presenter_->shown.size(), 1u);
    EXPECT_EQ(presenter_->last().message.value, "alert.title.confirmLanguageChange");
    ASSERT_TRUE(presenter_->answer(kit::AlertSpec::kSecondButton));
    EXPECT_TRUE(logged("User cancelled changing language to Polish."));
    EXPECT_EQ(manager->currentLanguage(), "en");
    EXPECT_TRUE(workspace_->launches.empty());

    // The same request after a cancel has to ask again, which shows that the cancelled question
    // left nothing behind.
    page->requestLanguage("pl", &window);
    ASSERT_TRUE(presenter_->answer(kit::AlertSpec::kFirstButton));
    EXPECT_EQ(manager->currentLanguage(), "pl");
    // Reads the stored value as well as the manager's own, because the relaunched process can
    // learn the new language only from what was stored.
    EXPECT_EQ(stores_.defaults->stringForKey(core::LanguageManager::kPreferredLanguageCodeKey),
              "pl");
    ASSERT_EQ(workspace_->launches.size(), 1u);
    EXPECT_EQ(workspace_->launches[0].path, "/opt/qoxvpn/QoxVPN");
    EXPECT_EQ(workspace_->launches[0].arguments,
              std::vector<std::string>{kit::Relauncher::kRelaunchedArgument});
    // One termination for one launch: the old instance is asked to quit once the change is
    // confirmed.
    EXPECT_EQ(terminations_, 1);

    // A panel closed while the question is open ignores its answer.
    page->requestLanguage("en", &window);
    // Drops the test's only reference while the question is still open. "pl" is now in use, so
    // asking for "en" was a real change. The answer is still delivered, yet the language stays
    // "pl" and no second launch is made, so the pending answer must not keep the page alive.
    page.reset();
    ASSERT_TRUE(presenter_->answer(kit::AlertSpec::kFirstButton));
    EXPECT_EQ(manager->currentLanguage(), "pl");
    EXPECT_EQ(workspace_->launches.size(), 1u);
}

}  // namespace
}  // namespace qox::settings
