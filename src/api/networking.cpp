/*
 * Runs the application's API calls and downloads, and turns their failures into user-facing
 * errors. A call goes from send to the transport and back to handleAPIResponse, where the
 * context's sink decodes the reply; then either the next domain is tried or the sink delivers.
 * Outstanding requests and downloads sit in two maps guarded by mutex_, so the destructor can
 * cancel them. Transport callbacks hold this object weakly and report a cancellation once it is
 * gone. Reachability changes are a separate path, which starts with startListening and ends in a
 * posted notification.
 */
#include "api/networking.h"

#include "api/log_masking.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/shared_instance.h"

#include <charconv>
#include <cmath>

namespace qox::api {

namespace {

// The function-local static is built on first use, so it does not depend on the initialisation
// order of other globals.
platform::SharedInstance<Networking>& sharedInstance() {
    static platform::SharedInstance<Networking> instance;
    return instance;
}

// Everything but the unreserved characters is escaped, so a value can never add query items
// or path segments of its own.
std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // The cast matters: a char may be signed, and a negative value would index outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            // Bytes are escaped one at a time, so "/" (0x2F) becomes "%2F" and a two-byte UTF-8
            // character becomes two escapes.
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0f]);
        }
    }
    return out;
}

// errorFromJson reads this shape back. The two must agree on member names, since userFacingError
// nests errors with this one and underlyingError unwraps them with the other.
nlohmann::json errorJson(const Error& error) {
    return {{"domain", error.domain},
            {"code", error.code},
            {"localizedDescription", error.localizedDescription},
            {"userInfo", error.userInfo.json()}};
}

std::optional<Error> errorFromJson(const nlohmann::json& json) {
    if (!json.is_object() || !json.contains("domain") || !json["domain"].is_string() ||
        !json.contains("code") || !json["code"].is_number_integer()) {
        return std::nullopt;
    }
    // Only domain and code are mandatory; a missing or mistyped description or userInfo leaves the
    // empty default in place.
    Error error{
        json["domain"].get<std::string>(), json["code"].get<long>(), {}, nlohmann::json::object()};
    if (auto it = json.find("localizedDescription"); it != json.end() && it->is_string()) {
        error.localizedDescription = it->get<std::string>();
    }
    if (auto it = json.find("userInfo"); it != json.end() && it->is_object()) {
        error.userInfo = *it;
    }
    return error;
}

// The envelope header of a body, when it has one with both members of their types.
std::optional<std::pair<long, std::string>> headerOf(const std::string& data) {
    if (data.empty()) {
        return std::nullopt;
    }
    // Parsing does not throw; malformed text gives a discarded value, which the is_object test
    // below turns away together with arrays and scalars.
    auto json = nlohmann::json::parse(data, nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    auto header = json.find("header");
    if (header == json.end() || !header->is_object()) {
        return std::nullopt;
    }
    auto code = header->find("response_code");
    auto message = header->find("message");
    if (code == header->end() || !code->is_number_integer() || message == header->end() ||
        !message->is_string()) {
        return std::nullopt;
    }
    return std::make_pair(code->get<long>(), message->get<std::string>());
}

// Wrapped by userFacingError like a transport failure, so a sink receives the same shape of error
// when the service has gone away.
Error cancelledError() {
    return Networking::userFacingError(
        platform::makeUrlError(platform::url_error::kCancelled, "cancelled"));
}

}  // namespace

// The object has to be owned by a shared_ptr from the start: send, download and startListening
// call weak_from_this, which yields an empty pointer otherwise.
std::shared_ptr<Networking> Networking::create(Dependencies dependencies) {
    return std::shared_ptr<Networking>(new Networking(std::move(dependencies)));
}

std::shared_ptr<Networking> Networking::shared() {
    return sharedInstance().get();
}

void Networking::setShared(std::shared_ptr<Networking> networking) {
    sharedInstance().set(std::move(networking));
}

Networking::Networking(Dependencies dependencies) : deps_(std::move(dependencies)) {
    // The refresher comes first because the interceptor context below shares it. It gets the same
    // timeout and deadline as ordinary requests.
    refresher_ = std::make_shared<TokenRefresher>(
        deps_.http, deps_.hosts, deps_.tokens, deps_.decryptor,
        TokenRefresher::Limits{deps_.requestTimeout, deps_.requestDeadline});
    auto context = std::make_shared<AccessTokenInterceptor::Context>();
    context->apiHost = deps_.hosts.api;
    context->deviceTokenSalt = deps_.deviceTokenSalt;
    context->releaseCode = deps_.releaseCode;
    // The interceptor lives with its request, possibly after this object: no pointer back.
    auto deviceInfo = deps_.deviceInfo;
    // The cache and its mutex are shared pointers so that copies of the lambda use one cached
    // value, even after this object is gone.
    auto cached = std::make_shared<std::optional<std::string>>();
    auto cacheMutex = std::make_shared<std::mutex>();
    context->deviceIdentifier = [deviceInfo, cached, cacheMutex] {
        // The lock is held during the lookup, so callers arriving together wait for a single
        // result. A failed lookup is kept as an empty string and not repeated.
        std::lock_guard lock(*cacheMutex);
        if (!*cached) {
            auto id = deviceInfo ? deviceInfo->deviceIdentifier() : Result<std::string>(Error{});
            *cached = id ? id.value() : std::string();
        }
        return **cached;
    };
    context->tokens = deps_.tokens;
    context->refresher = refresher_;
    context->userInfo = deps_.userInfo;
    interceptorContext_ = std::move(context);
}

Result<std::chrono::milliseconds> Networking::requestDeadline(
    const platform::DeploymentConfig& config) {
    const auto key = platform::DeploymentConfig::kApiRequestDeadlineSeconds;
    const auto entry = config.values().find(std::string(key));
    // An absent setting and an empty string both mean the default deadline.
    if (entry == config.values().end() ||
        (entry->is_string() && entry->get_ref<const std::string&>().empty())) {
        return std::chrono::milliseconds(kDefaultRequestDeadline);
    }
    // A number and a string are both brought to text and parsed alike: 90 and "90" each give 90000
    // ms. A value of 1.5 fails, because parsing stops at the point and end is then short of the
    // text's end.
    const std::string text = entry->is_string() ? entry->get<std::string>() : entry->dump();
    long long seconds = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // A day at most: beyond that the setting is a typo, not a deadline.
    if (failure != std::errc() || end != text.data() + text.size() || seconds <= 0 ||
        seconds > 24 * 3600) {
        return Error{kErrorDomain, -1,
                     "The deployment setting " + std::string(key) +
                         " must be a whole number of seconds between 1 and 86400, not \"" + text +
                         "\".",
                     nlohmann::json::object()};
    }
    return std::chrono::milliseconds(std::chrono::seconds(seconds));
}

Networking::~Networking() {
    if (reachability_ && reachabilityObserver_ != 0) {
        reachability_->removeObserver(reachabilityObserver_);
    }
    // Completions of these find this object gone and report the cancellation themselves.
    std::vector<platform::RequestHandle> running;
    {
        std::lock_guard lock(mutex_);
        for (auto& [ticket, handle] : requests_) {
            running.push_back(std::move(handle));
        }
        for (auto& [id, handle] : downloadRequests_) {
            running.push_back(std::move(handle));
        }
        requests_.clear();
        downloadRequests_.clear();
    }
    for (const auto& handle : running) {
        handle.cancel();
    }
    // The refresher is shared with the interceptor context, which can outlive this object, so it
    // is cancelled explicitly instead of relying on its destruction.
    refresher_->cancel();
}

std::string Networking::url(Endpoint endpoint, const std::optional<QueryItems>& parameters) const {
    std::string urlPath;
    platform::Log::line("Networking", name(endpoint));
    urlPath = usesPathPrefix(endpoint) ? std::string(kPathPrefix) + std::string(path(endpoint))
                                       : std::string(path(endpoint));
    platform::Log::line("Networking", urlPath);
    // The logged form keeps the marker: the client id is the customer's identity.
    const std::string loggedPath = urlPath;
    if (endpoint == Endpoint::ReferAFriend) {
        const std::string id = std::to_string(deps_.userInfo ? deps_.userInfo->clientId() : 0);
        static constexpr std::string_view kMarker = "customer_id";
        // The search resumes after the inserted id, so replaced text is not scanned again. Without
        // a user info source the id is 0.
        for (auto at = urlPath.find(kMarker); at != std::string::npos;
             at = urlPath.find(kMarker, at + id.size())) {
            urlPath.replace(at, kMarker.size(), id);
        }
    }
    platform::Log::line("Networking", loggedPath);
    std::string query;
    if (parameters) {
        // The first item is preceded by "?" and later ones by "&": a = "x y" and b = "1&2" give
        // "?a=x%20y&b=1%262". An empty list adds nothing, not even the "?".
        char separator = '?';
        for (const auto& [key, value] : *parameters) {
            query.push_back(separator);
            query += percentEncode(key) + "=" + percentEncode(value);
            separator = '&';
        }
    }
    const std::string base = deps_.hosts.scheme + "://" + deps_.hosts.name(host(endpoint));
    platform::Log::line("Networking", maskUrlForLog(base + loggedPath + query));
    return base + urlPath + query;
}

nlohmann::json Networking::commonParameters() const {
    return {{"device_type", "mac"},
            {"device_id", deviceIdentifier()},
            {"app_version", deps_.appVersion},
            {"release_type", "beta"},
            {"device_model", deviceModel()},
            {"locale", deps_.userInfo ? deps_.userInfo->preferredLanguageCode() : "en"}};
}

std::string Networking::deviceIdentifier() const {
    return interceptorContext_->deviceIdentifier();
}

std::string Networking::deviceModel() const {
    return deps_.deviceInfo ? deps_.deviceInfo->model() : std::string();
}

// Every text ends with the code in parentheses, for example "(500)" for an HTTP status.
// localizedErrorMessage depends on that form and finds the code by the last "(".
std::string Networking::errorMessage(long code) {
    const std::string suffix = std::to_string(code) + ")";
    switch (code) {
        case -1009:
            return "The Internet connection appears to be offline. (" + suffix;
        case -1001:
            return "We were unable to complete your request. Please try again. (" + suffix;
        default:
            return "Something went wrong. Please try again later or contact support. (" + suffix;
    }
}

std::string Networking::localizedErrorMessage(
    const std::string& description,
    const std::function<std::string(const std::string&)>& localized) {
    if (!localized) return description;
    // Code 0 stands for the default text here, because errorMessage has no case of its own for it.
    static const struct {
        long code;
        const char* key;
    } fixed[] = {
        {-1009, "api.error.offline"}, {-1001, "api.error.timeout"}, {0, "api.error.generic"}};
    for (const auto& text : fixed) {
        const std::string english = errorMessage(text.code);
        // The beginning includes the "(", and what follows it is kept from the description. A
        // message ending in "(503)" becomes the "api.error.generic" text followed by "503)", so
        // each localized text has to end with its own "(".
        const std::string beginning = english.substr(0, english.rfind('(') + 1);
        if (description.rfind(beginning, 0) == 0) {
            return localized(text.key) + description.substr(beginning.size());
        }
    }
    // Text that starts with none of the known beginnings, such as a server's own message, is
    // returned unchanged.
    return description;
}

// Follows the "underlyingError" entries inwards and returns the innermost error that can be read;
// an error without such an entry comes back as it is.
Error Networking::underlyingError(const Error& error) {
    Error current = error;
    // Bounded: a malformed chain must not spin.
    for (int depth = 0; depth < 32; ++depth) {
        const auto* underlying = current.userInfo.find("underlyingError");
        if (!underlying) {
            break;
        }
        auto inner = errorFromJson(*underlying);
        if (!inner) {
            break;
        }
        current = std::move(*inner);
    }
    return current;
}

// The code is carried over and the whole original error is stored in userInfo, so underlyingError
// can recover it later.
Error Networking::userFacingError(const Error& error) {
    return Error{kErrorDomain, error.code, errorMessage(error.code),
                 nlohmann::json{{"underlyingError", errorJson(error)}}};
}

Error Networking::handleResponse(const platform::DataResponse& response) const {
    const Error failure =
        response.error.value_or(platform::makeUrlError(platform::url_error::kUnknown, "no error"));
    // Unwrapping comes first so that the code shown to the user is that of the root cause, not of
    // a wrapper around it.
    return userFacingError(underlyingError(failure));
}

nlohmann::json Networking::mergedParameters(Endpoint endpoint, const Parameters& parameters) const {
    nlohmann::json merged =
        carriesCommonParameters(host(endpoint)) ? commonParameters() : nlohmann::json::object();
    if (parameters && parameters->is_object()) {
        for (const auto& [key, value] : parameters->items()) {
            // The caller's values are written last, so they replace a common parameter of the same
            // name. Parameters that are not an object are ignored.
            merged[key] = value;
        }
    }
    return merged;
}

std::string Networking::textForm(const nlohmann::json& value) {
    // Strings are taken directly because dump would add quotes: "a" gives a, 5 gives 5, and null
    // gives an empty text.
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_null()) {
        return {};
    }
    return value.dump();
}

int Networking::statusOf(const platform::DataResponse& response) {
    // 0 means that no HTTP response arrived, so such a failure is below 400 in failedStatusError
    // and still qualifies for another domain in handleAPIResponse.
    return response.response ? response.response->statusCode : 0;
}

std::optional<Error> Networking::serverHeaderError(const platform::DataResponse& response) const {
    auto header = headerOf(response.data);
    if (!header) {
        return std::nullopt;
    }
    platform::Log::line("Networking", "Extracted API Error: " + capForLog(header->second));
    // These are codes from the body's header, not HTTP statuses, so a reply with status 200 can
    // still be an error. Other header codes are logged but yield no error.
    if (header->first == 10000 || header->first == 401) {
        return serverError(header->first, header->second);
    }
    return std::nullopt;
}

Error Networking::failedStatusError(const platform::DataResponse& response) const {
    const int status = statusOf(response);
    if (status >= 400) {
        // The server's own code and message take precedence over the generic texts whenever the
        // body has a valid header.
        if (auto header = headerOf(response.data)) {
            return serverError(header->first, header->second);
        }
        // A 400 whose body decoded never went through the transport's error path.
        if (!response.error || status == 400) {
            return Error{kErrorDomain, status, errorMessage(status), nlohmann::json::object()};
        }
    }
    // Reached without an HTTP error status, or with one above 400 that has a transport error but
    // no header. A 502 with an HTML body and a transport error therefore shows the innermost
    // transport code.
    return handleResponse(response);
}

std::shared_ptr<AccessTokenInterceptor> Networking::makeInterceptor(Endpoint endpoint) const {
    // Each request gets its own interceptor for the endpoint's token scope, but all share one
    // context and therefore one refresher.
    return std::make_shared<AccessTokenInterceptor>(tokenScope(endpoint), interceptorContext_);
}

void Networking::send(std::shared_ptr<RequestContext> context) {
    platform::HttpRequest request;
    request.method = context->method;
    request.url = context->url;
    request.timeout = deps_.requestTimeout;
    request.deadline = deps_.requestDeadline;
    request.sentOnce = createsOnServer(context->endpoint);
    if (context->endpoint == Endpoint::StorePlans) {
        // The version goes on the request's URL and not on context->url. A retry copies the
        // context, so it starts without the parameter and it is not added twice.
        request.url += (request.url.find('?') == std::string::npos ? "?version=" : "&version=") +
                       percentEncode(deps_.appVersion);
    }
    if (context->headers) {
        request.headers = *context->headers;
    }
    if (context->body) {
        request.body = context->body->dump();
        // A content type set by the caller is kept.
        if (!request.header("Content-Type")) {
            request.setHeader("Content-Type", "application/json");
        }
    }
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        ticket = ++nextTicket_;
        // An empty handle is registered before sending because the completion may run before send
        // returns. The completion can then erase the ticket, and the step after the send sees that
        // it is gone.
        requests_.emplace(ticket, platform::RequestHandle());
    }
    std::weak_ptr<Networking> weak = weak_from_this();
    auto handle = deps_.http->send(std::move(request), makeInterceptor(context->endpoint),
                                   platform::StatusValidation(true),
                                   [weak, context, ticket](platform::DataResponse response) {
                                       if (auto self = weak.lock()) {
                                           {
                                               // The lock covers only the erase; handleAPIResponse
                                               // may call send again, which takes mutex_ itself.
                                               std::lock_guard lock(self->mutex_);
                                               self->requests_.erase(ticket);
                                           }
                                           self->handleAPIResponse(response, context);
                                           return;
                                       }
                                       // The service is gone (shut-down): the caller still hears
                                       // back once.
                                       context->sink->fail(cancelledError());
                                   });
    std::lock_guard lock(mutex_);
    // A missing ticket means the request has already completed, so storing its handle would leave
    // an entry that nothing erases.
    if (auto it = requests_.find(ticket); it != requests_.end()) {
        it->second = std::move(handle);
    }
}

void Networking::handleAPIResponse(const platform::DataResponse& response,
                                   const std::shared_ptr<RequestContext>& context) {
    const Host endpointHost = host(context->endpoint);
    // Decoding precedes the choice of domain because its result decides it: a reply that decodes
    // is delivered whatever its status.
    const bool decoded = context->sink->decode(*this, endpointHost, response);
    const int status = statusOf(response);
    // Another domain is tried only for an undecoded reply whose status is not 200, 400 or 401, so
    // a 503 or no response qualifies. Endpoints that create something are excluded, since a second
    // send could create it twice.
    if (!decoded && status != 200 && status != 400 && status != 401 &&
        !createsOnServer(context->endpoint) && deps_.domainFronting &&
        deps_.domainFronting->domainData && deps_.activeDomain) {
        if (auto next =
                deps_.domainFronting->domainData->nextURL(context->url, *deps_.activeDomain)) {
            // The retry works on a copy with the new URL, and its own reply comes back through
            // this method. The chain ends when nextURL has nothing more to offer, and this attempt
            // delivers nothing itself.
            auto retry = std::make_shared<RequestContext>(*context);
            retry->url = *next;
            send(std::move(retry));
            return;
        }
    }
    context->sink->deliver();
    const double milliseconds =
        response.metrics
            ? std::chrono::duration<double, std::milli>(response.metrics->duration).count()
            : 0.0;
    if (deps_.events) {
        // Only the attempt that delivers is reported, with the duration of that attempt and the
        // endpoint's configured host name, even when the reply came from another domain. Missing
        // metrics count as 0 ms.
        deps_.events->trackApiResponseTime(deps_.hosts.name(endpointHost),
                                           std::string(path(context->endpoint)), milliseconds);
    }
}

// Assumes the average speed so far continues: a quarter done after 10 seconds gives 0.75 / 0.25 *
// 10 = 30 seconds left. Fractions of a second are rounded up.
double Networking::estimatedSecondsLeft(double fraction, double elapsedSeconds) {
    return std::ceil((1.0 - fraction) / fraction * elapsedSeconds);
}

std::int64_t Networking::maxDownloadBytes(Endpoint endpoint) {
    return endpoint == Endpoint::DownloadUpdateSignature ? kMaxSignatureBytes : kMaxPackageBytes;
}

std::string Networking::download(Endpoint endpoint, ProgressHandler progress,
                                 DownloadCompletion completion) {
    platform::HttpRequest request;
    // The URL is put together here and not by url(), so it has no service prefix and no query.
    request.url =
        deps_.hosts.scheme + "://" + deps_.hosts.downloadBucket + std::string(path(endpoint));
    request.maxBodyBytes = maxDownloadBytes(endpoint);
    // The clock starts before the transfer is handed over, so connection time counts towards the
    // estimate.
    const auto start = std::chrono::steady_clock::now();
    auto folder = deps_.downloadDirectory;
    auto identifier = std::make_shared<std::string>();
    std::weak_ptr<Networking> weak = weak_from_this();
    auto handle = deps_.http->download(
        std::move(request),
        [folder](const platform::HttpResponse&, const std::string&) -> std::string {
            auto directory = folder ? folder() : Result<std::string>(std::string());
            return directory ? directory.value() : std::string();
        },
        [progress, start](std::int64_t received, std::int64_t total) {
            if (!progress) {
                return;
            }
            // When the total is not positive, the fraction is reported as 0 instead of being
            // divided out.
            DownloadProgress state{
                received, total,
                total > 0 ? static_cast<double>(received) / static_cast<double>(total) : 0.0};
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            progress(state, estimatedSecondsLeft(state.fractionCompleted, elapsed));
        },
        [weak, identifier, completion](Result<std::string> file) {
            auto self = weak.lock();
            // The lock is released before the completion runs, so the caller may use
            // cancelDownload or runningDownloads from inside it.
            if (self) {
                std::lock_guard lock(self->mutex_);
                self->downloadRequests_.erase(*identifier);
            }
            if (!completion) {
                return;
            }
            if (!self) {
                completion(platform::makeUrlError(platform::url_error::kCancelled, "cancelled"));
                return;
            }
            // An empty path counts as a failure even though the transport reported success, so the
            // caller never receives an empty file name.
            if (file && file.value().empty()) {
                completion(Error{kErrorDomain, -1001, "Unknown Error", nlohmann::json::object()});
                return;
            }
            completion(std::move(file));
        });
    *identifier = handle.id();
    {
        std::lock_guard lock(mutex_);
        downloadRequests_[handle.id()] = handle;
    }
    return handle.id();
}

// Unknown or already finished identifiers are ignored. The entry is left in the map, because the
// completion removes it.
void Networking::cancelDownload(const std::string& identifier) {
    platform::RequestHandle handle;
    {
        std::lock_guard lock(mutex_);
        auto it = downloadRequests_.find(identifier);
        if (it == downloadRequests_.end()) {
            return;
        }
        handle = it->second;
    }
    // Cancelled outside the lock, since the completion takes mutex_ itself and could run during
    // the call.
    handle.cancel();
}

std::vector<std::string> Networking::runningDownloads() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& [id, handle] : downloadRequests_) {
        ids.push_back(id);
    }
    return ids;
}

// An offline report is announced every time; an online one is held back when it is the first
// report or while the VPN is connected. With the VPN down, reports of online, offline, online post
// nothing, then false, then true.
void Networking::reachabilityDidChange(platform::ReachabilityStatus status) {
    bool post = true;
    bool reachable = false;
    if (status != platform::ReachabilityStatus::reachable) {
        // Only the watch's first report, online at start, goes unannounced: after an offline
        // start the recovery must clear the no-internet state.
        digestReachabilityListener_ = false;
    } else {
        reachable = true;
        if (digestReachabilityListener_) {
            digestReachabilityListener_ = false;
            post = false;
        } else if (deps_.vpnStatus && deps_.vpnStatus() == kVpnStatusConnected) {
            post = false;
        }
    }
    if (!post) {
        return;
    }
    // An injected center takes the place of the process-wide default one.
    auto& center = deps_.notificationCenter ? *deps_.notificationCenter
                                            : platform::NotificationCenter::defaultCenter();
    center.post(kReachabilityChangedNotification, nlohmann::json{{"reachable", reachable}});
}

void Networking::startListening(std::shared_ptr<platform::Reachability> reachability) {
    if (!reachability) {
        return;
    }
    std::weak_ptr<Networking> weak = weak_from_this();
    // The weak pointer lets the watch outlive this object without keeping it alive; late reports
    // are then dropped.
    auto deliver = [weak](platform::ReachabilityStatus status) {
        if (auto self = weak.lock()) {
            self->reachabilityDidChange(status);
        }
    };
    reachabilityObserver_ = reachability->observe(deliver);
    // The watch reports only changes; the status at start is the first report, the one whose
    // "reachable" is swallowed. Without it the first recovery after a drop would be swallowed.
    platform::MainQueue::async([deliver, initial = reachability->status()] { deliver(initial); });
    // Kept so that the destructor can remove the observer.
    reachability_ = std::move(reachability);
}

}  // namespace qox::api
