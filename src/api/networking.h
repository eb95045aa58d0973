#pragma once

#include "api/access_token_interceptor.h"
#include "api/api_hosts.h"
#include "api/api_response.h"
#include "api/api_services.h"
#include "api/app_manager.h"
#include "api/domain_fronting.h"
#include "api/endpoint.h"
#include "api/token_refresher.h"
#include "platform/deployment_config.h"
#include "platform/device_info.h"
#include "platform/http_client.h"
#include "platform/notification_center.h"
#include "platform/reachability.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qox::api {

struct DownloadProgress {
    std::int64_t received = 0;
    std::int64_t total = -1;  // -1: the server gave no length
    double fractionCompleted = 0.0;
};

// The request service: every account-API request, the update-package download and the
// reachability announcements go through it. Replies, completions, download progress and
// reachability posts all run on the main queue; get() and post() may be called from any thread.
class Networking : public std::enable_shared_from_this<Networking> {
  public:
    static constexpr const char* kReachabilityChangedNotification =
        "NetworkReachabilityChangedNotification";
    static constexpr int kVpnStatusConnected = 3;
    // A few times the idle time-out: long enough for a slow but moving reply.
    static constexpr std::chrono::seconds kDefaultRequestDeadline{180};

    struct Dependencies {
        std::shared_ptr<platform::HttpClient> http;
        ApiHosts hosts;
        std::shared_ptr<const platform::DeviceInfo> deviceInfo;
        std::string appVersion;  // the bundle's short version
        std::string releaseCode = "PRODUCTION";
        // Six lower-case letters; the device "Token" header digests it with the identity.
        std::string deviceTokenSalt;
        std::shared_ptr<UserInfoSource> userInfo;
        std::shared_ptr<AppManager> tokens;
        std::shared_ptr<const TokenDecryptor> decryptor;
        std::shared_ptr<ApiEventSink> events;             // none: no response-time events
        std::shared_ptr<DomainFronting> domainFronting;   // none: failures are never re-routed
        std::shared_ptr<ActiveDomainStore> activeDomain;  // where a failover keeps its pair
        platform::NotificationCenter* notificationCenter = nullptr;  // none: the default one
        // The VPN SDK's current status (3 connected, 2 connecting); none reads as disconnected.
        std::function<int()> vpnStatus;
        // The folder downloads are stored in (created when missing).
        std::function<Result<std::string>()> downloadDirectory;
        // Longest time an API request may go without any bytes moving.
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
        // Longest time an API request may take in all (a token refresh and the second send
        // included); reaching it fails the request with the time-out error (-1001).
        std::chrono::milliseconds requestDeadline = kDefaultRequestDeadline;
    };

    // Query pairs in their order; absent means no query at all.
    using QueryItems = std::vector<std::pair<std::string, std::string>>;
    // Caller parameters: a JSON object of any values, or none.
    using Parameters = std::optional<nlohmann::json>;
    using Headers = std::optional<platform::HttpHeaders>;
    using ProgressHandler = std::function<void(const DownloadProgress&, double secondsLeft)>;
    using DownloadCompletion = std::function<void(Result<std::string>)>;

    static std::shared_ptr<Networking> create(Dependencies dependencies);

    // DeploymentConfig::kApiRequestDeadlineSeconds: whole seconds (1 to 86400, as text or as a
    // number); kDefaultRequestDeadline when absent or empty. Anything else is an error naming
    // the setting.
    static Result<std::chrono::milliseconds> requestDeadline(
        const platform::DeploymentConfig& config);

    // The process-wide instance the application wires at start-up; tests may replace it.
    static std::shared_ptr<Networking> shared();
    static void setShared(std::shared_ptr<Networking> networking);

    // URL building: https (or the deployment's scheme), the endpoint's host, "/QoxVPN" before
    // every path but the code exchange and the receipt check, the client id in the
    // refer-a-friend path, and the items as the query. Logged with identities masked.
    std::string url(Endpoint endpoint, const std::optional<QueryItems>& parameters) const;

    // The six parameters of every API-host request, read afresh at each call.
    nlohmann::json commonParameters() const;
    std::string deviceIdentifier() const;
    std::string deviceModel() const;

    // Error texts and conversion of a failed response into a "QoxVPNError".
    static std::string errorMessage(long code);
    // A description for the screen in the interface language: the fixed beginning of one of
    // errorMessage()'s texts becomes its "api.error.*" string (the code stays); any other text,
    // such as the provider's own message, is shown as it came.
    static std::string localizedErrorMessage(
        const std::string& description,
        const std::function<std::string(const std::string&)>& localized);
    // Steps through wrapper errors (userInfo "underlyingError") to the innermost one.
    static Error underlyingError(const Error& error);
    static Error userFacingError(const Error& error);
    Error handleResponse(const platform::DataResponse& response) const;

    // GET: the merged parameters become the query, every value as its text form.
    template <ReplyRecord T>
    void get(Endpoint endpoint, Parameters parameters, Headers headers,
             std::function<void(Result<T>)> completion) {
        nlohmann::json merged = mergedParameters(endpoint, parameters);
        QueryItems query;
        for (const auto& [key, value] : merged.items()) {
            query.emplace_back(key, textForm(value));
        }
        const std::string built = url(endpoint, query);
        platform::Log::line("Networking", path(endpoint));
        sendAPIRequest<T>(endpoint, built, "GET", std::nullopt, std::move(headers),
                          std::move(completion));
    }

    // POST: the merged parameters are the JSON body, values as they are.
    template <ReplyRecord T>
    void post(Endpoint endpoint, Parameters parameters, Headers headers,
              std::function<void(Result<T>)> completion) {
        nlohmann::json merged = mergedParameters(endpoint, parameters);
        sendAPIRequest<T>(endpoint, url(endpoint, std::nullopt), "POST", std::move(merged),
                          std::move(headers), std::move(completion));
    }

    // The send step shared by both forms; the reply reaches handleAPIResponse on the main queue.
    template <ReplyRecord T>
    void sendAPIRequest(Endpoint endpoint, std::string requestUrl, std::string method,
                        Parameters body, Headers headers,
                        std::function<void(Result<T>)> completion) {
        auto context = std::make_shared<RequestContext>();
        context->endpoint = endpoint;
        context->url = std::move(requestUrl);
        context->method = std::move(method);
        context->body = std::move(body);
        context->headers = std::move(headers);
        context->sink = std::make_shared<TypedSink<T>>(std::move(completion));
        send(std::move(context));
    }

    // Decoding of one reply: the server's error header first (codes 10000 and 401 fail at
    // once), then the status gate, then the endpoint's reply form. A status of 400 or above is
    // always an error, carrying the server's message when the body has one.
    template <ReplyRecord T>
    Result<T> decodeResponse(Host host, const platform::DataResponse& response) const {
        if (auto failure = serverHeaderError(response)) {
            return *failure;
        }
        const int status = statusOf(response);
        if (response.error && status != 400) {
            return failedStatusError(response);
        }
        ReplyDecoding<T> decoding;
        switch (host) {
            case Host::DialerGateway:
                decoding = handleDialerGatewayResponse<T>(response.data);
                break;
            case Host::FusionAuth:
                decoding = handleFusionAuthRsponse<T>(response.data);
                break;
            case Host::S3:
            case Host::RemoteConfiguration:
            case Host::AppleReceipt:
                decoding = decodePlainResponse<T>(response.data, false);
                break;
        }
        if (decoding.raised) {
            return userFacingError(*decoding.raised);
        }
        if (status >= 400 && decoding.returned->ok()) {
            return failedStatusError(response);
        }
        return std::move(*decoding.returned);
    }

    // Downloads the endpoint's file from the download bucket (bare path, no credentials) into
    // the download folder under the server's suggested name reduced to a plain file name. A
    // 4xx/5xx answer fails and leaves no file, and so does a body past maxDownloadBytes() or its
    // announced length (kDataLengthExceedsMaximum). Returns the download's identifier at once.
    std::string download(Endpoint endpoint, ProgressHandler progress,
                         DownloadCompletion completion);
    // The most an endpoint's download may hold: a signature is a few kilobytes, a package far
    // less than the package limit.
    static constexpr std::int64_t kMaxPackageBytes = std::int64_t{2} * 1024 * 1024 * 1024;
    static constexpr std::int64_t kMaxSignatureBytes = 1024 * 1024;
    static std::int64_t maxDownloadBytes(Endpoint endpoint);
    // Cancels a running download; an unknown or finished identifier does nothing.
    void cancelDownload(const std::string& identifier);
    std::vector<std::string> runningDownloads() const;
    // ceil((1 - f) / f × t): infinite at 0 %, not a number when no time has passed either.
    static double estimatedSecondsLeft(double fraction, double elapsedSeconds);

    // Posts "NetworkReachabilityChangedNotification" with the object {"reachable": Bool}. The
    // watch's first report is not announced when it is reachable, nor a recovery while the
    // tunnel is up.
    void reachabilityDidChange(platform::ReachabilityStatus status);
    // Routes the status at start, then each change, here on the main queue; the watch lasts as
    // long as this object.
    void startListening(std::shared_ptr<platform::Reachability> reachability);

    const ApiHosts& hosts() const { return deps_.hosts; }
    const std::shared_ptr<TokenRefresher>& refresher() const { return refresher_; }

    // Cancels what is still running: each pending completion runs once, with the cancelled
    // error (-999), and nothing else happens for those requests.
    ~Networking();

  private:
    explicit Networking(Dependencies dependencies);

    struct ReplySink {
        virtual ~ReplySink() = default;
        // True when the reply decoded to a record.
        virtual bool decode(const Networking& networking, Host host,
                            const platform::DataResponse& response) = 0;
        virtual void deliver() = 0;
        // Delivers a failure without a reply to decode.
        virtual void fail(Error error) = 0;
    };

    template <ReplyRecord T>
    struct TypedSink : ReplySink {
        explicit TypedSink(std::function<void(Result<T>)> done) : completion(std::move(done)) {}
        bool decode(const Networking& networking, Host host,
                    const platform::DataResponse& response) override {
            result.emplace(networking.decodeResponse<T>(host, response));
            return result->ok();
        }
        void deliver() override {
            auto done = std::move(completion);
            completion = nullptr;
            if (done && result) {
                done(std::move(*result));
            }
        }
        void fail(Error error) override {
            result.emplace(std::move(error));
            deliver();
        }
        std::function<void(Result<T>)> completion;
        std::optional<Result<T>> result;
    };

    struct RequestContext {
        Endpoint endpoint = Endpoint::Login;
        std::string url;  // before the plans version rewrite
        std::string method;
        Parameters body;
        Headers headers;
        std::shared_ptr<ReplySink> sink;
    };

    nlohmann::json mergedParameters(Endpoint endpoint, const Parameters& parameters) const;
    static std::string textForm(const nlohmann::json& value);
    static int statusOf(const platform::DataResponse& response);
    std::optional<Error> serverHeaderError(const platform::DataResponse& response) const;
    Error failedStatusError(const platform::DataResponse& response) const;

    void send(std::shared_ptr<RequestContext> context);
    void handleAPIResponse(const platform::DataResponse& response,
                           const std::shared_ptr<RequestContext>& context);
    std::shared_ptr<AccessTokenInterceptor> makeInterceptor(Endpoint endpoint) const;

    Dependencies deps_;
    std::shared_ptr<TokenRefresher> refresher_;
    std::shared_ptr<const AccessTokenInterceptor::Context> interceptorContext_;

    mutable std::mutex mutex_;
    mutable std::optional<std::string> deviceIdentifier_;
    std::map<std::string, platform::RequestHandle> downloadRequests_;
    // API requests in flight, by ticket; a handle lands once send() returned it.
    std::map<std::uint64_t, platform::RequestHandle> requests_;
    std::uint64_t nextTicket_ = 0;
    bool digestReachabilityListener_ = true;
    std::shared_ptr<platform::Reachability> reachability_;
    platform::Reachability::ObserverId reachabilityObserver_ = 0;
};

}  // namespace qox::api
