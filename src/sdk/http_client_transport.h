#pragma once

#include "platform/http_client.h"
#include "sdk/sdk_backend.h"

#include <memory>

namespace qox::sdk {

// The SDK's HTTP exchanges over the application's HTTP client (which completes on the main
// queue; the SDK moves on to its own queue from there). Every status is handed back: the
// backend reads them itself.
class HttpClientTransport : public SdkTransport {
  public:
    explicit HttpClientTransport(std::shared_ptr<platform::HttpClient> client);
    void send(Request request, Completion completion) override;

  private:
    std::shared_ptr<platform::HttpClient> client_;
};

}  // namespace qox::sdk
