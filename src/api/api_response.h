#pragma once

#include "api/json_record.h"
#include "api/log_masking.h"
#include "platform/log.h"

#include <optional>
#include <string>
#include <string_view>

namespace qox::api {

inline constexpr const char* kErrorDomain = "QoxVPNError";
inline constexpr long kEmptyBodyCode = -1;
inline constexpr const char* kEmptyBodyText =
    "Unable to get response. response_code = 200 but the body is nil or empty OR Doesn't have "
    "the expected response with exact type";

// A "QoxVPNError" carrying the server's own code and message.
Error serverError(long code, std::string message);
Error emptyBodyError();

// The body-only reply form: {"body": record}.
template <ReplyRecord T>
struct HttpResponseModel {
    T body;

    static Result<HttpResponseModel> decode(const nlohmann::json& json) {
        return decodeWith<HttpResponseModel>(
            json, "HttpResponseModel", [](JsonReader& r, auto& o) { r.required(o.body, "body"); });
    }
    nlohmann::json encode() const { return nlohmann::json{{"body", body.encode()}}; }
    static const std::vector<std::string>& codingKeys() {
        static const std::vector<std::string> keys = {"body"};
        return keys;
    }
};

// The envelope's header.
struct EnvelopeHeader {
    std::int64_t responseCode = 0;
    std::string message;
};

// What a decoding operation produced: a result it returned (the record or the server's
// error), or an error it raised (a decoding failure or the empty-body error). The two reach the
// caller differently: raised errors are turned into the user-facing text.
template <typename T>
struct ReplyDecoding {
    std::optional<Result<T>> returned;
    std::optional<Error> raised;

    static ReplyDecoding fromReturned(Result<T> result) { return {std::move(result), {}}; }
    static ReplyDecoding fromRaised(Error error) { return {{}, std::move(error)}; }
};

Result<EnvelopeHeader> decodeEnvelopeHeader(const nlohmann::json& envelope);

// The envelope {"header": {...}, "body": {...}} of DialerGateway replies. Only exactly 200 in
// "response_code" counts as success; the body is decoded before the code is looked at.
template <ReplyRecord T>
ReplyDecoding<T> handleDialerGatewayResponse(std::string_view data) {
    auto parsed = parseJson(data);
    if (!parsed) {
        return ReplyDecoding<T>::fromRaised(parsed.error());
    }
    const nlohmann::json& json = parsed.value();
    auto header = decodeEnvelopeHeader(json);
    if (!header) {
        return ReplyDecoding<T>::fromRaised(header.error());
    }
    std::optional<T> body;
    if (auto it = json.find("body"); it != json.end()) {
        if (!it->is_object()) {
            return ReplyDecoding<T>::fromRaised(
                decodingError("ApiResponse: member \"body\" is not an object"));
        }
        auto record = T::decode(*it);
        if (holdsAnyKey(*it, T::codingKeys())) {
            if (!record) {
                return ReplyDecoding<T>::fromRaised(record.error());
            }
            body = std::move(record).value();
        } else if (record) {
            // An object of unknown members still yields a record whose members are optional.
            body = std::move(record).value();
        }
    }
    if (header.value().responseCode != 200) {
        return ReplyDecoding<T>::fromReturned(
            serverError(static_cast<long>(header.value().responseCode), header.value().message));
    }
    if (!body) {
        return ReplyDecoding<T>::fromRaised(emptyBodyError());
    }
    return ReplyDecoding<T>::fromReturned(std::move(*body));
}

// The plain reply form: the record is the whole body. Never returns a failure; codes a plain
// reply carries in its own fields are for the caller.
template <ReplyRecord T>
ReplyDecoding<T> decodePlainResponse(std::string_view data, bool logRecord) {
    auto parsed = parseJson(data);
    if (!parsed) {
        return ReplyDecoding<T>::fromRaised(parsed.error());
    }
    auto record = T::decode(parsed.value());
    if (!record) {
        return ReplyDecoding<T>::fromRaised(record.error());
    }
    if (logRecord) {
        platform::Log::line("handleFusionAuthRsponse(_:): " +
                            recordForLog(record.value().encode()));
    }
    return ReplyDecoding<T>::fromReturned(std::move(record).value());
}

template <ReplyRecord T>
ReplyDecoding<T> handleFusionAuthRsponse(std::string_view data) {
    return decodePlainResponse<T>(data, true);
}

}  // namespace qox::api
