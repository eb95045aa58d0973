#pragma once

#include "platform/error.h"
#include "platform/serial_queue.h"
#include "sdk/connection_manager_delegate.h"
#include "sdk/connection_records.h"
#include "sdk/fault_plan.h"
#include "sdk/inventory.h"
#include "sdk/latency_meter.h"
#include "sdk/sdk_backend.h"
#include "sdk/sdk_timings.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qox::sdk {

// Connection statuses. The application relies on 2 and 3, and on the status handler's 2 and
// 12 meaning that an attempt is under way.
namespace vpn_status {
inline constexpr int kInvalid = 0;
inline constexpr int kDisconnected = 1;
inline constexpr int kConnecting = 2;
inline constexpr int kConnected = 3;
inline constexpr int kReasserting = 4;
inline constexpr int kDisconnecting = 5;
inline constexpr int kAttemptUnderWay = 12;
}  // namespace vpn_status

// The connection manager of the stand-in SDK. It never carries traffic: no tunnel interface is
// made; it plays the reports of a dial in the real order with configurable timings, so the
// application's engine can be driven through every state.
//
// Every callback, block and handler runs on the SDK's own serial queue ("com.qox.vpn.sdk"),
// never on the caller's thread. Every request with a success and a failure block calls exactly
// one of them, exactly once.
class ConnectionManager : public std::enable_shared_from_this<ConnectionManager> {
  public:
    using StateHandler = std::function<void(int status)>;
    // Cumulative received and sent byte counters of the connection.
    using PacketsHandler =
        std::function<void(std::optional<std::uint64_t>, std::optional<std::uint64_t>)>;
    using AcceptedBlock = std::function<void(const std::optional<std::string>& sessionId)>;
    using ErrorBlock = std::function<void(const std::optional<Error>& error)>;
    using CountriesSuccess = std::function<void(const std::optional<std::vector<Country>>&)>;
    using FailureBlock = std::function<void(const Error&)>;
    using LocationSuccess = std::function<void(const std::optional<Location>&)>;
    using LocationFailure = std::function<void(const std::optional<Error>&)>;
    using CountriesCompletion = std::function<void(const std::optional<std::vector<Country>>&,
                                                   const std::optional<Error>&)>;
    using CitiesCompletion =
        std::function<void(const std::optional<std::vector<City>>&, const std::optional<Error>&)>;
    using PingSuccess = std::function<void(const std::optional<PingResult>&)>;

    static std::shared_ptr<ConnectionManager> create(std::shared_ptr<SdkBackend> backend,
                                                     SdkTimings timings);
    ~ConnectionManager();
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // Set-up. Applying a configuration reports didInitialize to the delegate once it is
    // in place; an invalid one leaves the manager unconfigured (connects fail with 5001).
    void configure(const Configuration& configuration);
    bool isConfigured() const;
    void setDelegate(std::weak_ptr<ConnectionManagerDelegate> delegate);
    void setBlockerDelegate(std::weak_ptr<BlockerDelegate> delegate);
    void setStateHandler(StateHandler handler);
    // Samples are taken only while a handler is set: without one the statistics poll sleeps.
    // A new handler hears the current counters at once (they keep growing meanwhile).
    void setPacketsHandler(PacketsHandler handler);
    void setExcludedProtocols(std::vector<ProtocolRecord> protocols);
    std::vector<ProtocolRecord> excludedProtocols() const;
    void setCredential(Credential credential);
    // Forgets the credential: later dials fail with kMissingCredential until a new one is set.
    void clearCredential();
    bool hasCredential() const;
    // Checked before a dial (the default) or not; a lost internet is reported only when on.
    void setInternetConnectivityCheck(bool enabled);
    bool internetConnectivityCheck() const;

    // Read at once on the calling thread; 2 for the whole of an attempt (only the status
    // handler is told 12).
    int status() const;
    std::optional<ConnectionDetails> currentConnectionDetails() const;
    // When the current connection came up (wall clock); none unless connected.
    std::optional<std::chrono::system_clock::time_point> connectedDate() const;

    // Starts an attempt. Exactly one of the blocks runs: accepted (with the session id) once
    // the attempt is under way, or the error: 5043 while an attempt is under way, 5104 when
    // the same target is already connected (neither is a failure), 5044 when cancelled before
    // it got under way, or why it cannot start. A connection to another target while connected
    // is replaced (disconnection type 2). A wrong credential (5003), a server list or VPN
    // server that cannot be reached (5010, 5020) are accepted and then fail the dial, as a
    // server would find them out.
    void connect(ConnectionProperties properties, AcceptedBlock accepted, ErrorBlock error);
    // Ends an attempt under way (reported as cancelled).
    void cancel();
    // Ends the connection or the attempt (manual, disconnection type 1).
    void disconnect();
    // Dials the last connection again, without checks; nothing without one.
    void reconnect();

    void countries(CountriesSuccess success, FailureBlock failure);
    void optimizedCountries(std::vector<Country> countries, CountriesCompletion completion);
    void optimizedCities(std::vector<City> cities, CitiesCompletion completion);
    void recommendedLocation(LocationSuccess success, FailureBlock failure);
    void connectedLocation(LocationSuccess success, LocationFailure failure);
    void pingDedicatedIp(DedicatedIpPingRequest request, PingSuccess success, FailureBlock failure);

    // Queue label of the SDK's callbacks.
    static constexpr const char* kQueueLabel = "com.qox.vpn.sdk";

  private:
    enum class Phase { Idle, Opening, Dialing, Connected, Disconnecting };
    struct Server {
        std::optional<CountryRef> country;
        std::optional<CityRef> city;
        DataCenter dataCenter;
        std::string protocol;
    };

    ConnectionManager(std::shared_ptr<SdkBackend> backend, SdkTimings timings);

    // All below run on queue_.
    void withInventory(std::function<void(const Result<Inventory>&)> next);
    // Runs `work` on the SDK's queue while the manager still exists.
    void onQueue(std::function<void(const std::shared_ptr<ConnectionManager>&)> work);
    // Pings every data centre of the records; a record without data centres borrows its
    // inventory entry's.
    template <typename Record>
    void measureLocations(
        std::vector<Record> locations,
        std::function<void(const Inventory&, Record&)> borrowDataCenters,
        std::function<void(const std::optional<std::vector<Record>>&, const std::optional<Error>&)>
            completion);
    Result<Server> chooseServer(const Inventory& inventory, const ConnectionProperties& properties);
    void startAttempt(ConnectionProperties properties, AcceptedBlock accepted, ErrorBlock error,
                      bool checked);
    // The service behind the attempt could not be reached (no server list): the attempt was
    // started, so it ends as a failed dial that the delegate hears, with no server to name.
    void failUnreached(std::uint64_t attempt, const AcceptedBlock& accepted, Error error);
    void beginDial(std::uint64_t attempt, Server server, FaultPlan plan, bool authenticated,
                   std::optional<Error> authError);
    void redialStep(std::uint64_t attempt, int remaining);
    void finishDial(std::uint64_t attempt);
    void reportConnectedLocation(std::uint64_t attempt);
    // A statistics poll: `due` when its interval has passed (a step at least), else a handler
    // asking for the counters as they are.
    void trafficTick(std::uint64_t attempt, bool due = true);
    // Brings the counters to the connection's age: one step per traffic interval.
    void advanceCounters(bool atLeastOneStep);
    void endConnection(int disconnectionType, bool manual, bool cancelled);
    void deliverInitialised();
    std::string chooseProtocol(const ConnectionProperties& properties) const;
    void setStatus(int status);
    template <typename Call>
    void toDelegate(Call call);
    template <typename Call>
    void toBlocker(Call call);
    // Calls `call` with the delegate in `slot` (read under the lock) when it is still alive.
    template <typename Delegate, typename Call>
    void toLive(const std::weak_ptr<Delegate>& slot, Call call);
    void after(std::chrono::milliseconds delay, std::uint64_t attempt, std::function<void()> task);
    static std::string targetKey(const ConnectionProperties& properties);
    std::string newSessionId();

    std::shared_ptr<SdkBackend> backend_;
    const SdkTimings timings_;
    const LatencyMeter meter_;

    mutable std::mutex mutex_;  // guards what callers read or set from their own threads
    std::optional<Configuration> configuration_;
    std::optional<Credential> credential_;
    std::vector<ProtocolRecord> excluded_;
    std::weak_ptr<ConnectionManagerDelegate> delegate_;
    std::weak_ptr<BlockerDelegate> blockerDelegate_;
    StateHandler stateHandler_;
    PacketsHandler packetsHandler_;
    std::optional<ConnectionDetails> details_;
    std::optional<std::chrono::system_clock::time_point> connectedDate_;
    std::atomic<int> status_{vpn_status::kDisconnected};
    std::atomic<bool> internetCheck_{true};
    bool initialisePending_ = false;  // a didInitialize waits for a delegate

    // Owned by queue_.
    Phase phase_ = Phase::Idle;
    std::uint64_t attempt_ = 0;
    std::optional<Inventory> inventory_;
    std::vector<std::function<void(const Result<Inventory>&)>> inventoryWaiters_;
    std::optional<ConnectionProperties> lastProperties_;
    std::string currentTarget_;
    std::optional<Server> server_;
    std::optional<Location> location_;
    FaultPlan plan_;
    std::uint64_t bytesIn_ = 0;
    std::uint64_t bytesOut_ = 0;
    BlockerCounters blocked_;
    std::uint64_t ticks_ = 0;
    bool ticking_ = false;  // a statistics poll is scheduled
    std::uint64_t sessions_ = 0;
    std::optional<std::string> lastSuccessfulProtocol_;
    std::chrono::steady_clock::time_point attemptStart_;
    std::chrono::steady_clock::time_point connectedAt_;

    // Last member: destroyed first, so no queued task outlives the state it touches.
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace qox::sdk
