#pragma once

#include "platform/deployment_config.h"
#include "platform/http_client.h"

#include <memory>

namespace qox::platform {

// HttpClient over QNetworkAccessManager. Create, use and destroy it on the main thread (the
// thread of the Qt event loop); send(), download() and cancel() from other threads hop there.
// TLS is always verified; plain http is allowed only to loopback hosts (127.0.0.0/8, ::1,
// localhost), also for redirects, and anything else over http fails with
// url_error::kSecureConnectionRequired; an https answer never redirects to plain http. A
// request that keeps its redirects on its origin (HttpRequest::keepsRedirectsOnOrigin) fails
// with url_error::kBadServerResponse at a redirect to another scheme, host or port, before
// anything is sent there. A request's timeout is the longest time without any bytes moving, so
// long downloads on a live connection are not cut; its deadline, when set, bounds it as a whole.
// Destroying the client (on the main thread, once no other thread uses it) cancels what is
// still running: those completions get kCancelled. It may be destroyed from inside its own
// callbacks and completions. The interceptor's adapter and retrier and a
// download's destination chooser run on the main thread; progress and completions are posted
// to the main queue.
class QtHttpClient : public HttpClient {
  public:
    struct Options {
        // PEM file of certificate authorities trusted in addition to the system ones, for this
        // client's requests only. Empty: system authorities only.
        std::string extraCaFile;
    };

    // Reads DeploymentConfig::kExtraCaFile; a named file that cannot be read or holds no
    // certificate is an error (a wrong path must not silently fall back). Its certificates join
    // the system's at the first request, which fails when none of them parses.
    static Result<std::shared_ptr<QtHttpClient>> create(const DeploymentConfig& config);
    static Result<std::shared_ptr<QtHttpClient>> create(const Options& options);

    ~QtHttpClient() override;

    RequestHandle send(HttpRequest request, std::shared_ptr<RequestInterceptor> interceptor,
                       StatusValidation validation, Completion completion) override;
    RequestHandle download(HttpRequest request, DestinationChooser destination,
                           ProgressHandler progress, DownloadCompletion completion) override;

    struct Impl;

  private:
    explicit QtHttpClient(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

// True for localhost, 127.0.0.0/8 and ::1.
bool isLoopbackHost(const std::string& host);

}  // namespace qox::platform
