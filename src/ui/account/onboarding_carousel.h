#pragma once

#include "platform/observable.h"

#include <array>
#include <string>

namespace qox::ui::account {

// One page of the sign-in view's carousel.
struct OnboardingPage {
    std::string titleKey;
    std::string descriptionKey;
    std::string imageName;
};

// The carousel's pages and current page. It moves only by the timer (showNextPage) and the
// page controls (showPage); each page shows its own texts, whichever page is current.
class OnboardingCarousel {
  public:
    static constexpr int kPageCount = 3;
    static constexpr int kAutoScrollSeconds = 5;

    static const std::array<OnboardingPage, kPageCount>& pages();

    platform::Observable<int> currentIndex{0};

    // The page after the current one, wrapping to the first.
    void showNextPage();
    // A page control's tag; the current page or a tag outside the pages changes nothing.
    // True when the page changed.
    bool showPage(int tag);
};

}  // namespace qox::ui::account
