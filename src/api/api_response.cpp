/*
 * Builds the errors for replies and reads the envelope's header, which the DialerGateway reply
 * handler needs before it decodes the body.
 */
#include "api/api_response.h"

namespace qox::api {

Error serverError(long code, std::string message) {
    return Error{kErrorDomain, code, std::move(message), nlohmann::json::object()};
}

Error emptyBodyError() {
    return Error{kErrorDomain, kEmptyBodyCode, kEmptyBodyText, nlohmann::json::object()};
}

Result<EnvelopeHeader> decodeEnvelopeHeader(const nlohmann::json& envelope) {
    if (!envelope.is_object()) {
        return decodingError("ApiResponse: expected a JSON object");
    }
    auto it = envelope.find("header");
    if (it == envelope.end()) {
        return decodingError("ApiResponse: missing member \"header\"");
    }
    // Both members are required, so a reply without a message fails to decode even when its code
    // is 200.
    return decodeWith<EnvelopeHeader>(*it, "ApiResponse.Header", [](JsonReader& r, auto& o) {
        r.required(o.responseCode, "response_code");
        r.required(o.message, "message");
    });
}

}  // namespace qox::api
