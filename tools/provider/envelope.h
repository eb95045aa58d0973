#pragma once

#include "provider/provider_request.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace qox::provider {

// The account API's reply form: {"header":{"response_code":N,"message":"..."},"body":{...}}.
// Without a body the member is left out, as the server does for errors.
nlohmann::json envelope(long responseCode, const std::string& message,
                        std::optional<nlohmann::json> body = std::nullopt);

// Answers with an envelope; the HTTP status is separate from the envelope's code.
void replyEnvelope(ProviderReply& reply, long responseCode, const std::string& message,
                   std::optional<nlohmann::json> body = std::nullopt, int httpStatus = 200);

}  // namespace qox::provider
