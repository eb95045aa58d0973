/*
 * Runs one browser sign-in at a time, from building the authorize address to checking the redirect
 * that answers it. authorize() leaves the state, verifier and client id in pending_, and
 * handleRedirect() compares the answer with them and hands the verifier and client id on with the
 * code. An attempt therefore waits exactly while pending_ is set, and a redirect that arrives at
 * another time is refused. Failures come back as errors in the class's own domain, with a code
 * that tells callers whether the attempt still waits.
 */
#include "account/code_grant.h"

#include "core/pkce.h"
#include "core/url_components.h"
#include "platform/log.h"

#include <algorithm>

namespace qox::account {

namespace {

constexpr std::string_view kLocaleSlot = "%@";

// Replaces each slot and resumes the search after the inserted text, so a language that itself
// held the slot could not loop forever. With "de", "/%@/login?l=%@" becomes "/de/login?l=de".
std::string fillLocaleSlots(std::string text, const std::string& language) {
    for (auto at = text.find(kLocaleSlot); at != std::string::npos;
         at = text.find(kLocaleSlot, at + language.size())) {
        text.replace(at, kLocaleSlot.size(), language);
    }
    return text;
}

// Keeps two cases apart: an item that is present without a value gives an empty string, an absent
// item gives nullopt.
std::optional<std::string> firstValue(const std::vector<core::UrlComponents::QueryItem>& items,
                                      const std::string& name) {
    for (const auto& item : items) {
        if (item.name == name) {
            return item.value.value_or(std::string());
        }
    }
    return std::nullopt;
}

// A value that must appear once: a second copy makes the answer ambiguous (which one the
// identity server meant and which one an attacker added), so a repeated item counts as absent.
std::optional<std::string> onlyValue(const std::vector<core::UrlComponents::QueryItem>& items,
                                     const std::string& name) {
    const auto count = std::count_if(items.begin(), items.end(),
                                     [&](const auto& item) { return item.name == name; });
    return count == 1 ? firstValue(items, name) : std::nullopt;
}

}  // namespace

// Only the token source gets its default here; a missing language callback is handled in
// authorize().
CodeGrant::CodeGrant(Dependencies dependencies) : deps_(std::move(dependencies)) {
    if (!deps_.randomToken) {
        deps_.randomToken = [] { return core::randomUrlSafeToken(32); };
    }
}

Error CodeGrant::error(ErrorCode code, std::string text) {
    return Error{kErrorDomain, code, std::move(text), nlohmann::json::object()};
}

// handleRedirect() returns these two codes before it resets pending_, which is why the attempt
// still waits. The domain is compared too, because another domain may use the same small numbers.
bool CodeGrant::isForeignAnswer(const Error& error) {
    return error.domain == kErrorDomain &&
           (error.code == kWrongRedirect || error.code == kStateMismatch);
}

Result<std::string> CodeGrant::authorize() {
    // Dropped before anything can fail, so every early return below leaves no attempt waiting.
    pending_.reset();
    auto verifier = deps_.randomToken();
    auto state = deps_.randomToken();
    // An empty state must not get through: a redirect with a bare "state" item reads as an empty
    // string and would match it.
    if (!verifier || !state || verifier->empty() || state->empty()) {
        return error(kRandomUnavailable, "The sign-in could not be prepared. Please try again.");
    }
    // "en" covers both a missing callback and, two lines down, a callback that returns an empty
    // string.
    const std::string language = deps_.language ? deps_.language() : std::string("en");
    std::string address =
        fillLocaleSlots(deps_.authorizeTemplate, language.empty() ? "en" : language);
    if (deps_.appQueryItems) {
        auto decorated = deps_.appQueryItems->appendingAppQueryItems(address);
        if (!decorated) {
            return error(kInvalidAuthorizeUrl, "The sign-in address is not valid.");
        }
        address = decorated.value();
    }
    auto components = core::UrlComponents::parse(address);
    if (!components) {
        return error(kInvalidAuthorizeUrl, "The sign-in address is not valid.");
    }
    // The exchange names the client the code was issued to, so it must be known and single.
    auto clientId = onlyValue(components.value().queryItems(), "client_id");
    // Checked after the app's items were added, so a second client_id from that step is refused as
    // well.
    if (!clientId || clientId->empty()) {
        return error(kInvalidAuthorizeUrl, "The sign-in address is not valid.");
    }
    components.value().appendQueryItem("state", *state);
    // Only the challenge derived from the verifier goes into the address; the verifier itself
    // stays in pending_ until the code exchange.
    components.value().appendQueryItem("code_challenge", core::s256CodeChallenge(*verifier));
    components.value().appendQueryItem("code_challenge_method", "S256");
    const std::string url = components.value().string();
    // The address carries the state: only its part before the query reaches the log.
    platform::Log::line("CodeGrant", "Opening the sign-in page " + url.substr(0, url.find('?')));
    if (!deps_.workspace || !deps_.workspace->openUrl(url)) {
        return error(kBrowserUnavailable, "No web browser could open the sign-in page.");
    }
    // Stored only once the page has opened, and last because the moves empty the values used to
    // build the address.
    pending_ = Attempt{std::move(*state), std::move(*verifier), std::move(*clientId)};
    return url;
}

Result<AuthorizationResponse> CodeGrant::handleRedirect(const std::string& url) {
    if (!pending_) {
        return error(kNoAttemptWaiting, "No sign-in is waiting for this answer.");
    }
    auto components = core::UrlComponents::parse(url);
    // Everything before the first "?" or "#" must equal the redirect URI exactly: for "app:/cb",
    // "app:/cb?code=1" passes and "app:/cb/?code=1" does not.
    if (!components || url.substr(0, url.find_first_of("?#")) != deps_.redirectUri) {
        return error(kWrongRedirect, "The sign-in answer did not come from the sign-in page.");
    }
    const auto items = components.value().queryItems();
    const auto state = onlyValue(items, "state");
    // Compared before "error" is looked at, so a denial without the right state cannot end the
    // attempt either.
    if (!state || *state != pending_->state) {
        return error(kStateMismatch, "The sign-in answer does not belong to this sign-in.");
    }
    // Copied before the reset, since the verifier and client id are still needed below. From here
    // the attempt is used up, and a repeat of the same redirect gets kNoAttemptWaiting.
    const Attempt attempt = *pending_;
    pending_.reset();
    // The first "error" item is enough, even if repeated or empty: any such answer counts as a
    // refusal.
    if (auto denied = firstValue(items, "error")) {
        auto description = firstValue(items, "error_description");
        // Without a description the raw value is the text, so "error=access_denied" alone reads
        // "access_denied".
        return error(kAuthorizationDenied,
                     description && !description->empty() ? *description : *denied);
    }
    auto code = onlyValue(items, "code");
    // The attempt has already ended here, so after a missing, empty or repeated code the user has
    // to start again.
    if (!code || code->empty()) {
        return error(kMissingCode, "The sign-in page gave no sign-in code.");
    }
    return AuthorizationResponse{*code, attempt.verifier, attempt.clientId};
}

void CodeGrant::cancel() {
    pending_.reset();
}

}  // namespace qox::account
