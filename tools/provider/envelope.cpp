/*
 * Builds the header-and-body JSON object and sends it as a reply, with replyEnvelope taking its
 * payload from envelope().
 */
#include "provider/envelope.h"

namespace qox::provider {

nlohmann::json envelope(long responseCode, const std::string& message,
                        std::optional<nlohmann::json> body) {
    nlohmann::json result = {{"header", {{"response_code", responseCode}, {"message", message}}}};
    // A JSON null passed as the body still writes the member; only nullopt leaves it out.
    if (body) {
        result["body"] = std::move(*body);
    }
    return result;
}

void replyEnvelope(ProviderReply& reply, long responseCode, const std::string& message,
                   std::optional<nlohmann::json> body, int httpStatus) {
    reply.json(envelope(responseCode, message, std::move(body)), httpStatus);
}

}  // namespace qox::provider
