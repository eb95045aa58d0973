/*
 * Drives ConnectionManager through its public calls and checks what comes back as text events in
 * one shared EventLog. The fixture writes a generated inventory to a temporary directory, builds a
 * manager over a backend that reads it, and installs a delegate and handlers that append to that
 * log. A FaultPlan, or a backend written for the test, decides how an attempt ends. Callbacks
 * arrive on a thread other than the test's, so tests wait for an event before reading state. Where
 * something must not have happened, they usually call barrier() first, so that queued work has run
 * before the log is searched.
 */
#include "sdk/connection_manager.h"

#include "../platform/temp_dir.h"
#include "provider/inventory_generator.h"
#include "sdk/sdk_errors.h"
#include "sdk_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace qox::sdk {
namespace {

using namespace std::chrono_literals;
using testing::EventLog;
using testing::RecordingDelegate;

// Holds every session open until the test lets it through, so "under way" lasts as long as
// the test needs.
class GatedBackend : public SdkBackend {
  public:
    // The inventory still comes from the real file through inner_; sessions never reach inner_,
    // because openSession below keeps them here.
    explicit GatedBackend(std::string path) : inner_(std::move(path), FaultPlan{}) {}
    void loadInventory(InventoryCompletion completion) override {
        inner_.loadInventory(std::move(completion));
    }
    // Keeps the completion instead of calling it, so the caller's attempt stays at the point of
    // opening its session. Several requests may queue up; a later release() finishes them
    // together.
    void openSession(const SessionRequest& request, SessionCompletion completion) override {
        std::lock_guard lock(mutex_);
        request_ = request;
        pending_.push_back(std::move(completion));
        opened_.notify_all();
    }
    // Waits for a session to be asked for, then lets every waiting one through.
    void release() {
        // Completions run after the mutex is dropped: one that led straight back into
        // openSession() would otherwise block on a mutex its own thread holds. If no session is
        // asked for within five seconds the list stays empty and nothing is completed, so the test
        // fails at its next wait instead of hanging.
        std::vector<SessionCompletion> pending;
        {
            std::unique_lock lock(mutex_);
            opened_.wait_for(lock, std::chrono::seconds(5), [&] { return !pending_.empty(); });
            pending.swap(pending_);
        }
        for (auto& completion : pending) {
            // A FaultPlan here means the session opened, and an empty one injects no faults.
            // Failure goes through the same completion as an Error, as the Unreachable backend
            // further down does.
            completion(FaultPlan{});
        }
    }

  private:
    FileSdkBackend inner_;
    std::mutex mutex_;
    std::condition_variable opened_;
    SessionRequest request_;
    // Guarded by mutex_, since openSession() and release() may run on different threads.
    std::vector<SessionCompletion> pending_;
};

class ConnectionManagerTest : public ::testing::Test {
  protected:
    // The same document goes to disk for the backend and into inventory_ for the test, so server
    // ids and host names read from inventory_ match those the manager loads. The unnamed stream is
    // destroyed at the end of its statement, which flushes and closes the file before a test can
    // read it.
    void SetUp() override {
        inventoryPath_ = (temp_.path() / "inventory.json").string();
        const auto document = provider::generateInventory({3, 6, 2, 0}, 7);
        std::ofstream(inventoryPath_) << document.dump();
        inventory_ = Inventory::fromJson(document).value();
    }
    // The handlers installed on the manager capture this and write to log_, so the fixture lets go
    // of the manager while its other members still exist.
    void TearDown() override { manager_.reset(); }

    // Replaces manager_ with a fresh one, so a test can call it once per case. Tables clear the
    // log before the call, not after it, because the new manager may report "initialised" at once.
    // The delegate is attached after configure(), and the first test relies on "initialised"
    // reaching it all the same.
    std::shared_ptr<ConnectionManager> makeManager(FaultPlan plan = {},
                                                   SdkTimings timings = SdkTimings::immediate(),
                                                   bool configured = true,
                                                   bool withCredential = true) {
        auto backend = std::make_shared<FileSdkBackend>(inventoryPath_, plan);
        manager_ = ConnectionManager::create(backend, timings);
        if (configured) {
            manager_->configure(testing::validConfiguration());
        }
        manager_->setDelegate(delegate_);
        manager_->setBlockerDelegate(delegate_);
        manager_->setStateHandler(
            [this](int status) { log_.add("status " + std::to_string(status)); });
        if (withCredential) {
            manager_->setCredential({"vpnuser", "secret"});
        }
        return manager_;
    }

    // Turns the two connect blocks into events: "accepted" from the first, "error N" from the
    // second, with N as 0 if the error is absent. A failed dial comes from the delegate as "dial
    // error N", so the two kinds of failure stay apart in the log.
    void connect(ConnectionProperties properties) {
        manager_->connect(
            std::move(properties),
            [this](const std::optional<std::string>&) { log_.add("accepted"); },
            [this](const std::optional<Error>& error) {
                log_.add("error " + std::to_string(error ? error->code : 0));
            });
    }

    // The check on the pointer is not fatal, because a fatal gtest assertion cannot be used in a
    // function that returns a value. An unknown code therefore marks the test as failed and goes
    // on with an empty Country instead of dereferencing null.
    ConnectionProperties country(const std::string& code) const {
        const Country* known = inventory_.country(code);
        EXPECT_NE(known, nullptr) << code;
        return ConnectionProperties::forCountry(known ? *known : Country{}, ProtocolRecord("UDP"));
    }

    // Everything queued on the SDK before this call has run once it returns.
    void barrier() {
        // Both callbacks log the same mark, so it appears whether or not there is a connection to
        // locate. The counter keeps marks apart: the second call waits for "barrier 2" and is not
        // satisfied by the "barrier 1" already logged.
        const std::string mark = "barrier " + std::to_string(++barriers_);
        manager_->connectedLocation([this, mark](const auto&) { log_.add(mark); },
                                    [this, mark](const auto&) { log_.add(mark); });
        // A fatal assertion in a helper leaves only the helper; the calling test carries on with
        // the failure recorded.
        ASSERT_TRUE(log_.waitFor(mark));
    }

    // Lets a test call barrier() and still compare the complete event sequence exactly.
    std::vector<std::string> withoutBarriers() const {
        std::vector<std::string> out;
        for (const auto& event : log_.events()) {
            if (event.rfind("barrier", 0) != 0) {
                out.push_back(event);
            }
        }
        return out;
    }

    platform::testing::TempDir temp_;
    std::string inventoryPath_;
    Inventory inventory_;
    EventLog log_;
    // Built from log_, so it must stay declared after it: members are initialised in declaration
    // order.
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>(log_);
    std::shared_ptr<ConnectionManager> manager_;
    int barriers_ = 0;
};

TEST_F(ConnectionManagerTest, AttemptReportsInOrderOnTheSdkThread) {
    makeManager();
    // Waiting here fixes "initialised" as the first event, ahead of anything connect() causes.
    ASSERT_TRUE(log_.waitFor("initialised"));
    connect(country("DE"));
    // The location comes last and ends in an address that depends on the chosen server, so it is
    // matched by prefix here and compared with the reported details further down.
    ASSERT_TRUE(log_.waitUntil([](const auto& events) {
        return !events.empty() && events.back().rfind("location ", 0) == 0;
    }));

    const auto events = log_.events();
    // Everything but the location is compared as a whole, which catches an extra or repeated event
    // as well as a missing or misplaced one.
    const std::vector<std::string> head(events.begin(), events.end() - 1);
    EXPECT_EQ(head, (std::vector<std::string>{"initialised", "accepted", "status 2", "connecting",
                                              "status 12", "status 3", "connected"}));
    EXPECT_EQ(manager_->status(), vpn_status::kConnected);

    // The connect blocks, the state handler and the delegate must all report on one thread, and
    // that thread must not be the caller's.
    const auto threads = log_.threads();
    for (const auto& thread : threads) {
        EXPECT_NE(thread, std::this_thread::get_id());
        EXPECT_EQ(thread, threads.front());
    }
    const auto details = delegate_->lastDetails();
    EXPECT_EQ(details.countryName, "Germany");
    EXPECT_EQ(details.protocol->name, "UDP");
    // Fatal, because the lines below dereference the city and the server address.
    ASSERT_TRUE(details.city && details.serverIp && details.serverAddress && details.nasId);
    EXPECT_EQ(details.city->countryCode, "DE");
    EXPECT_EQ(events.back(), "location " + *details.serverIp);
    EXPECT_EQ(manager_->currentConnectionDetails()->serverIp, details.serverIp);
}

TEST_F(ConnectionManagerTest, TargetsAndFiltersChooseTheServer) {
    const Country& de = *inventory_.country("DE");
    const City& city = de.cities->back();
    const auto& servers = *city.dataCenters;  // two servers
    // Filters name a server as "nas-" plus its id, so id 42 would give "nas-42".
    const std::string nas0 = "nas-" + std::to_string(servers[0].id);
    const std::string nas1 = "nas-" + std::to_string(servers[1].id);

    auto cityProps = [&] { return ConnectionProperties::forCity(city, ProtocolRecord("TCP")); };
    // The flag of ServerFilter decides its direction: true rules the server out, false asks for
    // it. With two servers in the city, excluding the first must give servers[1], and including
    // the first must give servers[0].
    auto excluding = cityProps();
    excluding.serverFilters = {ServerFilter(nas0, true)};
    auto including = cityProps();
    including.serverFilters = {ServerFilter(nas0, false)};
    // The properties still ask for TCP, yet the table expects IKEV, so this flag takes precedence
    // over the requested protocol.
    auto automatic = cityProps();
    automatic.useLastSuccessfulProtocol = true;
    // Ruling out both servers of the city leaves nothing to choose from, so this row must fail.
    auto everythingExcluded = cityProps();
    everythingExcluded.serverFilters = {ServerFilter(nas0, true), ServerFilter(nas1, true)};

    const struct {
        const char* name;
        ConnectionProperties properties;
        std::optional<std::string> serverAddress;  // none: the connect fails with 5011
        // A row without a protocol is one that must end in error 5011. A row with a protocol but
        // no serverAddress, such as "city", must connect, and its server address is not compared.
        std::optional<std::string> protocol;
    } cases[] = {
        {"city", cityProps(), std::nullopt, "TCP"},
        {"excluded server", excluding, servers[1].hostName, "TCP"},
        {"included server", including, servers[0].hostName, "TCP"},
        {"automatic protocol without exclusions", automatic, std::nullopt, "IKEV"},
        {"all excluded", everythingExcluded, std::nullopt, std::nullopt},
        {"known dedicated host",
         ConnectionProperties::forDedicatedHosts(
             {{*servers[1].hostName, "", ProtocolRecord("UDP")}}, ProtocolRecord("UDP")),
         servers[1].hostName, "UDP"},
        {"unknown dedicated host",
         ConnectionProperties::forDedicatedHosts(
             {{"dip-1.example.test", "203.0.113.5", ProtocolRecord("WireGuard")}},
             ProtocolRecord("WireGuard")),
         "dip-1.example.test", "WireGuard"},
        {"no dedicated hosts", ConnectionProperties::forDedicatedHosts({}, ProtocolRecord("UDP")),
         std::nullopt, std::nullopt},
        {"smart connect",
         ConnectionProperties::forProtocolWithSmartConnectTags(ProtocolRecord("IPSEC"), {"fast"}),
         std::nullopt, "IPSEC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a "connected" left by the previous row would satisfy the wait of the next
        // one.
        log_.clear();
        makeManager();
        connect(c.properties);
        if (!c.protocol) {
            ASSERT_TRUE(log_.waitFor("error 5011"));
            continue;
        }
        ASSERT_TRUE(log_.waitFor("connected"));
        const auto details = delegate_->lastDetails();
        EXPECT_EQ(details.protocol->name, c.protocol);
        if (c.serverAddress) {
            EXPECT_EQ(details.serverAddress, c.serverAddress);
        }
        if (std::string(c.name) == "city") {
            EXPECT_EQ(details.city->id, city.id);
            EXPECT_EQ(details.countryName, "Germany");
        }
        // A dedicated host absent from the inventory is reported with the address given in the
        // request and without a city, since there is no inventory entry to take one from.
        if (std::string(c.name) == "unknown dedicated host") {
            EXPECT_EQ(details.serverIp, "203.0.113.5");
            EXPECT_FALSE(details.city);
        }
        // Holds in both directions: the smart connect row must carry this measurement, and the
        // other rows that connect must not.
        EXPECT_EQ(details.fastestServerResponse.has_value(),
                  std::string(c.name) == "smart connect");
    }
}

TEST_F(ConnectionManagerTest, RequestsThatCannotStartCallOnlyTheErrorBlock) {
    struct Case {
        const char* name;
        bool configured;
        bool credential;
        const char* countryCode;
        bool inventoryPresent;
        long code;
        // Defaulted so that only the row that needs it has to spell it out.
        bool clearCredential = false;
    };
    const Case cases[] = {
        {"not configured", false, true, "DE", true, sdk_error::kNotConfigured},
        {"no credential", true, false, "DE", true, sdk_error::kMissingCredential},
        {"cleared credential", true, true, "DE", true, sdk_error::kMissingCredential, true},
        {"unknown country", true, true, "ZZ", true, sdk_error::kNoServerForLocation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.inventoryPresent) {
            std::filesystem::remove(inventoryPath_);
        }
        log_.clear();
        makeManager({}, SdkTimings::immediate(), c.configured, c.credential);
        if (c.clearCredential) {
            // makeManager() has set a credential by now; removing it must lead to the same error
            // code as never having set one.
            manager_->clearCredential();
        }
        // For the cleared row this is true && !true, so the manager must answer false.
        EXPECT_EQ(manager_->hasCredential(), c.credential && !c.clearCredential);
        // Built by hand with nothing but a code, because country() would record a failure for
        // "ZZ", which the inventory does not know.
        Country target;
        target.code = c.countryCode;
        connect(ConnectionProperties::forCountry(target));
        ASSERT_TRUE(log_.waitFor("error " + std::to_string(c.code)));
        // The error alone does not prove that nothing else follows. Once queued work has run, the
        // log must hold one error, no acceptance and no status change.
        barrier();
        EXPECT_EQ(log_.matching("accepted").size(), 0u);
        EXPECT_EQ(log_.matching("error").size(), 1u);
        EXPECT_EQ(log_.matching("status").size(), 0u);
    }
}

TEST_F(ConnectionManagerTest, BusyAnswersAreNotFailuresAndChangeNothing) {
    makeManager();
    auto gate = std::make_shared<GatedBackend>(inventoryPath_);
    manager_ = ConnectionManager::create(gate, SdkTimings::immediate());
    manager_->configure(testing::validConfiguration());
    manager_->setDelegate(delegate_);
    manager_->setCredential({"vpnuser", "secret"});
    // The gate keeps the first attempt at opening its session, so the second call is sure to find
    // it under way, however fast the machine is.
    connect(country("DE"));
    connect(country("DE"));  // the first is still opening its session
    ASSERT_TRUE(log_.waitFor("error 5043"));
    gate->release();
    ASSERT_TRUE(log_.waitFor("connected"));
    // The refused second call must not harm the first, which connects with 5043 as the one error
    // in the log.
    EXPECT_EQ(log_.matching("error"), std::vector<std::string>{"error 5043"});

    // The same target while connected is answered with 5104, a different code from the 5043 for an
    // attempt under way.
    connect(country("DE"));
    ASSERT_TRUE(log_.waitFor("error 5104"));
    // Flushes queued work so that the checks below would see a disconnect or failed dial caused by
    // the refused call.
    barrier();
    EXPECT_EQ(manager_->status(), vpn_status::kConnected);
    EXPECT_TRUE(log_.matching("dial error").empty());
    EXPECT_TRUE(log_.matching("disconnected").empty());

    // Another target while connected replaces the connection.
    connect(country("US"));
    // Each new session is held by the gate again. release() waits for the request to arrive, so it
    // may be called before the manager has got that far.
    gate->release();
    // The log is not cleared in this test, so the count asks for the second "connected"; the first
    // belongs to Germany.
    ASSERT_TRUE(log_.waitFor("connected", 2));
    EXPECT_EQ(log_.matching("disconnected"), std::vector<std::string>{"disconnected type=2"});
    EXPECT_EQ(delegate_->lastDetails().countryName, "United States");

    // The same place without the server in use (a switch of server) is another connection too.
    const auto serving = delegate_->lastDetails().nasId;
    ASSERT_TRUE(serving.has_value());
    auto elsewhere = country("US");
    // The exclusion is what makes this a different request. Connecting to the same country without
    // a filter was refused with 5104 above; with the serving server ruled out it must replace the
    // connection.
    elsewhere.serverFilters = {ServerFilter(*serving, true)};
    connect(elsewhere);
    gate->release();
    ASSERT_TRUE(log_.waitFor("connected", 3));
    // One from the move from Germany to the United States, one from the change of server.
    EXPECT_EQ(log_.matching("disconnected").size(), 2u);
    EXPECT_NE(delegate_->lastDetails().nasId, serving);
    EXPECT_EQ(delegate_->lastDetails().countryName, "United States");
}

TEST_F(ConnectionManagerTest, InjectedFaultsDriveTheReports) {
    struct Case {
        const char* name;
        nlohmann::json plan;
        std::vector<std::string> expected;  // these events, in this order
        int finalStatus;
    };
    // The "redials" row shows how a plan maps to events: two redials, each reported with 5201,
    // give three "status 12" entries, one for the first dial and one after each redial. In
    // "declined" the connect error takes the place of "accepted", while the dial errors come after
    // it.
    const Case cases[] = {
        {"dial error",
         {{"dial_error", 5200}},
         {"accepted", "status 12", "status 1", "dial error 5200"},
         vpn_status::kDisconnected},
        {"redials",
         {{"redials", 2}, {"redial_error", 5201}},
         {"status 12", "redial 5201", "status 12", "redial 5201", "status 12", "status 3",
          "connected"},
         vpn_status::kConnected},
        {"drop",
         {{"drop_after_ms", 0}, {"disconnection_type", 0}},
         {"connected", "status 1", "disconnected type=0"},
         vpn_status::kDisconnected},
        {"no internet",
         {{"no_internet", true}},
         {"connected", "location", "no internet"},
         vpn_status::kConnected},
        {"wrong credential",
         {{"reject_credentials", true}},
         {"accepted", "status 12", "status 1", "dial error 5003"},
         vpn_status::kDisconnected},
        {"declined", {{"connect_error", 5104}}, {"error 5104"}, vpn_status::kDisconnected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        makeManager(FaultPlan::fromJson(c.plan).value());
        connect(country("DE"));
        ASSERT_TRUE(log_.waitUntil([&](const auto& events) {
            // Looks for the expected entries as an ordered subsequence, so other events may stand
            // between them. Entries are prefixes: "location" matches whichever address follows. An
            // event advances the search by one entry at most, so a single "status 12" cannot also
            // count as the "status 1" expected after it.
            std::size_t next = 0;
            for (const auto& event : events) {
                if (next < c.expected.size() && event.rfind(c.expected[next], 0) == 0) {
                    ++next;
                }
            }
            return next == c.expected.size();
        })) << ::testing::PrintToString(log_.events());
        barrier();
        EXPECT_EQ(manager_->status(), c.finalStatus);
        // A connect answers through exactly one of its two blocks: "declined" gives 0 + 1, the
        // other rows 1 + 0. A dial error does not add to the sum, because its event starts with
        // "dial".
        EXPECT_EQ(log_.matching("accepted").size() + log_.matching("error ").size(), 1u);
    }
}

// The server list or the VPN server cannot be reached: the attempt started, so its end must
// reach the delegate as a failed dial (what the screens show), not only the error block.
TEST_F(ConnectionManagerTest, AServiceThatCannotBeReachedFailsTheDial) {
    // Fails at one of two stages. With listToo the attempt ends while fetching the server list;
    // without it the real inventory loads and the attempt gets as far as opening a session.
    class Unreachable : public FileSdkBackend {
      public:
        Unreachable(std::string path, bool listToo)
            : FileSdkBackend(std::move(path), FaultPlan{}), listToo_(listToo) {}
        void loadInventory(InventoryCompletion completion) override {
            if (listToo_) {
                completion(makeSdkError(sdk_error::kInventoryUnavailable,
                                        "The server inventory cannot be fetched"));
            } else {
                FileSdkBackend::loadInventory(std::move(completion));
            }
        }
        // Calls the completion before returning, so the manager gets its answer while still inside
        // its own call to openSession().
        void openSession(const SessionRequest&, SessionCompletion completion) override {
            completion(makeSdkError(sdk_error::kTunnelFailed, "The VPN server cannot be reached",
                                    "Connection refused"));
        }

      private:
        bool listToo_;
    };
    struct Case {
        const char* name;
        bool listToo;
        std::vector<std::string> expected;
    };
    // Where the failure falls decides what is reported before it. Without a server list there is
    // no status change and no "connecting"; with an unreachable server the status goes through 2
    // and 12 and back to 1.
    const Case cases[] = {
        {"VPN server",
         false,
         {"initialised", "accepted", "status 2", "connecting", "status 12", "status 1",
          "dial error 5020"}},
        {"server list", true, {"initialised", "accepted", "dial error 5010"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        // makeManager() builds a FileSdkBackend, so the delegate, state handler and credential are
        // set up by hand around this backend.
        manager_ = ConnectionManager::create(
            std::make_shared<Unreachable>(inventoryPath_, c.listToo), SdkTimings::immediate());
        manager_->configure(testing::validConfiguration());
        manager_->setDelegate(delegate_);
        manager_->setStateHandler(
            [this](int status) { log_.add("status " + std::to_string(status)); });
        manager_->setCredential({"vpnuser", "secret"});
        ASSERT_TRUE(log_.waitFor("initialised"));

        connect(country("DE"));
        ASSERT_TRUE(log_.waitFor(c.expected.back())) << ::testing::PrintToString(log_.events());
        barrier();
        // The exact comparison also shows that the connect error block stayed silent: an "error N"
        // event would make the lists differ.
        EXPECT_EQ(withoutBarriers(), c.expected);
        EXPECT_EQ(manager_->status(), vpn_status::kDisconnected);

        // The failed attempt is over: the next one starts.
        log_.clear();
        // An attempt left open would have this call refused as busy, which the check for "error "
        // below would catch.
        connect(country("DE"));
        ASSERT_TRUE(log_.waitFor(c.expected.back()));
        EXPECT_TRUE(log_.matching("error ").empty());
    }
}

TEST_F(ConnectionManagerTest, LostInternetIsReportedOnlyWhileTheCheckIsOn) {
    FaultPlan plan;
    plan.noInternet = true;
    makeManager(plan);
    // Must come before connect(), so that the check is already off when the connection is made.
    // The same fault with the check left on yields "no internet" in the fault table above.
    manager_->setInternetConnectivityCheck(false);
    connect(country("DE"));
    ASSERT_TRUE(log_.waitFor("connected"));
    // Where "no internet" is reported it follows the location, so the test waits for the location
    // before looking for its absence. Calling back() needs a log that is not empty, which the wait
    // for "connected" has ensured.
    ASSERT_TRUE(
        log_.waitUntil([](const auto& events) { return events.back().rfind("location", 0) == 0; }));
    barrier();
    EXPECT_TRUE(log_.matching("no internet").empty());
}

TEST_F(ConnectionManagerTest, DisconnectIsManualAndCancelEndsTheAttempt) {
    makeManager();
    connect(country("DE"));
    ASSERT_TRUE(log_.waitFor("connected"));
    manager_->disconnect();
    ASSERT_TRUE(log_.waitFor("disconnected type=1 manual"));
    EXPECT_EQ(log_.matching("status 5").size(), 1u);
    EXPECT_EQ(manager_->status(), vpn_status::kDisconnected);

    // A slow dial, cancelled while under way: nothing of it is reported afterwards.
    auto slow = SdkTimings::immediate();
    // Far longer than the test should run, so the dial is still pending when cancel() is called
    // and can end only through it.
    slow.connect = 60s;
    // Removes the "connected" of the first half, which would spoil the check below that the
    // cancelled attempt never connected.
    log_.clear();
    makeManager({}, slow);
    connect(country("DE"));
    ASSERT_TRUE(log_.waitFor("status 12"));
    // The screens cancel only what the status calls connecting.
    EXPECT_EQ(manager_->status(), vpn_status::kConnecting);
    manager_->cancel();
    ASSERT_TRUE(log_.waitFor("disconnected type=1 cancelled"));
    barrier();
    EXPECT_TRUE(log_.matching("connected").empty());
    EXPECT_EQ(manager_->status(), vpn_status::kDisconnected);
}

TEST_F(ConnectionManagerTest, ReconnectDialsTheDroppedConnectionAgain) {
    FaultPlan plan;
    // The connection drops as soon as it is up, which leaves a target to reconnect to without the
    // user having disconnected.
    plan.dropAfter = 0ms;
    makeManager(plan);
    manager_->reconnect();  // nothing to dial yet
    barrier();
    EXPECT_TRUE(log_.matching("connecting").empty());

    connect(country("GB"));
    ASSERT_TRUE(log_.waitFor("disconnected type=0"));
    // Takes no target, so the manager must remember the last one; the country name below proves it
    // dialled GB again. The second dial runs under the same plan, but "connected" is reported
    // before any drop.
    manager_->reconnect();
    ASSERT_TRUE(log_.waitFor("connected", 2));
    EXPECT_EQ(delegate_->lastDetails().countryName, "United Kingdom");
}

TEST_F(ConnectionManagerTest, ConnectedDateOnlyWhileConnected) {
    makeManager();
    EXPECT_FALSE(manager_->connectedDate().has_value());
    // Taken before connect(), and compared with a second reading after it, so the date must fall
    // inside the attempt and cannot be a leftover or default value.
    const auto before = std::chrono::system_clock::now();
    connect(country("DE"));
    ASSERT_TRUE(log_.waitFor("connected"));
    const auto since = manager_->connectedDate();
    ASSERT_TRUE(since.has_value());
    EXPECT_GE(*since, before);
    EXPECT_LE(*since, std::chrono::system_clock::now());
    manager_->disconnect();
    ASSERT_TRUE(log_.waitFor("disconnected type=1 manual"));
    barrier();
    EXPECT_FALSE(manager_->connectedDate().has_value());
}

TEST_F(ConnectionManagerTest, TrafficAndBlockersReportWhileConnected) {
    makeManager();
    // Guards samples: the handler appends on the manager's thread while the test reads here.
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> samples;
    manager_->setPacketsHandler(
        [&](std::optional<std::uint64_t> in, std::optional<std::uint64_t> out) {
            std::lock_guard lock(mutex);
            // A missing counter is stored as 0, which would break the strict growth checked below
            // and so would not go unnoticed.
            samples.emplace_back(in.value_or(0), out.value_or(0));
            log_.add("packets");
        });
    auto properties = country("DE");
    // Both features are requested, and the expected message names trackers and ads together in a
    // single report.
    properties.blockerFeatures->push_back(kTrackerBlocker);
    properties.blockerFeatures->push_back(kAdBlocker);
    connect(properties);
    ASSERT_TRUE(log_.waitFor("blocker 1 Blocking trackers and ads"));
    // Four samples give at least three neighbouring pairs for the growth check.
    ASSERT_TRUE(log_.waitFor("packets", 4));
    manager_->disconnect();
    ASSERT_TRUE(log_.waitFor("blocker 0 Blocking off"));

    std::lock_guard lock(mutex);
    // Starts at 1 because each sample is compared with the one before it. Counters are running
    // totals, so an equal or smaller value is an error too.
    for (std::size_t i = 1; i < samples.size(); ++i) {
        EXPECT_GT(samples[i].first, samples[i - 1].first);
        EXPECT_GT(samples[i].second, samples[i - 1].second);
    }
    std::lock_guard blockerLock(delegate_->mutex_);
    EXPECT_GT(delegate_->blockerSamples, 0);
    EXPECT_GE(delegate_->lastBlocked, 0);
}

// While nobody takes samples the poll sleeps; the next handler hears at once counters that
// kept growing meanwhile, so totals built from them are right the moment a screen shows.
TEST_F(ConnectionManagerTest, PausedTrafficResumesWithCountersThatKeptGrowing) {
    makeManager();
    std::mutex mutex;
    std::vector<std::uint64_t> received;
    // Appends before it logs, so once the test has seen the nth "packets" event the nth value is
    // already in the vector. The same handler serves both phases and keeps adding to one list.
    auto handler = [&](std::optional<std::uint64_t> in, std::optional<std::uint64_t>) {
        std::lock_guard lock(mutex);
        received.push_back(in.value_or(0));
        log_.add("packets");
    };
    manager_->setPacketsHandler(handler);
    connect(country("DE"));
    ASSERT_TRUE(log_.waitFor("packets", 2));
    manager_->setPacketsHandler(nullptr);
    std::uint64_t paused = 0;
    {
        std::lock_guard lock(mutex);
        paused = received.back();
    }
    // Several traffic intervals pass with nobody listening.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Doubles as the index of the first value after the pause: with three values so far, the test
    // waits for the fourth "packets" event and reads received[3].
    std::size_t heard = 0;
    {
        std::lock_guard lock(mutex);
        heard = received.size();
    }
    manager_->setPacketsHandler(handler);
    ASSERT_TRUE(log_.waitFor("packets", static_cast<int>(heard) + 1));
    // Twenty 1 ms intervals passed; each adds at least 40000 bytes received.
    std::lock_guard lock(mutex);
    // Twenty intervals of 40000 bytes would add 800000; asking for ten, or 400000, leaves room for
    // timer inaccuracy while still failing if the counters stood still.
    EXPECT_GE(received[heard], paused + 10 * 40000);
}

TEST_F(ConnectionManagerTest, LocationsAndDedicatedIpPing) {
    makeManager();
    // Written in the callback before the event is logged and read only after the wait has seen
    // that event, so the log orders the two threads.
    std::optional<Error> notConnected;
    manager_->connectedLocation([this](const auto&) { log_.add("location ok"); },
                                [&](const std::optional<Error>& error) {
                                    notConnected = error;
                                    log_.add("location failed");
                                });
    ASSERT_TRUE(log_.waitFor("location failed"));
    EXPECT_EQ(notConnected->code, sdk_error::kNotConnected);

    std::optional<Location> recommended;
    manager_->recommendedLocation(
        [&](const std::optional<Location>& location) {
            recommended = location;
            log_.add("recommended");
        },
        [this](const Error&) { log_.add("recommended failed"); });
    ASSERT_TRUE(log_.waitFor("recommended"));
    ASSERT_TRUE(recommended && recommended->city && recommended->country);
    // City and country must belong together, as a recommendation pairing a city with another
    // country would be useless.
    EXPECT_EQ(recommended->city->countryCode, recommended->country->code);

    struct Ping {
        DedicatedIpPingRequest request;
        bool succeeds;
    };
    const Ping pings[] = {
        {{"us-dedicated-1.servers.qoxvpn.test", "198.18.9.9"}, true},
        {{"", "127.0.0.1"}, false},  // loopback, nothing listens on 443
        {{"", ""}, false},
    };
    for (const auto& ping : pings) {
        std::optional<long> latency;
        std::optional<Error> failure;
        manager_->pingDedicatedIp(
            ping.request,
            [&](const std::optional<PingResult>& result) {
                latency = result->latency;
                log_.add("ping");
            },
            [&](const Error& error) {
                failure = error;
                log_.add("ping");
            });
        // Success and failure log the same word, and the log is not cleared between rows, so the
        // row number gives the count: the third row waits for the third "ping".
        ASSERT_TRUE(log_.waitFor("ping", static_cast<int>(&ping - pings) + 1));
        // Exactly one of the two callbacks must have delivered a value.
        EXPECT_EQ(latency.has_value(), ping.succeeds);
        EXPECT_EQ(failure.has_value(), !ping.succeeds);
    }
}

TEST_F(ConnectionManagerTest, OptimisedCountriesMeasureLoopbackForReal) {
    // A listening socket answers the connect; a closed port fails with 0.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    // Binding to port 0 made the kernel choose a free port; getsockname() reads back which one, in
    // network byte order.
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int openPort = ntohs(address.sin_port);
    // Bound but never put into the listening state: this reserves the port so that no other
    // process can start answering on it, and connections to it are refused.
    const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    // address still holds the listener's port, and binding to that again would fail because it is
    // in use.
    address.sin_port = 0;
    ::bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length);
    const int closedPort = ntohs(address.sin_port);

    Country local;
    local.code = "LO";
    local.dataCenters = std::vector<DataCenter>{
        {1, "127.0.0.1", 0, "open.test", openPort},
        {2, "127.0.0.1", 0, "closed.test", closedPort},
    };
    // This data centre has no port, and its expected latency is the estimate derived from the host
    // name, not a measured time.
    Country remote;
    remote.code = "RE";
    remote.dataCenters = std::vector<DataCenter>{{3, "198.18.0.3", 0, "far.test", {}}};
    Country failing;
    failing.code = "FA";
    failing.dataCenters = std::vector<DataCenter>{{4, "127.0.0.1", 0, "closed2.test", closedPort}};

    makeManager();
    std::optional<std::vector<Country>> measured;
    manager_->optimizedCountries({local, remote, failing},
                                 [&](const auto& countries, const std::optional<Error>& error) {
                                     EXPECT_FALSE(error);
                                     measured = countries;
                                     log_.add("measured");
                                 });
    ASSERT_TRUE(log_.waitFor("measured"));
    ::close(listener);
    ::close(closed);
    ASSERT_EQ(measured->size(), 3u);
    const auto& l = (*measured)[0];
    // A loopback connect can take less than a millisecond, yet success must report at least 1,
    // because 0 stands for a failed measurement.
    EXPECT_GE((*l.dataCenters)[0].latency, 1);
    EXPECT_EQ((*l.dataCenters)[1].latency, 0);
    // The failed data centre must not win as the smallest value: with latencies of 1 and 0 the
    // country gets 1. Only when no data centre answers, as in the third country, is the country's
    // own latency 0.
    EXPECT_EQ(l.latency, (*l.dataCenters)[0].latency);
    EXPECT_EQ((*measured)[1].latency, LatencyMeter::estimate("far.test"));
    EXPECT_EQ((*measured)[2].latency, 0);
    EXPECT_EQ(log_.threads().back() == std::this_thread::get_id(), false);
}

}  // namespace
}  // namespace qox::sdk
