#pragma once

#include "api/endpoint.h"
#include "platform/deployment_config.h"
#include "platform/error.h"

#include <string>
#include <string_view>

namespace qox::api {

// The host names of the deployment, one per role ("name" or "name:port").
struct ApiHosts {
    std::string scheme = "https";
    std::string api;
    std::string auth;
    std::string assetBucket;
    std::string downloadBucket;
    std::string cdn;
    std::string receipt;

    // Every host role must be set; "scheme" may be "http" for a loopback stand-in only (the
    // HTTP client refuses plain http to anything else).
    static Result<ApiHosts> fromConfig(const platform::DeploymentConfig& config);

    // The host the endpoint's back end is reached at.
    const std::string& name(Host host) const;
};

// The authority ("host[:port]") of an absolute URL, without user info; empty when none.
std::string urlAuthority(std::string_view url);

}  // namespace qox::api
