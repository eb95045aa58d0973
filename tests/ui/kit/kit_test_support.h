/*
 * Supplies the kit tests with an alert context built over fakes and with a main queue that the
 * test drains itself. KitFixture extends the catalogue fixture, creates the further collaborators
 * as members and hands them to the context in its constructor; alert() then builds alerts from
 * that context. A test sets up the fakes, acts on an alert and reads what the fakes recorded.
 * ScopedManualMainQueue is separate: it swaps the main queue's shared backend for as long as it
 * lives.
 */
#pragma once

#include "../../support/link_config.h"
#include "catalogue_test_support.h"
#include "core/app_query_items.h"
#include "core/web_link.h"
#include "platform/deployment_config.h"
#include "platform/fake_timer_scheduler.h"
#include "platform/fakes.h"
#include "platform/manual_main_queue.h"
#include "ui/kit/alert.h"
#include "ui/kit/fakes.h"

#include <memory>

namespace qox::kit::test {

using test_support::linkConfig;

// The country offers a single protocol, so a test about choosing between protocols has to add
// records of its own.
inline sdk::Country sdkCountry(const std::string& code, const std::string& name) {
    sdk::Country country;
    country.code = code;
    country.name = name;
    sdk::ProtocolRecord record("IPSEC");
    record.name = "IPSEC";
    country.protocols = std::vector{record};
    return country;
}

// A drained main queue for the test's scope, put back afterwards.
class ScopedManualMainQueue {
  public:
    ScopedManualMainQueue() : queue_(std::make_shared<platform::ManualMainQueue>()) {
        // Done before the swap, so the queue already belongs to this thread when other code can
        // first reach it.
        queue_->adoptCurrentThread();
        // Must be read before setBackend; afterwards it would name the manual queue, and the
        // destructor would restore the wrong one.
        previous_ = platform::MainQueue::backend();
        platform::MainQueue::setBackend(queue_);
    }
    // Restores what was current at construction, so overlapping scopes must end in reverse order
    // of their creation.
    ~ScopedManualMainQueue() { platform::MainQueue::setBackend(previous_); }
    // A copy would restore the backend a second time, possibly while the original scope is still
    // in use.
    ScopedManualMainQueue(const ScopedManualMainQueue&) = delete;
    ScopedManualMainQueue& operator=(const ScopedManualMainQueue&) = delete;
    std::size_t drain() { return queue_->drain(); }

  private:
    std::shared_ptr<platform::ManualMainQueue> queue_;
    std::shared_ptr<platform::MainQueue::Backend> previous_;
};

// Every collaborator of the alerts as a fake over stores in a temp folder, signed in as
// "alice"; the engine records its dials.
struct KitFixture : catalogue::test::CatalogueFixture {
    // The members declared further down are initialised before this body runs, so the pointers
    // handed to the context here are already set.
    KitFixture() {
        inventory->list = std::vector{sdkCountry("DE", "Germany"), sdkCountry("PL", "Poland")};
        context.presenter = presenter;
        context.localizer = localizer;
        context.eventTracker = tracker;
        context.user = stores.user();
        context.preservedPreferences = preferences;
        context.appPreferences = appPreferences;
        context.appManager = appManager;
        context.workspace = workspace;
        context.webLinks = std::make_shared<core::WebLinks>(
            core::WebLinks::fromConfig(platform::DeploymentConfig(linkConfig())).value());
        context.queryItems = std::make_shared<core::AppQueryItems>("2.5.0 (7)", stores.defaults,
                                                                   [] { return true; });
        context.linkSalt = "qoxsal";
        context.timers = timers;
        // A plain address, unlike the shared pointers around it: it must not be used once stores
        // is gone.
        context.center = &stores.center;
        context.vpn = vpn;
        context.catalogue = fetcher;
        context.engine = engine;
        // Notes the kill switch setting at the moment of the call, before done runs, so a test can
        // tell whether the preference was changed before or after signing out. The lambda holds
        // this, so it must not be called after the fixture's end.
        context.signOut = [this](auto done) {
            signOuts.push_back(preferences->enableIKS() ? "signed out, kill switch on"
                                                        : "signed out, kill switch off");
            // Read at call time, so a test can still change the outcome after the alert has been
            // made. The answer arrives before signOut returns.
            done(signOutSucceeds);
        };
        // A constant time keeps anything derived from it the same on every run.
        context.referenceDateNow = [] { return 800000000.5; };
    }

    // Recorded completions hold their alerts, which hold the presenter: let them go.
    ~KitFixture() { presenter->shown.clear(); }

    std::shared_ptr<Alert> alert() { return Alert::make(context); }

    std::shared_ptr<RecordingAlertPresenter> presenter =
        std::make_shared<RecordingAlertPresenter>();
    std::shared_ptr<core::Localizer> localizer =
        std::make_shared<core::Localizer>(std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
    std::shared_ptr<api::AppManager> appManager = std::make_shared<api::AppManager>(
        stores.defaults, std::make_shared<platform::MemoryKeychain>("AppManager"));
    std::shared_ptr<platform::FakeWorkspace> workspace =
        std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
    // Built on the clock above, which must stay declared first because members initialise in
    // declaration order. Moving the fake clock is how a test reaches a timer's due time.
    std::shared_ptr<platform::FakeTimerScheduler> timers =
        std::make_shared<platform::FakeTimerScheduler>(*clock);
    std::shared_ptr<FakeVpnControls> vpn = std::make_shared<FakeVpnControls>();
    std::shared_ptr<catalogue::test::FakeInventory> inventory =
        std::make_shared<catalogue::test::FakeInventory>();
    std::shared_ptr<catalogue::FavoritesStore> store = std::make_shared<catalogue::FavoritesStore>(
        preferences, appPreferences, tracker, lock, stores.center);
    // Takes store, inventory and clock, so those three must stay declared above it.
    std::shared_ptr<catalogue::EngineDataFetcher> fetcher =
        std::make_shared<catalogue::EngineDataFetcher>(store, tracker, inventory, stores.bundle,
                                                       clock);
    std::shared_ptr<catalogue::test::RecordingEngine> engine =
        std::make_shared<catalogue::test::RecordingEngine>();
    std::vector<std::string> signOuts;
    bool signOutSucceeds = true;  // false: the user keeps a live connection when asked
    AlertContext context;
};

}  // namespace qox::kit::test
