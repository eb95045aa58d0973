/*
 * Serves the inventory and answers session requests, with control routes that steer those answers
 * from a test. InventoryService holds all the state and the routes only check and translate HTTP.
 * A control request stores a fault plan or a credential; a later session request is judged against
 * the credentials, recorded, and given the plan if it was accepted. One mutex guards everything
 * that changes after construction, so requests may arrive on several threads.
 */
#include "provider/inventory_routes.h"

#include "provider/control_routes.h"
#include "provider/provider_server.h"
#include "sdk/fault_plan.h"

namespace qox::provider {

namespace {

// The SDK stand-in's own error form, not the account API's envelope.
bool loopbackOnly(const ProviderRequest& request, ProviderReply& reply) {
    // On false the 403 has already been written, so a caller must return without touching the
    // reply again.
    if (isLoopbackPeer(request.remoteAddress)) {
        return true;
    }
    reply.json({{"error", "Control endpoints answer loopback peers only"}}, 403);
    return false;
}

}  // namespace

// The JSON is turned into text once, and each inventory request sends that text. It never changes
// afterwards, which is why inventoryText() can hand out a reference without the lock.
InventoryService::InventoryService(const nlohmann::json& inventory)
    : inventoryText_(inventory.dump()) {}

// Returns nothing on success and the reason on failure. Both checks come before any change, so a
// refused plan leaves the earlier plan and its count in force.
std::optional<std::string> InventoryService::setFaults(const nlohmann::json& plan,
                                                       std::optional<int> times) {
    auto parsed = sdk::FaultPlan::fromJson(plan);
    if (!parsed) {
        return parsed.error().localizedDescription;
    }
    if (times && *times < 1) {
        return "times must be at least 1";
    }
    std::lock_guard lock(mutex_);
    // Stores the parsed plan written out again, not the caller's JSON. Plan and count are replaced
    // together under one lock, so no session sees the new plan with the old count.
    faults_ = parsed.value().toJson();
    faultTimes_ = times;
    return std::nullopt;
}

void InventoryService::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_ = nlohmann::json::object();
    faultTimes_.reset();
}

// The check runs while openSession holds the mutex, so it must not call back into this service:
// std::mutex is not recursive and the call would deadlock.
void InventoryService::setCredentialCheck(CredentialCheck check) {
    std::lock_guard lock(mutex_);
    check_ = std::move(check);
}

// Pairs are kept in a set: adding one twice changes nothing, and one user name may have several
// passwords.
void InventoryService::acceptCredential(std::string username, std::string password) {
    std::lock_guard lock(mutex_);
    credentials_.emplace(std::move(username), std::move(password));
}

// With no check set, this returns the service to accepting any non-empty pair.
void InventoryService::clearCredentials() {
    std::lock_guard lock(mutex_);
    credentials_.clear();
}

std::pair<int, nlohmann::json> InventoryService::openSession(const nlohmann::json& request) {
    // value() throws on anything but an object, so that test comes first. A missing member
    // defaults to null, which is not a string and fails like a wrong type. Such requests get 400
    // and are not recorded.
    if (!request.is_object() || !request.value("username", nlohmann::json()).is_string() ||
        !request.value("password", nlohmann::json()).is_string()) {
        return {400, {{"error", "username and password texts are required"}}};
    }
    const auto username = request["username"].get<std::string>();
    const auto password = request["password"].get<std::string>();
    std::lock_guard lock(mutex_);
    const bool open = credentials_.empty() && !check_;
    // The check is called only when the pair is not registered. Empty texts are refused before
    // either is consulted.
    const bool accepted = !username.empty() && !password.empty() &&
                          (open || credentials_.count({username, password}) > 0 ||
                           (check_ && check_(username, password)));
    // The log never holds the password.
    sessions_.push_back({{"username", username},
                         {"server", request.value("server", "")},
                         {"protocol", request.value("protocol", "")},
                         {"accepted", accepted}});
    if (!accepted) {
        return {401, {{"error", "The VPN credential was not accepted"}}};
    }
    // Only accepted sessions get here, so a refused one uses up no fault. With a count of 2, the
    // first two accepted sessions get the plan and the third an empty object; the copy is taken
    // before the last use clears the plan.
    nlohmann::json faults = nlohmann::json::object();
    if (!faults_.empty()) {
        faults = faults_;
        if (faultTimes_ && --*faultTimes_ == 0) {
            faults_ = nlohmann::json::object();
            faultTimes_.reset();
        }
    }
    return {200, {{"session_id", "session-" + std::to_string(nextSession_++)}, {"faults", faults}}};
}

// Returns a copy made under the lock, so the caller can read it while new sessions are added.
// Refused attempts are in it too, with "accepted" false.
std::vector<nlohmann::json> InventoryService::sessions() const {
    std::lock_guard lock(mutex_);
    return sessions_;
}

// Each handler holds its own shared_ptr, which keeps the service alive for as long as the handlers
// exist.
void registerInventoryRoutes(ProviderServer& server, std::shared_ptr<InventoryService> service) {
    server.get("/sdk/inventory", [service](const ProviderRequest&, ProviderReply& reply) {
        reply.text(service->inventoryText(), "application/json");
    });
    server.post("/sdk/session", [service](const ProviderRequest& request, ProviderReply& reply) {
        auto body = request.json();
        // An unreadable body is passed on as null, which openSession answers with its 400.
        auto [status, answer] = service->openSession(body ? *body : nlohmann::json());
        reply.json(answer, status);
    });

    const std::string prefix = std::string(kControlPrefix) + "sdk/";
    server.post(prefix + "faults", [service](const ProviderRequest& request, ProviderReply& reply) {
        if (!loopbackOnly(request, reply)) {
            return;
        }
        auto body = request.json();
        if (!body || !body->is_object()) {
            reply.json({{"error", "body must be {\"plan\": {...}, \"times\": N}"}}, 400);
            return;
        }
        std::optional<int> times;
        // An explicit null means the same as leaving `times` out: the plan applies to every
        // session until it is replaced or cleared.
        if (body->contains("times") && !(*body)["times"].is_null()) {
            if (!(*body)["times"].is_number_integer()) {
                reply.json({{"error", "times must be an integer"}}, 400);
                return;
            }
            times = (*body)["times"].get<int>();
        }
        if (auto failure = service->setFaults(body->value("plan", nlohmann::json()), times)) {
            reply.json({{"error", *failure}}, 400);
            return;
        }
        reply.json(nlohmann::json::object());
    });
    server.del(prefix + "faults", [service](const ProviderRequest& request, ProviderReply& reply) {
        if (loopbackOnly(request, reply)) {
            service->clearFaults();
            reply.json(nlohmann::json::object());
        }
    });
    server.post(prefix + "credentials", [service](const ProviderRequest& request,
                                                  ProviderReply& reply) {
        if (!loopbackOnly(request, reply)) {
            return;
        }
        auto body = request.json();
        // The types are checked here because get<std::string>() below throws on any other type.
        if (!body || !body->is_object() || !body->value("username", nlohmann::json()).is_string() ||
            !body->value("password", nlohmann::json()).is_string()) {
            reply.json({{"error", "username and password texts are required"}}, 400);
            return;
        }
        service->acceptCredential((*body)["username"].get<std::string>(),
                                  (*body)["password"].get<std::string>());
        reply.json(nlohmann::json::object());
    });
    server.del(prefix + "credentials",
               [service](const ProviderRequest& request, ProviderReply& reply) {
                   if (loopbackOnly(request, reply)) {
                       service->clearCredentials();
                       reply.json(nlohmann::json::object());
                   }
               });
    server.get(prefix + "sessions",
               [service](const ProviderRequest& request, ProviderReply& reply) {
                   if (loopbackOnly(request, reply)) {
                       reply.json(service->sessions());
                   }
               });
}

}  // namespace qox::provider
