#pragma once

#include "core/app_query_items.h"
#include "platform/error.h"
#include "platform/workspace.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qox::account {

// What a verified redirect hands to the code exchange.
struct AuthorizationResponse {
    std::string code;
    std::string codeVerifier;
    // The client id the authorize page was opened with; the exchange names the same one.
    std::string clientId;
};

// The sign-in screen's authorisation-code grant with PKCE. Each attempt draws a fresh verifier
// and state, opens the authorize page in the user's browser and waits for the redirect; a new
// attempt abandons the waiting one. Only a redirect to our callback carrying the waiting
// attempt's state yields a code. Main thread only.
class CodeGrant {
  public:
    static constexpr const char* kErrorDomain = "SignIn";
    enum ErrorCode : long {
        kNoAttemptWaiting = 1,     // a redirect arrived while no sign-in waits
        kWrongRedirect = 2,        // not our callback address
        kStateMismatch = 3,        // state absent, repeated or not the waiting attempt's
        kAuthorizationDenied = 4,  // the identity server answered "error"
        kMissingCode = 5,          // or more than one
        kBrowserUnavailable = 6,   // nothing could open the page
        kCancelled = 7,            // the user gave up; passed over silently
        kRandomUnavailable = 8,
        kInvalidAuthorizeUrl = 9,
    };

    struct Dependencies {
        std::shared_ptr<platform::Workspace> workspace;
        // The sign-in template with its two locale slots ("%@"), our redirect URI unencoded.
        std::string authorizeTemplate;
        std::string redirectUri;
        // Adds the app's web-link items; none leaves them out.
        std::shared_ptr<const core::AppQueryItems> appQueryItems;
        // The app language for the locale slots; "en" when none is given.
        std::function<std::string()> language;
        // Draws verifiers and states; the system's generator when none is given.
        std::function<std::optional<std::string>()> randomToken;
    };

    explicit CodeGrant(Dependencies dependencies);

    // Starts a fresh attempt and opens its page; the opened address, or why none was opened
    // (then no attempt waits).
    Result<std::string> authorize();
    // Checks a redirect against the waiting attempt. A code or an "error" answer ends the
    // attempt; a redirect with a wrong state or address is refused and leaves it waiting, so
    // a forged link cannot end the user's real sign-in.
    Result<AuthorizationResponse> handleRedirect(const std::string& url);
    // The user abandoned the attempt (a new click does this too).
    void cancel();
    bool isWaiting() const { return pending_.has_value(); }

    static Error error(ErrorCode code, std::string text);
    // Whether `error` refused an answer that was not the waiting attempt's (a stale page of an
    // earlier sign-in, a forged link): that attempt still waits, so nothing is wrong with it.
    static bool isForeignAnswer(const Error& error);

  private:
    struct Attempt {
        std::string state;
        std::string verifier;
        std::string clientId;
    };

    Dependencies deps_;
    std::optional<Attempt> pending_;
};

}  // namespace qox::account
