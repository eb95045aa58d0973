/*
 * Passes a redirect straight to the attached model while it lives, and otherwise stores it until
 * attach brings a live one.
 */
#include "ui/account/sign_in_redirects.h"

#include "ui/account/sign_in_screen_model.h"

namespace qox::ui::account {

void SignInRedirects::attach(std::weak_ptr<SignInScreenModel> screen) {
    screen_ = std::move(screen);
    if (!pending_) return;
    if (auto model = screen_.lock()) {
        const std::string url = std::move(*pending_);
        // Emptied before the call, so a nested attach cannot deliver the same redirect twice.
        pending_.reset();
        model->handleRedirect(url);
    }
}

void SignInRedirects::deliver(const std::string& url) {
    if (auto model = screen_.lock()) {
        model->handleRedirect(url);
        return;
    }
    pending_ = url;
}

}  // namespace qox::ui::account
