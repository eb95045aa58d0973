// The location lists over the large inventory (100 countries, 2,000 cities), offscreen: one
// keystroke into the real search field until the list's viewport has repainted, against the
// model's own filtering for the same text; and a new country list to the repainted table,
// against assigning the model's content alone. Targets: each under one 16 ms frame; at most
// twice the model's own work where that is measurable (the 2,000-city list).
//
// 8-core box shared with seven other builds, medians: a country keystroke 0.28-0.49 ms against
// the model's 8-10 µs; a new country list 0.26-0.89 ms against assigning it 1.6 µs; a city
// keystroke 0.60-0.69 ms against the model's 0.32-0.36 ms (1.9×). All far under 16 ms. A city
// keystroke stays near the model's own work because the rows are drawn once per list, order and
// measurement; a keystroke hands the list only the matches' places, shared rather than copied,
// and the list's state takes the published list as it comes and keeps places, not records; and
// the loop lets go of what the event loop would (the field's clear button, fading in and out,
// leaves objects to delete that would otherwise pile up in this loop).
#include "api/app_manager.h"
#include "catalogue/cities_controller_model.h"
#include "catalogue/countries_model.h"
#include "catalogue/engine_data_fetcher.h"
#include "catalogue/favorites_store.h"
#include "catalogue/location_list_builder.h"
#include "platform/clock.h"
#include "platform/fakes.h"
#include "platform/main_queue.h"
#include "platform/manual_main_queue.h"
#include "platform/memory_keychain.h"
#include "provider/inventory_generator.h"
#include "sdk/inventory.h"
#include "store_test_support.h"
#include "ui/kit/row_list_view.h"
#include "ui/kit/tab_button.h"
#include "ui/kit/text_fields.h"
#include "ui/locations/city_list_screen.h"
#include "ui/locations/country_list_screen.h"
#include "ui/locations/explore_tabs.h"
#include "ui/locations/left_panel_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace qox;

struct Catalogue {
    Catalogue() {
        auto app = stores.appPreferences();
        auto inventory = sdk::Inventory::fromJsonText(
            provider::generateInventory(provider::InventoryShape::large()).dump());
        catalogue::LocationListBuilder builder(app, stores.center);
        std::optional<catalogue::Server> recommended;
        countries = builder.buildServers(inventory.value().countries(), {}, recommended, {});
        for (const auto& country : countries) {
            for (const auto& city : country->servers.value_or(std::vector<catalogue::ServerPtr>{}))
                cities.push_back(city);
        }
    }
    core::store_test::StoreFixture stores;
    std::shared_ptr<core::PreservedPreferences> preferences =
        std::make_shared<core::PreservedPreferences>(stores.preserved());
    std::vector<catalogue::ServerPtr> countries;
    std::vector<catalogue::ServerPtr> cities;
};

Catalogue& large() {
    static Catalogue catalogue;
    return catalogue;
}

std::shared_ptr<catalogue::CountriesModel> countriesModel() {
    auto& c = large();
    catalogue::CountriesModel::Services services;
    services.preference = c.preferences;
    services.center = &c.stores.center;
    auto model = catalogue::CountriesModel::create(services);
    model->countriesContent.set(c.countries);
    model->content.set(c.countries);
    return model;
}

std::shared_ptr<catalogue::CitiesControllerModel> citiesModel() {
    auto& c = large();
    auto model = catalogue::CitiesControllerModel::create(
        {nullptr, nullptr, c.preferences, nullptr, nullptr, &c.stores.center});
    return model;
}

// Alternately types "a" and erases it, so each keystroke changes the list. Objects a keystroke
// lets go of later (the field's clear button fades in and out) go as the event loop lets them:
// kept, they would pile up and every later keystroke would walk them.
template <typename Screen>
void typeAndRepaint(benchmark::State& state, Screen& screen) {
    auto* field = screen.searchField();
    auto* viewport = screen.list()->viewport();
    bool typed = false;
    for (auto _ : state) {
        QTest::keyClick(field, typed ? Qt::Key_Backspace : Qt::Key_A);
        typed = !typed;
        QCoreApplication::sendPostedEvents();
        viewport->repaint();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_CountrySearchKeystrokeToRepaint(benchmark::State& state) {
    auto model = countriesModel();
    auto list = locations::CountryListState::create(
        {model, nullptr, nullptr, nullptr, &large().stores.center});
    locations::CountryListScreen screen(list, nullptr, large().stores.center,
                                        locations::LocationTexts(), {});
    screen.resize(460, 560);
    screen.show();
    QCoreApplication::processEvents();
    typeAndRepaint(state, screen);
}
BENCHMARK(BM_CountrySearchKeystrokeToRepaint)->Unit(benchmark::kMicrosecond);

void BM_CountryFilterContentAlone(benchmark::State& state) {
    auto model = countriesModel();
    bool typed = false;
    for (auto _ : state) {
        model->searchingValue.set(typed ? std::string() : std::string("a"));
        typed = !typed;
        model->filterContent();
    }
}
BENCHMARK(BM_CountryFilterContentAlone)->Unit(benchmark::kMicrosecond);

void BM_CitySearchKeystrokeToRepaint(benchmark::State& state) {
    auto model = citiesModel();
    auto list = locations::CityListState::create({model, nullptr, large().preferences});
    locations::CityListScreen screen(list, nullptr, large().stores.center,
                                     locations::LocationTexts(), {});
    list->fill(large().cities, std::string("Cities / All"));
    screen.resize(460, 560);
    screen.show();
    QCoreApplication::processEvents();
    typeAndRepaint(state, screen);
}
BENCHMARK(BM_CitySearchKeystrokeToRepaint)->Unit(benchmark::kMicrosecond);

void BM_CityFilterContentAlone(benchmark::State& state) {
    auto model = citiesModel();
    model->content.set(large().cities);
    model->contentWithCities.set(large().cities);
    bool typed = false;
    for (auto _ : state) {
        model->searchingValue.set(typed ? std::string() : std::string("a"));
        typed = !typed;
        model->filterContent();
    }
}
BENCHMARK(BM_CityFilterContentAlone)->Unit(benchmark::kMicrosecond);

void BM_NewCountryListToRepaint(benchmark::State& state) {
    auto model = countriesModel();
    auto list = locations::CountryListState::create(
        {model, nullptr, nullptr, nullptr, &large().stores.center});
    locations::CountryListScreen screen(list, nullptr, large().stores.center,
                                        locations::LocationTexts(), {});
    screen.resize(460, 560);
    screen.show();
    QCoreApplication::processEvents();
    auto* viewport = screen.list()->viewport();
    for (auto _ : state) {
        // A fresh vector each time, as a new fetch delivers it.
        model->content.set(std::vector<catalogue::ServerPtr>(large().countries));
        QCoreApplication::sendPostedEvents();
        viewport->repaint();
    }
}
BENCHMARK(BM_NewCountryListToRepaint)->Unit(benchmark::kMicrosecond);

void BM_AssignCountryContentAlone(benchmark::State& state) {
    auto model = countriesModel();
    for (auto _ : state) {
        model->content.set(std::vector<catalogue::ServerPtr>(large().countries));
    }
}
BENCHMARK(BM_AssignCountryContentAlone)->Unit(benchmark::kMicrosecond);

// Long favourites lists. The window as a user has it: the left panel's favourites beside the
// explore page, over the catalogue's real models and the real defaults file, with the SDK's
// inventory (100 countries, 5,000 cities) answering and measuring on a thread of its own and
// the catalogue's worker, at the app's background priority, building and storing on another. A step
// is a click (or a page shown) until nothing is left to do, then the lists repainted; its time is
// what the main thread spent working over all its turns (the click, the lists delivered, each ping
// pass applied), so waiting for the other threads is not counted. "turn_median_ms" and
// "turn_max_ms" are the steps' longest single turn: the longest the window went without painting;
// "turn_cpu_*" the same turns in the main thread's own CPU time, which a machine busy with other
// work does not inflate (time the thread waits for a lock is not in it).
//
// What keeps each step within a frame: a pass over the favourites writes the defaults file
// once and announces the list once, and a pass that changes no favourite announces nothing; the
// favourites are decoded once per change (the writer leaves its list for the readers); the
// inventory is read and built, ping requests made and their answers matched on the catalogue's
// worker, at a background priority; a ping pass changes the shown records on the main thread
// and writes the stored copies on the worker; the left panel's rows share the list as read. A
// build's records are allocated on the worker's thread and freed there too, since the main
// thread freeing thousands of them would take the worker's allocator lock once a block while
// the worker holds it; titles in ASCII skip the text-direction lookup. The dearest click, All
// to Favorites at 5,000, copies the stored favourites (1.5 ms), sorts them (3 ms) and builds
// their rows (2.5 ms); freeing the copy it replaces (1-2 ms) waits for a later turn.
// Two quiet cores (taskset -c 6,7), 12 steps, longest turn median / worst at 50 / 500 / 5,000:
// open 5.1/12 / 4.0/11 / 5.1/11 ms, Favorites to All 3.8/9.4 / 6.5/12 / 5.9/8.9 ms, All to
// Favorites 2.0/3.6 / 1.0/1.6 / 12/17 ms, the left panel 0.1/0.3 / 0.1/0.6 / 0.3/1.1 ms, a ping
// pass 3.0/8.5 / 8.5/11 / 8.2/10 ms. In the thread's own CPU time every worst is within 8.4 ms
// but All to Favorites at 5,000, whose click sorts and draws 5,000 rows in one turn: median
// 10.4-11.1 ms, worst 12.8-14.8 ms over three runs.

using Clock = std::chrono::steady_clock;

// The SDK's queue: one task at a time on its own thread.
class SdkQueue {
  public:
    SdkQueue() : thread_([this] { run(); }) {}
    ~SdkQueue() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_all();
    }
    bool idle() const {
        std::lock_guard lock(mutex_);
        return tasks_.empty() && !running_;
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            running_ = true;
            lock.unlock();
            task();
            lock.lock();
            running_ = false;
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// The SDK's inventory: its list, and pings that give every record a latency, a little
// different at each pass. Its fresh list
// comes more than the debounce after the cached one, so every open builds twice, as on a slow
// network.
class SdkInventory : public catalogue::InventorySource {
  public:
    SdkInventory(std::vector<sdk::Country> list, std::shared_ptr<platform::FakeClock> clock)
        : list_(std::move(list)), clock_(std::move(clock)) {}
    void countries(CountriesSuccess success, Failure) override {
        queue_.post([this, success = std::move(success)] {
            clock_->advance(std::chrono::seconds(2));
            success(list_);
        });
    }
    void optimizedCountries(std::vector<sdk::Country> countries,
                            CountriesMeasured completion) override {
        const long jitter = ++passes_ % 5;
        queue_.post([countries = std::move(countries), completion = std::move(completion),
                     jitter]() mutable {
            for (auto& country : countries)
                country.latency = 20 + jitter + static_cast<long>(country.name.value_or("").size());
            completion(countries, std::nullopt);
        });
    }
    void optimizedCities(std::vector<sdk::City> cities, CitiesMeasured completion) override {
        const long jitter = ++passes_ % 5;
        queue_.post(
            [cities = std::move(cities), completion = std::move(completion), jitter]() mutable {
                for (auto& city : cities) city.latency = 30 + jitter + city.id % 170;
                completion(cities, std::nullopt);
            });
    }
    int status() const override { return 0; }
    bool idle() const { return queue_.idle(); }

  private:
    std::vector<sdk::Country> list_;
    std::shared_ptr<platform::FakeClock> clock_;
    long passes_ = 0;  // every pass measures a little differently, as real pings do
    SdkQueue queue_;
};

// With QOX_BENCH_TASKS set, each turn over 1 ms and what it ran, to find the long ones.
void logTurn(const char* what, Clock::duration took) {
    static const bool wanted = std::getenv("QOX_BENCH_TASKS") != nullptr;
    if (wanted && took > std::chrono::milliseconds(1))
        std::fprintf(stderr, "%7.2f ms %s\n",
                     std::chrono::duration<double, std::milli>(took).count(), what);
}

// The CPU time the calling thread has spent: a turn's share of it is what other work on a busy
// machine does not inflate.
Clock::duration threadCpu() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(now.tv_sec) +
                                                       std::chrono::nanoseconds(now.tv_nsec));
}

// The main queue as the window has it, timing each task it runs: the longest is the longest the
// window went without painting.
class TimedMainQueue : public platform::MainQueue::Backend {
  public:
    void post(platform::MainQueue::Task task) override {
        queue->post([this, task = std::move(task)] {
            const auto start = Clock::now();
            const auto cpuStart = threadCpu();
            task();
            const auto took = Clock::now() - start;
            longest = std::max(longest, took);
            longestCpu = std::max(longestCpu, threadCpu() - cpuStart);
            logTurn(task.target_type().name(), took);
        });
    }
    bool isCurrentThread() const override { return queue->isCurrentThread(); }

    std::shared_ptr<platform::ManualMainQueue> queue =
        std::make_shared<platform::ManualMainQueue>();
    Clock::duration longest{};
    Clock::duration longestCpu{};
};

// 100 countries and 5,000 cities: room for 5,000 different favourites.
const std::vector<sdk::Country>& favouritesInventory() {
    static const std::vector<sdk::Country> countries =
        sdk::Inventory::fromJsonText(
            provider::generateInventory(provider::InventoryShape{100, 5000, 2, 12}).dump())
            .value()
            .countries();
    return countries;
}

struct FavouritesWindow {
    explicit FavouritesWindow(int favourites) {
        platform::MainQueue::setBackend(mainQueue);
        std::filesystem::copy_file(QOX_RESOURCES_DIR "/countries.json",
                                   stores.folder + "/countries.json");
        preferences->setEnablePing(true);
        seed(favourites);
        fetcher->cacheCountries(favouritesInventory());

        locations::LocationServices services;
        services.countries = {nullptr,    nullptr, fetcher,        preferences, nullptr,
                              appManager, nullptr, &stores.center, clock};
        services.appPreferences = appPreferences;
        auto* row = new QHBoxLayout(&window);
        leftPanel = new locations::LeftPanelViewController(services, &window);
        explore = new locations::ExploreTabViewController(services, &window);
        row->addWidget(leftPanel);
        row->addWidget(explore, 1);
        window.resize(760, 500);
        window.show();
        settle();
    }
    ~FavouritesWindow() {
        explore->hide();
        settle();
        platform::MainQueue::setBackend(nullptr);
    }

    // The first `count` locations, countries first, marked as the user marks them.
    void seed(int count) {
        std::optional<catalogue::Server> none;
        catalogue::LocationListBuilder builder(*appPreferences, stores.center);
        const auto built = builder.buildServers(favouritesInventory(), {}, none, {});
        std::vector<catalogue::Server> marked;
        for (const auto& country : built) marked.push_back(*country);
        for (const auto& country : built) {
            for (const auto& city : country->servers.value_or(std::vector<catalogue::ServerPtr>{}))
                marked.push_back(*city);
        }
        marked.resize(static_cast<std::size_t>(count));
        for (auto& server : marked) server.favorite = true;
        preferences->setFavorites(marked);
    }

    // Runs everything queued for the main thread until the window and the SDK are idle; the
    // time the main thread worked.
    Clock::duration settle() {
        Clock::duration busy{};
        for (;;) {
            worker->sync([] {});  // the catalogue's builds, off the main thread
            const bool sdkIdle = inventory->idle();
            auto start = Clock::now();
            const auto cpuStart = threadCpu();
            QCoreApplication::sendPostedEvents();
            const auto events = Clock::now() - start;
            longestTurn = std::max(longestTurn, events);
            longestCpuTurn = std::max(longestCpuTurn, threadCpu() - cpuStart);
            logTurn("Qt events", events);
            start = Clock::now();
            const auto ran = queue->drain();
            busy += events + (Clock::now() - start);
            if (ran == 0 && sdkIdle && queue->pending() == 0) return busy;
            if (ran == 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }

    // `step` on the main thread, then everything it set going, then both lists repainted. Also
    // keeps the longest single turn of the main thread (the step itself, one task, one round of
    // Qt's events, the repaint): the longest the window went without painting.
    template <typename Step>
    Clock::duration timed(Step step) {
        mainQueue->longest = {};
        mainQueue->longestCpu = {};
        longestTurn = {};
        longestCpuTurn = {};
        auto start = Clock::now();
        auto cpuStart = threadCpu();
        step();
        Clock::duration busy = Clock::now() - start;
        longestTurn = std::max(longestTurn, busy);
        longestCpuTurn = std::max(longestCpuTurn, threadCpu() - cpuStart);
        logTurn("the step", busy);
        busy += settle();
        start = Clock::now();
        cpuStart = threadCpu();
        explore->countries()->list()->viewport()->repaint();
        leftPanel->list()->viewport()->repaint();
        const auto repaint = Clock::now() - start;
        logTurn("repaint", repaint);
        longestTurn = std::max({longestTurn, repaint, mainQueue->longest});
        longestCpuTurn = std::max({longestCpuTurn, threadCpu() - cpuStart, mainQueue->longestCpu});
        return busy + repaint;
    }

    void click(locations::CountryTab tab) { explore->countries()->tabButton(tab)->click(); }

    Clock::duration longestTurn{};
    std::vector<double> longestTurns;
    Clock::duration longestCpuTurn{};  // the same turns in the main thread's own CPU time
    std::vector<double> longestCpuTurns;

    core::store_test::StoreFixture stores;
    std::shared_ptr<TimedMainQueue> mainQueue = std::make_shared<TimedMainQueue>();
    std::shared_ptr<platform::ManualMainQueue> queue = mainQueue->queue;
    std::shared_ptr<core::PreservedPreferences> preferences =
        std::make_shared<core::PreservedPreferences>(stores.preserved());
    std::shared_ptr<core::AppPreferences> appPreferences =
        std::make_shared<core::AppPreferences>(stores.appPreferences());
    std::shared_ptr<catalogue::FavoritesStore> store = std::make_shared<catalogue::FavoritesStore>(
        preferences, appPreferences, nullptr, std::make_shared<std::recursive_mutex>(),
        stores.center);
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
    std::shared_ptr<platform::SerialQueue> worker = std::make_shared<platform::SerialQueue>(
        "catalogue.build", platform::SerialQueue::Priority::Background);
    std::shared_ptr<SdkInventory> inventory =
        std::make_shared<SdkInventory>(favouritesInventory(), clock);
    std::shared_ptr<catalogue::EngineDataFetcher> fetcher =
        std::make_shared<catalogue::EngineDataFetcher>(store, nullptr, inventory, stores.bundle,
                                                       clock, worker);
    std::shared_ptr<api::AppManager> appManager = std::make_shared<api::AppManager>(
        stores.defaults, std::make_shared<platform::MemoryKeychain>("AppManager"));
    QWidget window;
    locations::LeftPanelViewController* leftPanel = nullptr;
    locations::ExploreTabViewController* explore = nullptr;
};

// The step's main-thread time as the benchmark's time; each step's longest turn is kept for
// finish().
void report(benchmark::State& state, FavouritesWindow& w, Clock::duration busy) {
    state.SetIterationTime(std::chrono::duration<double>(busy).count());
    w.longestTurns.push_back(std::chrono::duration<double, std::milli>(w.longestTurn).count());
    w.longestCpuTurns.push_back(
        std::chrono::duration<double, std::milli>(w.longestCpuTurn).count());
}

// The median and the worst of the steps' longest turns.
void finish(benchmark::State& state, FavouritesWindow& w) {
    const auto counters = [&state](std::vector<double> turns, const std::string& name) {
        if (turns.empty()) return;
        std::sort(turns.begin(), turns.end());
        state.counters[name + "_median_ms"] = turns[turns.size() / 2];
        state.counters[name + "_max_ms"] = turns.back();
    };
    counters(w.longestTurns, "turn");
    counters(w.longestCpuTurns, "turn_cpu");
}

// A click on Locations: the explore page shown on its All tab.
void BM_FavouritesOpenLocations(benchmark::State& state) {
    FavouritesWindow w(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        w.explore->hide();
        w.settle();
        report(state, w, w.timed([&] { w.explore->show(); }));
    }
    finish(state, w);
}

// All, then Favorites.
void BM_FavouritesAllToFavorites(benchmark::State& state) {
    FavouritesWindow w(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        w.click(locations::CountryTab::All);
        w.settle();
        report(state, w, w.timed([&] { w.click(locations::CountryTab::Favorites); }));
    }
    finish(state, w);
}

// Favorites, then All.
void BM_FavouritesFavoritesToAll(benchmark::State& state) {
    FavouritesWindow w(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        w.click(locations::CountryTab::Favorites);
        w.settle();
        report(state, w, w.timed([&] { w.click(locations::CountryTab::All); }));
    }
    finish(state, w);
}

// The dashboard's left panel shown again.
void BM_FavouritesLeftPanel(benchmark::State& state) {
    FavouritesWindow w(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        w.leftPanel->hide();
        w.settle();
        report(state, w, w.timed([&] { w.leftPanel->show(); }));
    }
    finish(state, w);
}

// A ping pass asked for while the All tab is shown, as the ping timer asks for one.
void BM_FavouritesPingPass(benchmark::State& state) {
    FavouritesWindow w(static_cast<int>(state.range(0)));
    w.click(locations::CountryTab::All);
    w.settle();
    for (auto _ : state) {
        report(state, w, w.timed([&] {
            w.stores.center.post(catalogue::CountriesModel::kRefreshPingValuesNotification);
        }));
    }
    finish(state, w);
}

// A fixed number of steps: a cheap step still waits for the SDK and the catalogue's worker, so
// letting the library pick the count by the main thread's time would run thousands.
#define QOX_FAVOURITES_BENCHMARK(name)                                                    \
    BENCHMARK(name)->Arg(50)->Arg(500)->Arg(5000)->UseManualTime()->Iterations(12)->Unit( \
        benchmark::kMillisecond)
QOX_FAVOURITES_BENCHMARK(BM_FavouritesOpenLocations);
QOX_FAVOURITES_BENCHMARK(BM_FavouritesAllToFavorites);
QOX_FAVOURITES_BENCHMARK(BM_FavouritesFavoritesToAll);
QOX_FAVOURITES_BENCHMARK(BM_FavouritesLeftPanel);
QOX_FAVOURITES_BENCHMARK(BM_FavouritesPingPass);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
