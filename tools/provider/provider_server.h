#pragma once

#include "platform/error.h"
#include "provider/analytics_sink.h"
#include "provider/fault_injector.h"
#include "provider/provider_request.h"
#include "provider/provider_secrets.h"
#include "provider/request_log.h"
#include "provider/tls_material.h"
#include "provider/token_issuer.h"
#include "provider/update_signing.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace qox::provider {

struct ProviderOptions {
    // Loopback only: the control endpoints and the generated keys are for this machine.
    std::string host = "127.0.0.1";
    int port = 0;  // 0: chosen by the system
    // Holds the CA and server certificate (reused across runs). Required.
    std::string stateDir;
    // When set, the deployment configuration is written there once the port is known.
    std::string configOut;
    bool tls = true;
    // When set, the RSA key is read from this file, or made and kept there (see ProviderSecrets).
    std::string rsaKeyFile;
    TokenIssuer::Clock clock;  // empty: the system clock
};

// The local stand-in for the provider's services. Routes are added by registerXxxRoutes(server)
// functions, each in its own file; this class owns the listener, TLS, secrets, tokens, fault
// injection, the request log and the analytics sink. Serves on its own threads after start().
class ProviderServer {
  public:
    explicit ProviderServer(ProviderOptions options);
    ~ProviderServer();
    ProviderServer(const ProviderServer&) = delete;
    ProviderServer& operator=(const ProviderServer&) = delete;

    // Makes secrets and TLS material, binds, writes the configuration and starts serving.
    Status start();
    // Stops serving and waits for the serving threads; cuts injected delays short.
    void stop();

    int port() const { return port_; }
    std::string scheme() const { return options_.tls ? "https" : "http"; }
    std::string baseUrl() const;
    const TlsMaterial& tls() const { return tls_; }
    const ProviderSecrets& secrets() const { return secrets_; }
    // Who signs the update package (valid after start()).
    const UpdateSigning& updateSigning() const { return updateSigning_; }
    // The configuration written for the client (valid after start()).
    const nlohmann::json& deploymentConfig() const { return deploymentConfig_; }

    TokenIssuer& tokens() { return tokens_; }
    FaultInjector& faults() { return faults_; }
    RequestLog& requestLog() { return requestLog_; }
    AnalyticsSink& analytics() { return analytics_; }

    // `pattern` is a regular expression over the whole path; its groups reach the handler as
    // pathMatches. May be called before or after start(); the first matching route wins.
    void route(std::string method, const std::string& pattern, ProviderHandler handler);
    void get(const std::string& pattern, ProviderHandler handler);
    void post(const std::string& pattern, ProviderHandler handler);
    void put(const std::string& pattern, ProviderHandler handler);
    void del(const std::string& pattern, ProviderHandler handler);

    // Answers one request: logs it, applies a fault, runs the route. Public for the HTTP glue.
    void dispatch(ProviderRequest request, ProviderReply& reply);

  private:
    // Defined with the routing code, so includers do not compile <regex>.
    struct Route;
    enum class Lookup { Found, WrongMethod, NotFound };
    Lookup findRoute(ProviderRequest& request, ProviderHandler& handler) const;
    bool applyFault(const ProviderRequest& request, ProviderReply& reply);

    ProviderOptions options_;
    TokenIssuer tokens_;
    FaultInjector faults_;
    RequestLog requestLog_;
    AnalyticsSink analytics_;
    ProviderSecrets secrets_;
    TlsMaterial tls_;
    UpdateSigning updateSigning_;
    nlohmann::json deploymentConfig_ = nlohmann::json::object();

    mutable std::mutex routesMutex_;
    std::vector<Route> routes_;

    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    std::atomic<bool> listenerEnded_{false};
    int port_ = 0;
};

}  // namespace qox::provider
