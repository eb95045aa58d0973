/*
 * Holds the current onboarding page as one observable index, which showNextPage() advances with
 * wrap-around and showPage() moves only to another existing page.
 */
#include "ui/account/onboarding_carousel.h"

namespace qox::ui::account {

const std::array<OnboardingPage, OnboardingCarousel::kPageCount>& OnboardingCarousel::pages() {
    static const std::array<OnboardingPage, kPageCount> table = {{
        {"onboarding.title.one", "onboarding.description.one", "onboarding1"},
        {"onboarding.title.two", "onboarding.description.two", "onboarding2"},
        {"onboarding.title.three", "onboarding.description.three", "onboarding3"},
    }};
    return table;
}

void OnboardingCarousel::showNextPage() {
    const int next = currentIndex.get() + 1;
    // From the last page, index 2, next is 3 and equals kPageCount, so the index returns to 0.
    currentIndex.set(next >= kPageCount ? 0 : next);
}

bool OnboardingCarousel::showPage(int tag) {
    if (tag < 0 || tag >= kPageCount || tag == currentIndex.get()) return false;
    currentIndex.set(tag);
    return true;
}

}  // namespace qox::ui::account
