/*
 * Remembers which pair of API domains is active and moves a failed request's URL onto the next
 * pair. BaseURL holds the candidates and a position in them; nextURL takes the candidate there,
 * makes it active in the ActiveDomainStore and rewrites the URL. Domains are cleaned to bare host
 * text when decoded, both from a list and from the store, so they can be swapped inside a full
 * URL.
 */
#include "api/domain_fronting.h"

#include "api/json_record.h"

namespace qox::api {

namespace {

// The search resumes at the same position because the rest of the text slides down into the gap;
// that is how both slashes of "//" go. The text to remove must not be empty, or the loop would
// never end.
std::string removeAll(std::string text, const std::string& what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
        text.erase(at, what.size());
    }
    return text;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // An empty search text matches at every position, so it is turned away before the loop.
    if (from.empty()) {
        return text;
    }
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        // Stepping past the inserted text matters when it contains the old one: changing
        // "a.example" to "eu.a.example" would otherwise match again forever.
        at += to.size();
    }
    return text;
}

std::string cleaned(const std::string& text) {
    return removeAll(removeAll(text, "/"), "https:");
}

bool looksLikeUrl(const std::string& text) {
    const auto scheme = text.find("://");
    if (scheme == std::string::npos || scheme == 0 || scheme + 3 >= text.size()) {
        return false;
    }
    for (char c : text) {
        // The cast keeps bytes from 0x80 up from turning negative where char is signed, which
        // would reject them as control characters.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

}  // namespace

Result<Domain> Domain::decode(const nlohmann::json& json) {
    return decodeWith<Domain>(json, "Domain", [](JsonReader& r, auto& o) {
        r.required(o.authTokenUrl, "authTokenUrl");
        r.required(o.servicesUrl, "servicesUrl");
        o.authTokenUrl = cleaned(o.authTokenUrl);
        o.servicesUrl = cleaned(o.servicesUrl);
    });
}

nlohmann::json Domain::encode() const {
    return {{"authTokenUrl", authTokenUrl}, {"servicesUrl", servicesUrl}};
}

ActiveDomainStore::ActiveDomainStore(std::shared_ptr<platform::UserDefaults> defaults,
                                     Domain builtIn)
    : defaults_(std::move(defaults)), builtIn_(std::move(builtIn)) {}

Domain ActiveDomainStore::activeDomain() const {
    auto data = defaults_ ? defaults_->dataForKey(kKey) : std::nullopt;
    if (!data) {
        return builtIn_;
    }
    // The last argument turns exceptions off: broken JSON gives a discarded value, which fails to
    // decode and leads to the built-in pair.
    auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    auto domain = Domain::decode(json);
    return domain ? domain.value() : builtIn_;
}

void ActiveDomainStore::setActiveDomain(const Domain& domain) {
    if (!defaults_) {
        return;
    }
    const std::string text = domain.encode().dump();
    (void)defaults_->set(kKey, platform::UserDefaults::Bytes(text.begin(), text.end()));
}

Result<BaseURL> BaseURL::decode(const nlohmann::json& json) {
    if (!json.is_object() || !json.contains("baseUrls") || !json["baseUrls"].is_array()) {
        return decodingError("BaseURL: member \"baseUrls\" is missing or not an array");
    }
    BaseURL out;
    for (const auto& item : json["baseUrls"]) {
        auto domain = Domain::decode(item);
        // One bad entry fails the whole list; no shortened list is returned.
        if (!domain) {
            return domain.error();
        }
        out.baseUrls.push_back(std::move(domain).value());
    }
    return out;
}

nlohmann::json BaseURL::encode() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& domain : baseUrls) {
        list.push_back(domain.encode());
    }
    return {{"baseUrls", list}};
}

std::optional<std::string> BaseURL::nextURL(const std::string& failedUrl,
                                            ActiveDomainStore& store) {
    if (baseUrls.empty()) {
        return std::nullopt;
    }
    // With two pairs, the first two calls use pairs 0 and 1, the third returns none and resets the
    // position, and a fourth starts again at pair 0. The pair made active last stays active.
    if (currentUrlPointer < 0 || currentUrlPointer >= static_cast<std::int64_t>(baseUrls.size())) {
        currentUrlPointer = 0;
        return std::nullopt;
    }
    // The old pair must be read before the new one is stored, since its services host is the text
    // to look for in the failed URL.
    const Domain old = store.activeDomain();
    const Domain next = baseUrls[static_cast<std::size_t>(currentUrlPointer)];
    ++currentUrlPointer;
    store.setActiveDomain(next);
    std::string rewritten = replaceAll(failedUrl, old.servicesUrl, next.servicesUrl);
    if (!looksLikeUrl(rewritten)) {
        return std::nullopt;
    }
    return rewritten;
}

}  // namespace qox::api
