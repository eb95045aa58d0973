/*
 * Turns an SDK request into a platform HTTP request and passes the outcome to the caller's
 * completion, either as an error or as a status with its body. The completion moves into the
 * client's callback, which holds no reference back to the transport.
 */
#include "sdk/http_client_transport.h"

namespace qox::sdk {

HttpClientTransport::HttpClientTransport(std::shared_ptr<platform::HttpClient> client)
    : client_(std::move(client)) {}

void HttpClientTransport::send(Request request, Completion completion) {
    platform::HttpRequest http;
    http.method = request.method;
    http.url = request.url;
    http.timeout = request.timeout;
    http.setHeader("Accept", "application/json");
    if (!request.body.empty()) {
        http.body = std::move(request.body);
        http.setHeader("Content-Type", "application/json");
        // Session bodies carry the VPN credentials: they never follow a redirect elsewhere.
        http.sameOriginRedirectsOnly = true;
    }
    client_->send(std::move(http), nullptr, platform::StatusValidation(false),
                  [completion = std::move(completion)](platform::DataResponse response) {
                      // An error counts only when no response came with it. With neither of the
                      // two, the reply goes out with status 0.
                      if (response.error && !response.response) {
                          completion(*response.error);
                          return;
                      }
                      completion(Reply{response.response ? response.response->statusCode : 0,
                                       std::move(response.data)});
                  });
}

}  // namespace qox::sdk
