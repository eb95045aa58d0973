#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qox::provider {

class ProviderServer;

// The SDK stand-in's side of the provider: the server inventory, the session each dial opens
// (credential check and the faults to play), and their test controls.
class InventoryService {
  public:
    explicit InventoryService(const nlohmann::json& inventory);

    const std::string& inventoryText() const { return inventoryText_; }

    // Faults for the next `times` sessions (every session when absent). The plan uses the
    // SDK's fault coding; an invalid one is refused with the reason.
    std::optional<std::string> setFaults(const nlohmann::json& plan, std::optional<int> times);
    void clearFaults();

    // Registered pairs are accepted; so is what the check (when set) accepts. With neither,
    // every non-empty user name and password is accepted.
    using CredentialCheck =
        std::function<bool(const std::string& username, const std::string& password)>;
    void setCredentialCheck(CredentialCheck check);
    void acceptCredential(std::string username, std::string password);
    void clearCredentials();

    // The reply to one session request: HTTP status and body.
    std::pair<int, nlohmann::json> openSession(const nlohmann::json& request);
    std::vector<nlohmann::json> sessions() const;

  private:
    std::string inventoryText_;
    mutable std::mutex mutex_;
    nlohmann::json faults_ = nlohmann::json::object();
    std::optional<int> faultTimes_;
    std::set<std::pair<std::string, std::string>> credentials_;
    CredentialCheck check_;
    std::vector<nlohmann::json> sessions_;
    long nextSession_ = 1;
};

// GET /sdk/inventory, POST /sdk/session; under /__control/sdk/: faults (POST {"plan", "times"},
// DELETE), credentials (POST {"username", "password"}, DELETE) and sessions (GET).
void registerInventoryRoutes(ProviderServer& server, std::shared_ptr<InventoryService> service);

}  // namespace qox::provider
