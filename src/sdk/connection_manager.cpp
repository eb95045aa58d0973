/*
 * Runs a VPN connection as a chain of delayed steps on one serial queue: load the inventory,
 * choose a server, open a session, dial, then report traffic until the end. Public calls post
 * their work to that queue, where phase_, attempt_ and the counters are kept; the mutex guards
 * what callers may read or set from other threads. Each attempt has a number, and a pending step
 * whose number is out of date is dropped. Handlers and delegates are called with the mutex
 * released. The same queue delivers the inventory, latency and ping answers.
 */
#include "sdk/connection_manager.h"

#include "sdk/sdk_errors.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace qox::sdk {

namespace {

// Gives each measured data centre its figure and each location the best of its data centres
// (0 when none answered). `owners[k]` names the location and data centre of figure k.
template <typename Location>
void applyLatencies(std::vector<Location>& locations,
                    const std::vector<std::pair<std::size_t, std::size_t>>& owners,
                    const std::vector<long>& figures) {
    // Cleared first, so a location whose data centres all stay silent, or that has none, ends at 0
    // and not at an earlier figure.
    for (auto& location : locations) {
        location.latency = 0;
    }
    for (std::size_t k = 0; k < owners.size(); ++k) {
        auto& location = locations[owners[k].first];
        (*location.dataCenters)[owners[k].second].latency = figures[k];
        // A figure of 0 means no answer and must not win as the smallest. Figures 0, 40 and 25 for
        // one location give 40 and then 25, so its latency becomes 25.
        if (figures[k] > 0 && (location.latency == 0 || figures[k] < location.latency)) {
            location.latency = figures[k];
        }
    }
}

// What the connectivity check probes once the tunnel is up.
constexpr const char* kConnectivityProbeHost = "connectivity-check.qoxvpn.test";

// The order automatic selection tries, before exclusions.
const std::vector<std::string>& automaticOrder() {
    static const std::vector<std::string> order = {"IKEV", "WireGuard", "UDP", "TCP", "IPSEC"};
    return order;
}

std::string nasIdOf(const DataCenter& dc) {
    return "nas-" + std::to_string(dc.id);
}

// Rates a data centre from its host name, or from its address when it has no name. One with
// neither gets the largest value, so it loses to any that can be dialled. The measured latency
// field plays no part here.
long estimateOf(const DataCenter& dc) {
    if (dc.hostName) {
        return LatencyMeter::estimate(*dc.hostName);
    }
    return dc.ip ? LatencyMeter::estimate(*dc.ip) : std::numeric_limits<long>::max();
}

LatencyMeter::Target targetOf(const DataCenter& dc) {
    return {dc.hostName, dc.ip, dc.port.value_or(443)};
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The object must be owned by a shared_ptr from the start: its queued work finds it through
// weak_from_this, which gives an empty pointer for an object with no such owner, and the work
// would then be silently skipped.
std::shared_ptr<ConnectionManager> ConnectionManager::create(std::shared_ptr<SdkBackend> backend,
                                                             SdkTimings timings) {
    return std::shared_ptr<ConnectionManager>(new ConnectionManager(std::move(backend), timings));
}

ConnectionManager::ConnectionManager(std::shared_ptr<SdkBackend> backend, SdkTimings timings)
    : backend_(std::move(backend)),
      timings_(timings),
      meter_(10, timings.latencyTimeout),
      queue_(std::make_unique<platform::SerialQueue>(kQueueLabel)) {}

ConnectionManager::~ConnectionManager() {
    // The last reference may go away inside one of our own tasks; a queue cannot join itself,
    // so it is then wound down from another thread (its remaining tasks find us gone).
    if (queue_ && queue_->isCurrent()) {
        // Moving the queue into the thread lets this destructor return without waiting for it. On
        // any other thread the queue goes with the remaining members.
        std::thread([queue = std::move(queue_)]() mutable { queue.reset(); }).detach();
    }
}

// An invalid configuration also removes an earlier valid one, so later attempts fail as not
// configured. Each valid call schedules its own didInitialize after the initialise delay.
void ConnectionManager::configure(const Configuration& configuration) {
    {
        std::lock_guard lock(mutex_);
        if (isValid(configuration)) {
            configuration_ = configuration;
        } else {
            configuration_.reset();
        }
    }
    // The block above ends first because isConfigured takes the same mutex.
    if (!isConfigured()) {
        return;
    }
    std::weak_ptr<ConnectionManager> weak = weak_from_this();
    queue_->asyncAfter(timings_.initialise, [weak] {
        if (auto self = weak.lock()) {
            self->initialisePending_ = true;
            self->deliverInitialised();
        }
    });
}

bool ConnectionManager::isConfigured() const {
    std::lock_guard lock(mutex_);
    return configuration_.has_value();
}

// Runs on the queue from two sides, the initialise timer and setDelegate, and whichever comes
// second delivers. A delegate set late therefore still hears of the initialisation, and one that
// is replaced afterwards does not hear it again.
void ConnectionManager::deliverInitialised() {
    std::shared_ptr<ConnectionManagerDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
    }
    if (initialisePending_ && delegate) {
        // Cleared before the call, so the notice goes out once for each time the timer sets it.
        initialisePending_ = false;
        delegate->didInitialize(*this);
    }
}

void ConnectionManager::setDelegate(std::weak_ptr<ConnectionManagerDelegate> delegate) {
    {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }
    onQueue([](const std::shared_ptr<ConnectionManager>& self) { self->deliverInitialised(); });
}

// The queued task holds a weak reference, so waiting work does not keep the manager alive. While
// the work runs, the strong reference does, which means that the last release can happen on the
// queue itself; the destructor allows for that.
void ConnectionManager::onQueue(
    std::function<void(const std::shared_ptr<ConnectionManager>&)> work) {
    std::weak_ptr<ConnectionManager> weak = weak_from_this();
    queue_->async([weak, work = std::move(work)] {
        if (auto self = weak.lock()) {
            work(self);
        }
    });
}

void ConnectionManager::setBlockerDelegate(std::weak_ptr<BlockerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    blockerDelegate_ = std::move(delegate);
}

void ConnectionManager::setStateHandler(StateHandler handler) {
    std::lock_guard lock(mutex_);
    stateHandler_ = std::move(handler);
}

void ConnectionManager::setPacketsHandler(PacketsHandler handler) {
    // Read before the handler is moved away below, when it could no longer be tested.
    const bool listening = static_cast<bool>(handler);
    {
        std::lock_guard lock(mutex_);
        packetsHandler_ = std::move(handler);
    }
    if (!listening) return;
    onQueue([](const std::shared_ptr<ConnectionManager>& self) {
        // Restarts the traffic poll if it went to sleep for want of a handler. Testing ticking_
        // keeps a second chain of ticks from starting beside one that is still pending. Passing
        // false adds no extra step: the counters just catch up with the time that has passed.
        if (self->phase_ == Phase::Connected && !self->ticking_) {
            self->trafficTick(self->attempt_, false);
        }
    });
}

void ConnectionManager::setExcludedProtocols(std::vector<ProtocolRecord> protocols) {
    std::lock_guard lock(mutex_);
    excluded_ = std::move(protocols);
}

// Returns a copy, so chooseProtocol can go through the list without holding the mutex.
std::vector<ProtocolRecord> ConnectionManager::excludedProtocols() const {
    std::lock_guard lock(mutex_);
    return excluded_;
}

void ConnectionManager::setCredential(Credential credential) {
    std::lock_guard lock(mutex_);
    credential_ = std::move(credential);
}

void ConnectionManager::clearCredential() {
    std::lock_guard lock(mutex_);
    credential_.reset();
}

bool ConnectionManager::hasCredential() const {
    std::lock_guard lock(mutex_);
    return credential_.has_value();
}

void ConnectionManager::setInternetConnectivityCheck(bool enabled) {
    internetCheck_ = enabled;
}

bool ConnectionManager::internetConnectivityCheck() const {
    return internetCheck_;
}

int ConnectionManager::status() const {
    return status_;
}

std::optional<std::chrono::system_clock::time_point> ConnectionManager::connectedDate() const {
    std::lock_guard lock(mutex_);
    return connectedDate_;
}

std::optional<ConnectionDetails> ConnectionManager::currentConnectionDetails() const {
    std::lock_guard lock(mutex_);
    return details_;
}

// The lock covers just the step from weak to strong reference. The call itself runs unlocked, so a
// delegate may call methods such as currentConnectionDetails that take the mutex, and the strong
// reference keeps the delegate alive until it returns.
template <typename Delegate, typename Call>
void ConnectionManager::toLive(const std::weak_ptr<Delegate>& slot, Call call) {
    std::shared_ptr<Delegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = slot.lock();
    }
    if (delegate) {
        call(*delegate);
    }
}

template <typename Call>
void ConnectionManager::toDelegate(Call call) {
    toLive(delegate_, std::move(call));
}

template <typename Call>
void ConnectionManager::toBlocker(Call call) {
    toLive(blockerDelegate_, std::move(call));
}

// The handler gets the status as passed in, while status() may answer with a mapped one. It is
// copied under the lock and called after it, so it can use the manager's locked getters.
void ConnectionManager::setStatus(int status) {
    StateHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (status != vpn_status::kConnected) {
            connectedDate_.reset();
        } else if (status_ != vpn_status::kConnected) {
            // Stamped on the step into connected only; a repeated connected status keeps the first
            // date.
            connectedDate_ = std::chrono::system_clock::now();
        }
        // 12 is the status handler's own word for an attempt past finding its server; asked
        // for its status, the manager still answers connecting, so a cancel is not a connect.
        status_ = status == vpn_status::kAttemptUnderWay ? vpn_status::kConnecting : status;
        handler = stateHandler_;
    }
    if (handler) {
        handler(status);
    }
}

// Schedules a step that counts only for the given attempt. The number is compared when the step
// runs, not when it is queued, so raising attempt_ is enough to cancel whatever is waiting. The
// strong reference held during the task is what lets the tasks capture a bare this.
void ConnectionManager::after(std::chrono::milliseconds delay, std::uint64_t attempt,
                              std::function<void()> task) {
    std::weak_ptr<ConnectionManager> weak = weak_from_this();
    queue_->asyncAfter(delay, [weak, attempt, task = std::move(task)] {
        auto self = weak.lock();
        // A later attempt, a cancel or a disconnect makes the steps of this one void.
        if (self && self->attempt_ == attempt) {
            task();
        }
    });
}

// Builds the text by which startAttempt tells whether a request means the connection that is
// already up. Country DE over WireGuard without server nas-7 gives "country:DE|WireGuard|-nas-7".
// The filters are added in their given order, so the same filters in another order count as
// another target.
std::string ConnectionManager::targetKey(const ConnectionProperties& properties) {
    // Another protocol to the same place is another connection (a protocol change redials), and
    // so is another choice of servers there (switching away from a server that served badly).
    std::string variant =
        "|" + (properties.protocol ? properties.protocol->sdkName().value_or("") : std::string());
    for (const auto& filter : properties.serverFilters) {
        if (filter.nasId) variant += (filter.exclude ? "|-" : "|+") + *filter.nasId;
    }
    switch (properties.target()) {
        case ConnectionProperties::Target::Country:
            return "country:" + properties.country()->code.value_or("") + variant;
        case ConnectionProperties::Target::City:
            return "city:" + std::to_string(properties.city()->id) + variant;
        case ConnectionProperties::Target::DedicatedHosts: {
            std::string key = "hosts:";
            for (const auto& host : properties.dedicatedHosts()) {
                key += host.hostName + ",";
            }
            return key + variant;
        }
        case ConnectionProperties::Target::SmartConnect:
            break;
    }
    return "smart" + variant;
}

std::string ConnectionManager::newSessionId() {
    return "sdk-session-" + std::to_string(++sessions_);
}

// An explicit protocol wins, even an excluded one, unless the caller asks for the last successful
// protocol. Next comes the last one that connected, if it is not excluded, and then the automatic
// order. With IKEV and WireGuard excluded and no earlier success, the answer is UDP. If the whole
// order is excluded, its first entry is used all the same, so there is always a name to dial.
std::string ConnectionManager::chooseProtocol(const ConnectionProperties& properties) const {
    if (properties.protocol && !properties.useLastSuccessfulProtocol) {
        if (auto name = properties.protocol->sdkName()) {
            return *name;
        }
    }
    const auto excluded = excludedProtocols();
    auto allowed = [&](const std::string& name) {
        return std::none_of(excluded.begin(), excluded.end(),
                            [&](const ProtocolRecord& record) { return record.sdkName() == name; });
    };
    if (lastSuccessfulProtocol_ && allowed(*lastSuccessfulProtocol_)) {
        return *lastSuccessfulProtocol_;
    }
    for (const auto& name : automaticOrder()) {
        if (allowed(name)) {
            return name;
        }
    }
    return automaticOrder().front();
}

// Must run on the queue, as it uses inventory_ and the waiter list without a lock. With the
// inventory loaded, next runs before this returns; otherwise it runs in a later queue task.
// Callers must cope with both.
void ConnectionManager::withInventory(std::function<void(const Result<Inventory>&)> next) {
    if (inventory_) {
        next(*inventory_);
        return;
    }
    inventoryWaiters_.push_back(std::move(next));
    // The first waiter starts the load and later ones join it, so several requests share one
    // backend call.
    if (inventoryWaiters_.size() > 1) {
        return;  // a load is already running
    }
    std::weak_ptr<ConnectionManager> weak = weak_from_this();
    backend_->loadInventory([weak](Result<Inventory> loaded) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        auto shared = std::make_shared<Result<Inventory>>(std::move(loaded));
        // The backend may answer on a thread of its own, so the result moves to the queue before
        // it touches the manager's state.
        self->queue_->async([weak, shared] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            if (shared->ok()) {
                self->inventory_ = shared->value();
            }
            // A failed load is not kept: the next request tries again.
            auto waiters = std::move(self->inventoryWaiters_);
            // The list is emptied before the waiters run. One that asks again after a failed load
            // then finds itself first in the list and starts a new load, instead of waiting on the
            // one that has just ended.
            self->inventoryWaiters_.clear();
            for (auto& waiter : waiters) {
                if (self->inventory_) {
                    waiter(*self->inventory_);
                } else {
                    waiter(*shared);
                }
            }
        });
    });
}

// Gathers the servers of the target, applies the filters and takes the one with the lowest
// estimate. The candidates point into the inventory, so they are good for this call only; the
// Server returned holds its own values.
Result<ConnectionManager::Server> ConnectionManager::chooseServer(
    const Inventory& inventory, const ConnectionProperties& properties) {
    struct Candidate {
        const Country* country;
        const City* city;
        DataCenter dc;
    };
    std::vector<Candidate> candidates;
    // City servers first: a country may list some of them again at its own level.
    auto addCountry = [&](const Country& country) {
        // Marks where this country's entries begin, so that duplicates are looked for among them
        // alone. With servers 1 and 2 in cities and 2 and 3 at country level, the list becomes 1,
        // 2, 3, and server 2 keeps its city.
        const std::size_t first = candidates.size();
        if (country.cities) {
            for (const auto& city : *country.cities) {
                if (city.dataCenters) {
                    for (const auto& dc : *city.dataCenters) {
                        candidates.push_back({&country, &city, dc});
                    }
                }
            }
        }
        if (country.dataCenters) {
            for (const auto& dc : *country.dataCenters) {
                const bool listed = std::any_of(
                    candidates.begin() + static_cast<std::ptrdiff_t>(first), candidates.end(),
                    [&](const Candidate& c) { return c.dc.id == dc.id; });
                if (!listed) {
                    candidates.push_back({&country, nullptr, dc});
                }
            }
        }
    };
    switch (properties.target()) {
        case ConnectionProperties::Target::Country:
            if (const auto& code = properties.country()->code) {
                // An unknown country adds nothing, and the empty list becomes the no-server error
                // further down. An unknown city ends the same way.
                if (const Country* country = inventory.country(*code)) {
                    addCountry(*country);
                }
            }
            break;
        case ConnectionProperties::Target::City:
            if (auto found = inventory.city(properties.city()->id)) {
                if (found->second->dataCenters) {
                    for (const auto& dc : *found->second->dataCenters) {
                        candidates.push_back({found->first, found->second, dc});
                    }
                }
            }
            break;
        case ConnectionProperties::Target::DedicatedHosts:
            // The first host is the one asked for; the others are fallbacks.
            for (const auto& host : properties.dedicatedHosts()) {
                // A host missing from the inventory is still used if it has a name, but without
                // country or city. The loop stops at the first host that gives a candidate, so a
                // later one is reached only when those before it have no match and no name.
                if (auto placement = inventory.findServer(host.hostName)) {
                    candidates.push_back(
                        {placement->country, placement->city, *placement->dataCenter});
                } else if (!host.hostName.empty()) {
                    DataCenter dc;
                    dc.hostName = host.hostName;
                    if (!host.hostIp.empty()) {
                        dc.ip = host.hostIp;
                    }
                    candidates.push_back({nullptr, nullptr, dc});
                }
                if (!candidates.empty()) {
                    break;
                }
            }
            break;
        case ConnectionProperties::Target::SmartConnect:
            for (const auto& country : inventory.countries()) {
                // Smart connect leaves virtual countries out; they can still be asked for by
                // country or city.
                if (!country.isVirtual) {
                    addCountry(country);
                }
            }
            break;
    }
    // Filters: excluded servers go; when some are asked for by name, only those stay (if any
    // of them exists here).
    std::vector<std::string> excluded;
    std::vector<std::string> included;
    for (const auto& filter : properties.serverFilters) {
        if (filter.nasId) {
            (filter.exclude ? excluded : included).push_back(*filter.nasId);
        }
    }
    auto listed = [](const std::vector<std::string>& list, const std::string& id) {
        return std::find(list.begin(), list.end(), id) != list.end();
    };
    // Exclusion goes first, so a server named in both lists is dropped.
    std::erase_if(candidates, [&](const Candidate& c) { return listed(excluded, nasIdOf(c.dc)); });
    // The wanted list applies only if one of its servers is present. From nas-1, nas-2 and nas-3
    // with nas-1 excluded, wanting nas-3 leaves nas-3 alone, whereas wanting nas-9 leaves both
    // nas-2 and nas-3.
    if (!included.empty() &&
        std::any_of(candidates.begin(), candidates.end(),
                    [&](const Candidate& c) { return listed(included, nasIdOf(c.dc)); })) {
        std::erase_if(candidates,
                      [&](const Candidate& c) { return !listed(included, nasIdOf(c.dc)); });
    }
    if (candidates.empty()) {
        return makeSdkError(sdk_error::kNoServerForLocation,
                            "No server is available for this location");
    }
    // On equal estimates the earliest candidate wins, so the order of gathering above also decides
    // ties.
    auto best = std::min_element(
        candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return estimateOf(a.dc) < estimateOf(b.dc); });
    Server server;
    // Null for a dedicated host that the inventory does not know; the connection then reports no
    // country.
    if (best->country) {
        server.country = CountryRef{best->country->code, best->country->name};
    }
    if (best->city) {
        server.city = CityRef{best->city->id, best->city->name, best->city->countryCode};
    }
    server.dataCenter = best->dc;
    server.protocol = chooseProtocol(properties);
    return server;
}

// Returns at once; the outcome comes on the queue. A refusal goes to the error block, and once
// accepted has been called, progress and failures go to the delegate.
void ConnectionManager::connect(ConnectionProperties properties, AcceptedBlock accepted,
                                ErrorBlock error) {
    onQueue([properties = std::move(properties), accepted = std::move(accepted),
             error = std::move(error)](const std::shared_ptr<ConnectionManager>& self) mutable {
        self->startAttempt(std::move(properties), std::move(accepted), std::move(error), true);
    });
}

void ConnectionManager::reconnect() {
    onQueue([](const std::shared_ptr<ConnectionManager>& self) {
        // Does nothing before a first attempt or while one is under way. The unchecked start lets
        // it redial the place it is already connected to. With no blocks passed, a refusal before
        // the dial is silent.
        if (!self->lastProperties_ || self->phase_ == Phase::Opening ||
            self->phase_ == Phase::Dialing) {
            return;
        }
        self->startAttempt(*self->lastProperties_, nullptr, nullptr, false);
    });
}

// Refusals come first and leave the current connection alone; only then is an old connection ended
// and a new attempt number taken. The rest runs through two answers that come later, the inventory
// and the session, and each checks that number before it goes on.
void ConnectionManager::startAttempt(ConnectionProperties properties, AcceptedBlock accepted,
                                     ErrorBlock error, bool checked) {
    // Copies the block, since it may be called long after this method returns, and accepts an
    // empty one, as reconnect passes.
    auto fail = [error](Error failure) {
        if (error) {
            error(std::move(failure));
        }
    };
    // A copy taken now serves the whole attempt; changing or clearing the credential later does
    // not affect it.
    std::optional<Credential> credential;
    {
        std::lock_guard lock(mutex_);
        credential = credential_;
    }
    if (!isConfigured()) {
        return fail(makeSdkError(sdk_error::kNotConfigured, "The VPN SDK is not configured"));
    }
    if (!credential) {
        return fail(makeSdkError(sdk_error::kMissingCredential, "No VPN credential is set"));
    }
    if (phase_ == Phase::Opening || phase_ == Phase::Dialing || phase_ == Phase::Disconnecting) {
        return fail(makeSdkError(sdk_error::kAttemptInProgress,
                                 "A connection attempt is already under way"));
    }
    const std::string target = targetKey(properties);
    // Compared before anything is ended, so asking for the same target again leaves the working
    // connection untouched.
    if (checked && phase_ == Phase::Connected && target == currentTarget_) {
        return fail(makeSdkError(sdk_error::kAlreadyConnected, "Already connected there"));
    }
    if (phase_ == Phase::Connected) {
        // Must come before the fields below are set: endConnection raises attempt_, sets the phase
        // to idle and clears currentTarget_. The delegate therefore hears didDisconnect for the
        // old connection before didStartConnecting for the new one.
        endConnection(disconnection_type::kConnectionOverConnection, false, false);
    }
    phase_ = Phase::Opening;
    const std::uint64_t attempt = ++attempt_;
    attemptStart_ = std::chrono::steady_clock::now();
    lastProperties_ = properties;
    currentTarget_ = target;

    std::weak_ptr<ConnectionManager> weak = weak_from_this();
    // Ends an attempt before it was accepted. The phase is reset only if the attempt is still the
    // current one, since a newer attempt may own it by now; the caller is told in either case.
    auto abandon = [weak, fail](std::uint64_t attempt, Error failure) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (self->attempt_ == attempt) {
            self->phase_ = Phase::Idle;
        }
        fail(std::move(failure));
    };
    withInventory([weak, attempt, properties, credential = *credential, accepted, abandon,
                   fail](const Result<Inventory>& inventory) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // A cancel or disconnect while opening just raises attempt_; it is here, or after the
        // session answer, that the caller learns of it.
        if (self->attempt_ != attempt) {
            return fail(
                makeSdkError(sdk_error::kCancelled, "The connection attempt was cancelled"));
        }
        if (!inventory) {
            // A failed load is treated as a dial that failed, so it reaches the delegate and not
            // the error block.
            return self->failUnreached(attempt, accepted, inventory.error());
        }
        auto server = self->chooseServer(inventory.value(), properties);
        if (!server) {
            return abandon(attempt, server.error());
        }
        SdkBackend::SessionRequest request{credential.username, credential.password,
                                           server.value().dataCenter.hostName.value_or(""),
                                           server.value().protocol};
        self->backend_->openSession(request, [weak, attempt, server = server.value(), accepted,
                                              abandon, fail](Result<FaultPlan> plan) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            auto shared = std::make_shared<Result<FaultPlan>>(std::move(plan));
            // As with the inventory, the answer is brought to the queue first, because the checks
            // and changes below use state that belongs there.
            self->queue_->async([weak, attempt, server, accepted, abandon, fail, shared] {
                auto self = weak.lock();
                if (!self) {
                    return;
                }
                if (self->attempt_ != attempt) {
                    return fail(makeSdkError(sdk_error::kCancelled,
                                             "The connection attempt was cancelled"));
                }
                const Result<FaultPlan>& plan = *shared;
                // A wrong credential, or a server that cannot be reached or answers nonsense, is
                // found out by dialling: the attempt has started, so the dial fails and the
                // delegate hears it rather than the error block nobody shows.
                const bool rejected =
                    !plan.ok() && (plan.error().code == sdk_error::kAuthenticationFailed ||
                                   plan.error().code == sdk_error::kTunnelFailed);
                if (!plan.ok() && !rejected) {
                    return abandon(attempt, plan.error());
                }
                // A declined request was never accepted, so it goes to the error block and no
                // session id is used up.
                if (plan.ok() && plan.value().connectError) {
                    return abandon(attempt, makeSdkError(*plan.value().connectError,
                                                         "The connection request was declined"));
                }
                const std::string sessionId = self->newSessionId();
                // The caller gets its session id before the delegate hears of the dial.
                if (accepted) {
                    accepted(sessionId);
                }
                // A rejected session is dialled with an empty plan plus its error; beginDial shows
                // the usual first steps and then reports that error.
                self->beginDial(attempt, server, plan.ok() ? plan.value() : FaultPlan{}, !rejected,
                                rejected ? std::optional<Error>(plan.error()) : std::nullopt);
            });
        });
    });
}

// Reports a failure that came before any server was chosen. The delegate gets no connection
// details, and the status is left as it was, since no dial began.
void ConnectionManager::failUnreached(std::uint64_t attempt, const AcceptedBlock& accepted,
                                      Error error) {
    if (attempt_ != attempt) {
        return;
    }
    // Set to idle before the callbacks, so a connect they ask for is not refused as already in
    // progress.
    phase_ = Phase::Idle;
    if (accepted) {
        accepted(newSessionId());
    }
    toDelegate([&](ConnectionManagerDelegate& d) { d.didReceiveDialError(error, std::nullopt); });
}

// Stores the plan and server, publishes the details and starts the timed steps. The details are in
// place before the status handler and the delegate run, so either can read them through
// currentConnectionDetails.
void ConnectionManager::beginDial(std::uint64_t attempt, Server server, FaultPlan plan,
                                  bool authenticated, std::optional<Error> authError) {
    (void)authenticated;
    // From here on a cancel goes through endConnection and is reported to the delegate; while
    // opening it was not.
    phase_ = Phase::Dialing;
    plan_ = std::move(plan);
    server_ = server;
    ConnectionDetails details;
    details.city = server.city;
    if (server.country) {
        details.countryName = server.country->name;
    }
    details.serverIp = server.dataCenter.ip;
    details.serverAddress = server.dataCenter.hostName;
    ProtocolRecord protocol(server.protocol);
    protocol.name = server.protocol;
    details.protocol = protocol;
    details.nasId = nasIdOf(server.dataCenter);
    details.attempts = 1;
    details.method =
        lastProperties_ && lastProperties_->useLastSuccessfulProtocol ? "automatic" : "manual";
    // Matches the id given to accepted: newSessionId last raised the counter in this same queue
    // task, and nothing else on the queue can run in between.
    details.sessionId = "sdk-session-" + std::to_string(sessions_);
    details.filtered = lastProperties_ && !lastProperties_->serverFilters.empty();
    if (lastProperties_ &&
        lastProperties_->target() == ConnectionProperties::Target::SmartConnect) {
        details.fastestServerMethod = "latency";
        details.fastestServerResponse = nlohmann::json{
            {"body",
             {{"servers", nlohmann::json::array({{{"host", server.dataCenter.hostName.value_or("")},
                                                  {"latency", estimateOf(server.dataCenter)}}})}}}};
    }
    {
        std::lock_guard lock(mutex_);
        details_ = details;
    }
    setStatus(vpn_status::kConnecting);
    toDelegate([&](ConnectionManagerDelegate& d) { d.didStartConnecting(details); });

    // Goes on after the findServer delay. A plan with two redials then runs redial, redial,
    // connect; an authentication error skips the redials and fails after the connect delay.
    after(timings_.findServer, attempt, [this, attempt, authError] {
        {
            std::lock_guard lock(mutex_);
            details_->timeToFindServer = secondsSince(attemptStart_);
        }
        setStatus(vpn_status::kAttemptUnderWay);
        if (authError) {
            after(timings_.connect, attempt, [this, authError] {
                phase_ = Phase::Idle;
                setStatus(vpn_status::kDisconnected);
                auto details = currentConnectionDetails();
                toDelegate([&](ConnectionManagerDelegate& d) {
                    d.didReceiveDialError(authError, details);
                });
            });
            return;
        }
        redialStep(attempt, plan_.redials);
    });
}

// Calls itself through the timer, one round for each redial. With remaining 2 it reports two
// redials, raising attempts from 1 to 3, and at 0 waits the connect delay and finishes. Each round
// goes through after, so a cancel stops the chain between rounds.
void ConnectionManager::redialStep(std::uint64_t attempt, int remaining) {
    if (remaining <= 0) {
        after(timings_.connect, attempt, [this, attempt] { finishDial(attempt); });
        return;
    }
    after(timings_.redial, attempt, [this, attempt, remaining] {
        std::optional<ConnectionDetails> details;
        {
            std::lock_guard lock(mutex_);
            details_->attempts += 1;
            // A snapshot taken under the lock; the delegate call below works on it unlocked.
            details = details_;
        }
        const Error error = makeSdkError(plan_.redialError.value_or(sdk_error::kTunnelFailed),
                                         "The VPN server did not answer; dialling again");
        toDelegate([&](ConnectionManagerDelegate& d) { d.didRedial(details, error); });
        setStatus(vpn_status::kAttemptUnderWay);
        redialStep(attempt, remaining - 1);
    });
}

// Settles the dial either way. A planned dial error ends it as disconnected, still with its
// details; otherwise the connection's state is reset, announced and given its timers.
void ConnectionManager::finishDial(std::uint64_t attempt) {
    if (plan_.dialError) {
        phase_ = Phase::Idle;
        setStatus(vpn_status::kDisconnected);
        const Error error =
            makeSdkError(*plan_.dialError, plan_.dialErrorMessage.empty()
                                               ? "The connection could not be established"
                                               : plan_.dialErrorMessage);
        auto details = currentConnectionDetails();
        toDelegate([&](ConnectionManagerDelegate& d) { d.didReceiveDialError(error, details); });
        return;
    }
    phase_ = Phase::Connected;
    connectedAt_ = std::chrono::steady_clock::now();
    // Remembered on success only, so chooseProtocol does not come back to a protocol that has
    // merely been tried.
    lastSuccessfulProtocol_ = server_->protocol;
    // Reset along with connectedAt_ above, because advanceCounters works out the steps due from
    // the time since then. An old tick count would hold the new connection's counters still until
    // its age caught up.
    bytesIn_ = bytesOut_ = 0;
    blocked_ = {};
    ticks_ = 0;
    std::optional<ConnectionDetails> details;
    {
        std::lock_guard lock(mutex_);
        // Counted from the start of the attempt, so it includes the time to find the server and
        // the redials.
        details_->timeToConnectServer = secondsSince(attemptStart_);
        details = details_;
    }
    Location location;
    location.city = server_->city;
    location.country = server_->country;
    location.ip = server_->dataCenter.ip;
    location.server = Location::Server{nasIdOf(server_->dataCenter)};
    // Stored before the announcements, though clients hear of it through
    // didReceiveConnectedLocation only after a further delay.
    location_ = location;

    setStatus(vpn_status::kConnected);
    toDelegate([&](ConnectionManagerDelegate& d) { d.didConnect(details); });

    const auto& features = lastProperties_ ? lastProperties_->blockerFeatures : std::nullopt;
    if (features && !features->empty()) {
        const bool trackers = std::count(features->begin(), features->end(), kTrackerBlocker) > 0;
        const bool ads = std::count(features->begin(), features->end(), kAdBlocker) > 0;
        const std::string message = trackers && ads ? "Blocking trackers and ads"
                                    : trackers      ? "Blocking trackers"
                                                    : "Blocking ads";
        toBlocker([&](BlockerDelegate& b) {
            b.didChangeBlockerStatus(blocker_status::kOn, std::nullopt, message);
        });
    }
    after(timings_.connectedLocation, attempt,
          [this, attempt] { reportConnectedLocation(attempt); });
    // Set even when no packets handler exists, because a first tick is queued in any case. That
    // keeps setPacketsHandler from starting another chain; the first tick clears the flag if there
    // is still no handler.
    ticking_ = true;
    after(timings_.trafficInterval, attempt, [this, attempt] { trafficTick(attempt); });
    if (plan_.dropAfter) {
        // A planned drop ends the connection with the plan's own type and is marked neither manual
        // nor cancelled. It is void if the user disconnects first, as the attempt number has
        // changed by then.
        after(*plan_.dropAfter, attempt,
              [this] { endConnection(plan_.disconnectionType, false, false); });
    }
}

void ConnectionManager::reportConnectedLocation(std::uint64_t attempt) {
    (void)attempt;
    const auto location = location_;
    toDelegate([&](ConnectionManagerDelegate& d) {
        d.didReceiveConnectedLocation(location, std::nullopt);
    });
    // Reports the missing internet access only while the check is on, and leaves the connection
    // up.
    if (plan_.noInternet && internetCheck_) {
        auto details = currentConnectionDetails();
        toDelegate([&](ConnectionManagerDelegate& d) {
            d.didFailToAccessInternet(kConnectivityProbeHost, details);
        });
    }
}

// Brings the simulated counters up to the connection's age. With a 1 s interval, an age of 3.4 s
// and one step done, 3 steps are due and two are added. The amounts depend on the step number
// alone, so catching up late gives the same totals as ticking all along.
void ConnectionManager::advanceCounters(bool atLeastOneStep) {
    // The floor of 1 ms keeps the division below from dividing by zero.
    const auto interval = std::max(timings_.trafficInterval, std::chrono::milliseconds(1));
    const auto age = std::chrono::steady_clock::now() - connectedAt_;
    // With atLeastOneStep, a tick that comes slightly early still moves the counters on. The count
    // never goes back, since ticks_ is the lower bound.
    const auto due =
        std::max(static_cast<std::uint64_t>(age / interval), atLeastOneStep ? ticks_ + 1 : ticks_);
    const auto& features = lastProperties_ ? lastProperties_->blockerFeatures : std::nullopt;
    const bool trackers =
        features && std::count(features->begin(), features->end(), kTrackerBlocker) > 0;
    const bool ads = features && std::count(features->begin(), features->end(), kAdBlocker) > 0;
    while (ticks_ < due) {
        // Step 1 adds 47000 bytes in and 11500 out. Trackers count on odd steps and ads on every
        // third, so after six steps with both features on there are 3 trackers and 2 ads, 5 in
        // total.
        ++ticks_;
        bytesIn_ += 40000 + (ticks_ % 5) * 7000;
        bytesOut_ += 9000 + (ticks_ % 3) * 2500;
        if (trackers) blocked_.trackersBlocked += static_cast<std::int64_t>(ticks_ % 2);
        if (ads) blocked_.adsBlocked += ticks_ % 3 == 0 ? 1 : 0;
    }
    blocked_.totalBlocked = blocked_.trackersBlocked + blocked_.adsBlocked;
}

// One round of the traffic poll: take the handler, advance the counters, deliver them and queue
// the next round. Without a handler no further round is queued, and setPacketsHandler has to wake
// the poll again.
void ConnectionManager::trafficTick(std::uint64_t attempt, bool due) {
    PacketsHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = packetsHandler_;
    }
    // Nobody takes samples: the poll sleeps until a handler is set again.
    ticking_ = static_cast<bool>(handler);
    if (!handler) return;
    advanceCounters(due);
    handler(bytesIn_, bytesOut_);
    const auto& features = lastProperties_ ? lastProperties_->blockerFeatures : std::nullopt;
    if (features && !features->empty()) {
        const auto counters = blocked_;
        toBlocker([&](BlockerDelegate& b) { b.didReceiveBlockerData(counters); });
    }
    // Held to at least 1 ms like the interval in advanceCounters, so a zero interval does not
    // queue ticks without a pause. The attempt number ends the chain when the connection ends.
    after(std::max(timings_.trafficInterval, std::chrono::milliseconds(1)), attempt,
          [this, attempt] { trafficTick(attempt); });
}

// The common end for a requested disconnect, a cancelled dial, a planned drop and a switch to
// another target. State is cleared before anyone is told, so the callbacks see an idle manager.
// details_ is kept, so the last connection's details can still be read afterwards.
void ConnectionManager::endConnection(int disconnectionType, bool manual, bool cancelled) {
    // Read before phase_ is overwritten. Disconnecting counts as connected, because a requested
    // disconnect passes through that phase first.
    const bool wasConnected = phase_ == Phase::Connected || phase_ == Phase::Disconnecting;
    ++attempt_;  // voids every pending step of the ended attempt
    ticking_ = false;
    phase_ = Phase::Idle;
    std::optional<ConnectionDetails> details;
    {
        std::lock_guard lock(mutex_);
        if (details_) {
            details_->disconnectionType = disconnectionType;
            details_->manualDisconnection = manual;
            details_->cancelled = cancelled;
            details_->timeSinceConnect = secondsSince(attemptStart_);
        }
        details = details_;
    }
    location_.reset();
    server_.reset();
    currentTarget_.clear();
    const auto& features = lastProperties_ ? lastProperties_->blockerFeatures : std::nullopt;
    // The on status goes out only after a successful dial, so a cancelled dial must not report
    // blocking as off.
    if (wasConnected && features && !features->empty()) {
        toBlocker([&](BlockerDelegate& b) {
            b.didChangeBlockerStatus(blocker_status::kOff, std::nullopt, "Blocking off");
        });
    }
    setStatus(vpn_status::kDisconnected);
    toDelegate([&](ConnectionManagerDelegate& d) { d.didDisconnect(details); });
}

// Stops an attempt that is not yet connected; an established connection is left alone. A cancelled
// dial is marked as cancelled but not manual, whereas disconnect marks the same case as both.
void ConnectionManager::cancel() {
    onQueue([](const std::shared_ptr<ConnectionManager>& self) {
        if (self->phase_ == Phase::Opening) {
            // Nothing was reported yet; the pending connect gets its error block.
            ++self->attempt_;
            self->phase_ = Phase::Idle;
        } else if (self->phase_ == Phase::Dialing) {
            self->endConnection(disconnection_type::kRequested, false, true);
        }
    });
}

void ConnectionManager::disconnect() {
    onQueue([](const std::shared_ptr<ConnectionManager>& self) {
        if (self->phase_ == Phase::Opening) {
            // As in cancel, the pending connect finds its number out of date and calls its error
            // block; the delegate hears nothing.
            ++self->attempt_;
            self->phase_ = Phase::Idle;
        } else if (self->phase_ == Phase::Dialing) {
            self->endConnection(disconnection_type::kRequested, true, true);
        } else if (self->phase_ == Phase::Connected) {
            // Set before the delay, so that a new attempt is refused while the disconnect is
            // running and a second disconnect does nothing.
            self->phase_ = Phase::Disconnecting;
            self->setStatus(vpn_status::kDisconnecting);
            // Captures the bare pointer, since a shared one would keep the manager alive for as
            // long as the task waits; after holds its own strong reference while the task runs.
            self->after(self->timings_.disconnect, self->attempt_, [self = self.get()] {
                self->endConnection(disconnection_type::kRequested, true, false);
            });
        }
    });
}

// Answers on the queue, from the loaded inventory or after a load. Both blocks are called without
// a test for empty, so callers must pass both.
void ConnectionManager::countries(CountriesSuccess success, FailureBlock failure) {
    onQueue([success = std::move(success),
             failure = std::move(failure)](const std::shared_ptr<ConnectionManager>& self) {
        self->withInventory([success, failure](const Result<Inventory>& inventory) {
            if (inventory) {
                success(inventory.value().countries());
            } else {
                failure(inventory.error());
            }
        });
    });
}

// Works in three stages: the targets are listed on the queue, the meter measures them, and the
// figures are applied back on the queue. The completion is given no error, as a silent data centre
// just counts as 0. If the manager goes away in between, the completion is not called.
template <typename Record>
void ConnectionManager::measureLocations(
    std::vector<Record> locations, std::function<void(const Inventory&, Record&)> borrowDataCenters,
    std::function<void(const std::optional<std::vector<Record>>&, const std::optional<Error>&)>
        completion) {
    std::weak_ptr<ConnectionManager> weak = weak_from_this();
    queue_->async([weak, locations = std::move(locations),
                   borrowDataCenters = std::move(borrowDataCenters),
                   completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // Records without data centres borrow the inventory's, when it is loaded.
        std::vector<LatencyMeter::Target> targets;
        std::vector<std::pair<std::size_t, std::size_t>> owners;  // (location, data centre)
        for (std::size_t i = 0; i < locations.size(); ++i) {
            auto& location = locations[i];
            // Does not start a load: while the inventory is absent, a record without data centres
            // has nothing to measure and comes back with latency 0.
            if (!location.dataCenters && self->inventory_) {
                borrowDataCenters(*self->inventory_, location);
            }
            if (location.dataCenters) {
                for (std::size_t j = 0; j < location.dataCenters->size(); ++j) {
                    // targets and owners grow together, so figure k belongs to owners[k]. Two
                    // locations with two and one data centres give (0,0), (0,1), (1,0). Adding to
                    // one list without the other would credit figures to the wrong place.
                    targets.push_back(targetOf((*location.dataCenters)[j]));
                    owners.emplace_back(i, j);
                }
            }
        }
        // The owners are index pairs, not pointers, so they still hold after the records move
        // here.
        auto shared = std::make_shared<std::vector<Record>>(std::move(locations));
        self->meter_.measure(
            std::move(targets), [weak, shared, owners, completion](std::vector<long> figures) {
                auto self = weak.lock();
                if (!self) {
                    return;
                }
                self->queue_->async([shared, owners, completion, figures = std::move(figures)] {
                    applyLatencies(*shared, owners, figures);
                    completion(*shared, std::nullopt);
                });
            });
    });
}

void ConnectionManager::optimizedCountries(std::vector<Country> countries,
                                           CountriesCompletion completion) {
    measureLocations<Country>(
        std::move(countries),
        [](const Inventory& inventory, Country& country) {
            // A country without a code cannot be looked up, so it stays without data centres.
            if (!country.code) return;
            if (const Country* known = inventory.country(*country.code)) {
                country.dataCenters = known->allDataCenters();
            }
        },
        std::move(completion));
}

void ConnectionManager::optimizedCities(std::vector<City> cities, CitiesCompletion completion) {
    measureLocations<City>(
        std::move(cities),
        [](const Inventory& inventory, City& city) {
            if (auto known = inventory.city(city.id)) {
                city.dataCenters = known->second->dataCenters;
            }
        },
        std::move(completion));
}

// Goes through the inventory for the lowest estimate and measures nothing. Virtual countries are
// skipped, as in smart connect. If no server qualifies, success is still called, with an empty
// location.
void ConnectionManager::recommendedLocation(LocationSuccess success, FailureBlock failure) {
    onQueue([success = std::move(success),
             failure = std::move(failure)](const std::shared_ptr<ConnectionManager>& self) {
        self->withInventory([success, failure](const Result<Inventory>& inventory) {
            if (!inventory) {
                return failure(inventory.error());
            }
            // The city whose best server answers fastest; a country without cities counts
            // by its own servers.
            std::optional<Location> best;
            long bestLatency = std::numeric_limits<long>::max();
            for (const auto& country : inventory.value().countries()) {
                if (country.isVirtual) {
                    continue;
                }
                auto consider = [&](const std::vector<DataCenter>& dcs, const City* city) {
                    for (const auto& dc : dcs) {
                        // Strictly less, so the first of equals stays. Cities come before the
                        // country's own list, so a server found in both keeps its city. A server
                        // with neither name nor address has the largest estimate and is never
                        // taken.
                        if (estimateOf(dc) < bestLatency) {
                            bestLatency = estimateOf(dc);
                            Location location;
                            location.country = CountryRef{country.code, country.name};
                            if (city) {
                                location.city = CityRef{city->id, city->name, city->countryCode};
                            }
                            location.server = Location::Server{nasIdOf(dc)};
                            best = location;
                        }
                    }
                };
                if (country.cities) {
                    for (const auto& city : *country.cities) {
                        if (city.dataCenters) {
                            consider(*city.dataCenters, &city);
                        }
                    }
                }
                if (country.dataCenters) {
                    consider(*country.dataCenters, nullptr);
                }
            }
            success(best);
        });
    });
}

void ConnectionManager::connectedLocation(LocationSuccess success, LocationFailure failure) {
    onQueue([success = std::move(success),
             failure = std::move(failure)](const std::shared_ptr<ConnectionManager>& self) {
        // The phase is tested as well because location_ stays set during Disconnecting, when this
        // must already answer as not connected.
        if (self->phase_ == Phase::Connected && self->location_) {
            success(self->location_);
        } else {
            failure(makeSdkError(sdk_error::kNotConnected, "There is no connected location",
                                 "The VPN is not connected"));
        }
    });
}

// Measures a single target, with both the address and the host name set if both were given. The
// answer comes on the queue, and neither block is called if the manager has gone by then.
void ConnectionManager::pingDedicatedIp(DedicatedIpPingRequest request, PingSuccess success,
                                        FailureBlock failure) {
    std::weak_ptr<ConnectionManager> weak = weak_from_this();
    LatencyMeter::Target target;
    if (!request.serverIp.empty()) {
        target.ip = request.serverIp;
    }
    if (!request.address.empty()) {
        target.hostName = request.address;
    }
    if (!target.ip && !target.hostName) {
        // Even this immediate refusal goes through the queue, so the failure block does not run
        // inside the caller's own call.
        queue_->async([failure = std::move(failure)] {
            failure(
                makeSdkError(sdk_error::kInvalidArgument, "A dedicated IP ping needs an address"));
        });
        return;
    }
    meter_.measure({target}, [weak, success = std::move(success),
                              failure = std::move(failure)](std::vector<long> figures) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // One target was passed, so the first figure is its own; 0 means that it did not answer.
        self->queue_->async([success, failure, latency = figures.front()] {
            if (latency > 0) {
                success(PingResult{latency});
            } else {
                failure(makeSdkError(sdk_error::kPingFailed, "The dedicated IP did not answer"));
            }
        });
    });
}

}  // namespace qox::sdk
