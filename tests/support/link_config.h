/*
 * Builds a fresh JSON object on each call, so a test may change a value without affecting another.
 */
#pragma once

// The deployment configuration's link hosts that the link tests expect, all on example.test.
#include <nlohmann/json.hpp>

namespace qox::test_support {

inline nlohmann::json linkConfig() {
    // nlohmann::json makes an object of this list because each entry is a pair that starts with a
    // string; an entry of another shape would turn it into an array.
    return {
        {"web_host", "www.example.test"},
        {"second_web_host", "www.example2.test"},
        {"support_host", "support.example.test"},
        {"auth_host", "auth.example.test"},
        {"apps_host", "apps.example.test"},
        {"store_apps_host", "store.example.test"},
        {"store_purchase_host", "buy.store.example.test"},
        {"support_answers_url", "https://answers.example.test/hc/en-us"},
        {"social_x_url", "https://x.example.test/qox"},
        {"social_instagram_url", "https://instagram.example.test/qox"},
        {"social_reddit_url", "https://reddit.example.test/r/qox"},
    };
}

}  // namespace qox::test_support
