#pragma once

#include "platform/error.h"
#include "platform/user_defaults.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::api {

// One pair of API domains. Decoding strips every "/" and then every "https:" from both texts,
// so "https://api.example/" becomes "api.example"; encoding writes them unchanged.
struct Domain {
    std::string authTokenUrl;
    std::string servicesUrl;

    static Result<Domain> decode(const nlohmann::json& json);
    nlohmann::json encode() const;
    bool operator==(const Domain&) const = default;
};

// Where the active pair is kept: JSON data under "AppPreference.activeDomain"; a missing or
// undecodable value reads as the built-in pair.
class ActiveDomainStore {
  public:
    static constexpr const char* kKey = "AppPreference.activeDomain";

    ActiveDomainStore(std::shared_ptr<platform::UserDefaults> defaults, Domain builtIn);

    Domain activeDomain() const;
    void setActiveDomain(const Domain& domain);

  private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    Domain builtIn_;
};

// The alternative domain pairs, tried in order.
class BaseURL {
  public:
    std::int64_t currentUrlPointer = 0;  // not coded
    std::vector<Domain> baseUrls;

    static Result<BaseURL> decode(const nlohmann::json& json);
    nlohmann::json encode() const;  // "baseUrls" only

    // The failed URL moved onto the next pair (which becomes the active one), or none when
    // the list is empty or has been gone through; that call also starts the list over.
    std::optional<std::string> nextURL(const std::string& failedUrl, ActiveDomainStore& store);
};

// Holds the failover list. Nothing in this application loads one, so every failure is reported
// as it is; the rotation is kept for a list a deployment may supply.
class DomainFronting {
  public:
    std::optional<BaseURL> domainData;
};

}  // namespace qox::api
