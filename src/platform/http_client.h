#pragma once

#include "platform/error.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qox::platform {

// Transport and validation failures use these codes in kUrlErrorDomain; callers branch on
// them (offline and time-out get their own texts), so they must stay stable.
namespace url_error {
inline constexpr const char* kDomain = "NSURLErrorDomain";
inline constexpr long kUnknown = -1;
inline constexpr long kCancelled = -999;
inline constexpr long kBadUrl = -1000;
inline constexpr long kTimedOut = -1001;
inline constexpr long kUnsupportedUrl = -1002;
inline constexpr long kCannotFindHost = -1003;
inline constexpr long kCannotConnectToHost = -1004;
inline constexpr long kNetworkConnectionLost = -1005;
inline constexpr long kTooManyRedirects = -1007;
inline constexpr long kNotConnectedToInternet = -1009;
inline constexpr long kBadServerResponse = -1011;
inline constexpr long kSecureConnectionRequired = -1022;
inline constexpr long kSecureConnectionFailed = -1202;
inline constexpr long kDataLengthExceedsMaximum = -1103;
inline constexpr long kCannotCreateFile = -3000;
inline constexpr long kCannotWriteToFile = -3003;
inline constexpr long kCannotMoveFile = -3005;
}  // namespace url_error

// An error of kDomain; `statusCode` (when given) lands in userInfo["statusCode"].
Error makeUrlError(long code, std::string description, std::optional<int> statusCode = {});

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;  // absolute; may already carry a query
    HttpHeaders headers;
    // Appended to the URL's query in this order, each name and value percent-encoded.
    std::vector<std::pair<std::string, std::string>> queryItems;
    std::string body;
    // The longest time without any bytes moving.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // The longest the whole request may take, adapting and retries included; zero: no limit.
    // Reaching it fails the request with kTimedOut.
    std::chrono::milliseconds deadline{0};
    // Credentials must not reach another server: when set, a redirect to another origin
    // (scheme, host or port) fails the request instead of being followed. A request that
    // carries an Authorization header is always treated so.
    bool sameOriginRedirectsOnly = false;
    // Downloads only: the most bytes the body may hold; zero: no limit. A body announced or
    // received larger fails with kDataLengthExceedsMaximum and leaves no file.
    std::int64_t maxBodyBytes = 0;
    // The body goes out at most once: the transport never sends it again on its own (Qt re-sends
    // a request whose connection closed before the answer), so a request that creates something
    // on the server fails instead of creating it twice. An interceptor's retry still re-sends.
    bool sentOnce = false;

    // Case-insensitive header lookup; the first match.
    std::optional<std::string> header(std::string_view name) const;
    // Replaces every header of that name (case-insensitive) with one value.
    void setHeader(const std::string& name, const std::string& value);
    // sameOriginRedirectsOnly, or an Authorization header present.
    bool keepsRedirectsOnOrigin() const;
};

struct HttpResponse {
    int statusCode = 0;
    HttpHeaders headers;
    std::string url;  // the final URL, after redirects

    std::optional<std::string> header(std::string_view name) const;
};

struct TaskMetrics {
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point end;
    std::chrono::nanoseconds duration{0};
};

// One completed request: what was sent (after adapting), what came back, and why it failed.
// A validation failure keeps the response and its body so callers can still read them.
struct DataResponse {
    HttpRequest request;
    std::optional<HttpResponse> response;
    std::string data;
    std::optional<Error> error;
    std::optional<TaskMetrics> metrics;
    int attempts = 0;  // sends made, including retries

    bool ok() const { return !error.has_value(); }
};

struct RetryDecision {
    enum class Kind { retry, retryWithDelay, doNotRetry, doNotRetryWithError };
    Kind kind = Kind::doNotRetry;
    std::chrono::milliseconds delay{0};
    std::optional<Error> error;

    static RetryDecision retry() { return {Kind::retry, {}, {}}; }
    static RetryDecision retryWithDelay(std::chrono::milliseconds d) {
        return {Kind::retryWithDelay, d, {}};
    }
    static RetryDecision doNotRetry() { return {Kind::doNotRetry, {}, {}}; }
    static RetryDecision doNotRetryWithError(Error e) {
        return {Kind::doNotRetryWithError, {}, std::move(e)};
    }
};

// Adapts each outgoing request and decides what happens after a failed one. Both run on the
// client's thread (the main thread for the Qt client); their completions may be called later
// and from any thread. Retries re-adapt the original request, so a fresh token is picked up.
class RequestInterceptor {
  public:
    virtual ~RequestInterceptor() = default;

    virtual void adapt(const HttpRequest& request,
                       std::function<void(Result<HttpRequest>)> completion) {
        completion(request);
    }
    // `retryCount` is the number of retries already made for this request. The client has no
    // cap of its own: an interceptor that keeps answering retry keeps the request going.
    virtual void retry(const HttpRequest& request, const DataResponse& response, int retryCount,
                       std::function<void(RetryDecision)> completion) {
        (void)request;
        (void)response;
        (void)retryCount;
        completion(RetryDecision::doNotRetry());
    }
};

// Which statuses count as success. Disabled: any status is a success.
struct StatusValidation {
    bool enabled = true;
    int minimum = 200;
    int maximum = 299;

    StatusValidation(bool on = true) : enabled(on) {}  // NOLINT(google-explicit-constructor)
    StatusValidation(int min, int max) : minimum(min), maximum(max) {}

    bool accepts(int status) const { return !enabled || (status >= minimum && status <= maximum); }
};

// A running request. Copies share the request; cancel() from any thread; cancelling a
// finished request does nothing.
class RequestHandle {
  public:
    RequestHandle() = default;
    RequestHandle(std::string id, std::function<void()> cancel)
        : id_(std::move(id)), cancel_(std::move(cancel)) {}

    const std::string& id() const { return id_; }
    void cancel() const {
        if (cancel_) {
            cancel_();
        }
    }

  private:
    std::string id_;
    std::function<void()> cancel_;
};

// A new random identifier, upper-case hexadecimal with hyphens (8-4-4-4-12).
std::string makeRequestId();

// The file name a download is stored under: the Content-Disposition name (RFC 6266,
// filename* preferred) or else the URL's last path segment, reduced to one plain name so a
// hostile server cannot steer it out of the destination folder. Never empty.
std::string suggestedDownloadFileName(const std::optional<std::string>& contentDisposition,
                                      const std::string& url);
// Basename only; no separators, control characters, "." or ".."; at most 200 bytes. Returns
// `fallback` when nothing usable is left.
std::string sanitizeFileName(const std::string& name, const std::string& fallback);

class HttpClient {
  public:
    using Completion = std::function<void(DataResponse)>;
    // Called once the response head arrives; returns the folder to store the file in (created
    // when missing). An empty answer fails the download.
    using DestinationChooser =
        std::function<std::string(const HttpResponse&, const std::string& suggestedFileName)>;
    // Bytes received and the total (-1 when the server gives none).
    using ProgressHandler = std::function<void(std::int64_t received, std::int64_t total)>;
    using DownloadCompletion = std::function<void(Result<std::string>)>;

    virtual ~HttpClient() = default;

    // Completion runs once, on the main queue.
    virtual RequestHandle send(HttpRequest request, std::shared_ptr<RequestInterceptor> interceptor,
                               StatusValidation validation, Completion completion) = 0;

    // GET into a file, written as the bytes arrive (never the whole body in memory). A 4xx/5xx
    // answer fails (kBadServerResponse) and leaves no file; so do cancelling and a body beyond
    // the request's maxBodyBytes or its announced length. An existing file of the same name is
    // replaced atomically. Progress and completion run on the main queue.
    virtual RequestHandle download(HttpRequest request, DestinationChooser destination,
                                   ProgressHandler progress, DownloadCompletion completion) = 0;
};

}  // namespace qox::platform
