#pragma once

#include "platform/http_client.h"

#include <memory>
#include <string>
#include <utility>

namespace qox::platform {

// What a client keeps of one request while it runs: the request as asked and as last sent
// (after the interceptor), the statuses it accepts, the completion, the retries so far and
// whether it has finished.
struct HttpCall {
    std::string id = makeRequestId();
    HttpRequest original;
    HttpRequest sent;
    std::shared_ptr<RequestInterceptor> interceptor;
    StatusValidation validation;
    HttpClient::Completion completion;
    int retries = 0;
    bool done = false;

    explicit HttpCall(HttpRequest request) : original(std::move(request)), sent(original) {}
    HttpCall(HttpRequest request, std::shared_ptr<RequestInterceptor> requestInterceptor,
             StatusValidation statusValidation, HttpClient::Completion onCompletion)
        : original(std::move(request)),
          sent(original),
          interceptor(std::move(requestInterceptor)),
          validation(statusValidation),
          completion(std::move(onCompletion)) {}
};

}  // namespace qox::platform
