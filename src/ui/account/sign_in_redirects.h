#pragma once

#include <memory>
#include <optional>
#include <string>

namespace qox::ui::account {

class SignInScreenModel;

// Carries sign-in redirects from the single-instance channel (or this start's own argument) to
// the sign-in screen that is up. A redirect that arrives before any screen is kept, the latest
// one only, and handed to the next screen that attaches. Main thread only; the application
// owns one.
class SignInRedirects {
  public:
    void attach(std::weak_ptr<SignInScreenModel> screen);
    void deliver(const std::string& url);
    bool hasPending() const { return pending_.has_value(); }

  private:
    std::weak_ptr<SignInScreenModel> screen_;
    std::optional<std::string> pending_;
};

}  // namespace qox::ui::account
