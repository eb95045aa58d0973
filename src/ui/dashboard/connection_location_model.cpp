/*
 * Works out which server the location panel shows, and answers for its star, clock text and
 * favourite toggle. The star and the toggle both go through displayLocation, so they concern the
 * same server as long as the VPN status and the stored records do not change between calls.
 */
#include "ui/dashboard/connection_location_model.h"

#include <algorithm>
#include <cstdio>

namespace qox::dashboard {

int ConnectionLocationModel::status() const {
    return services_.vpnStatus();
}

std::optional<catalogue::Server> ConnectionLocationModel::displayLocation() const {
    const auto& preferences = services_.context.appPreferences;
    if (!preferences) return std::nullopt;
    const int now = status();
    if (now == kit::VpnControls::kConnecting || now == kit::VpnControls::kConnected) {
        const auto last = preferences->lastConnection<catalogue::Server>();
        // Without a stored last connection there is no location; the recommended server is not
        // used in its place while a tunnel is up or coming up.
        return last ? std::optional(last->server) : std::nullopt;
    }
    return preferences->recommendedServer<catalogue::Server>();
}

bool ConnectionLocationModel::isFavorite() const {
    const auto location = displayLocation();
    const auto& preferences = services_.context.preservedPreferences;
    if (!location || !preferences) return false;
    const auto favorites = preferences->sharedFavorites<catalogue::Server>();
    return std::any_of(favorites->begin(), favorites->end(),
                       [&](const auto& server) { return server.id == location->id; });
}

std::string ConnectionLocationModel::favoriteImageName() const {
    return isFavorite() ? "LocationsFavoriteFilled" : "LocationsFavoriteUnfilledHovered";
}

std::string ConnectionLocationModel::positionalTime(std::chrono::seconds elapsed) {
    // A negative time, as after the system clock is set back, counts as zero. 3725 seconds give 1,
    // 62 % 60 = 2 and 5, hence "1:02:05".
    const long long total = std::max<long long>(0, elapsed.count());
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
    return text;
}

std::optional<std::string> ConnectionLocationModel::connectedTimeText() const {
    const auto elapsed = connectedFor_ ? connectedFor_() : std::nullopt;
    // With no connected time the text is "0:00:00", so the result always holds a value.
    return positionalTime(elapsed.value_or(std::chrono::seconds(0)));
}

void ConnectionLocationModel::toggleFavorite() {
    auto location = displayLocation();
    const auto& catalogue = services_.context.catalogue;
    if (!location || !catalogue) return;
    if (isFavorite()) {
        catalogue->favorites().removeFavorite(*location);
    } else {
        catalogue->favorites().addFavorite(*location, status() == kit::VpnControls::kConnected
                                                          ? catalogue::FavoriteVia::Connected
                                                          : catalogue::FavoriteVia::Disconnected);
    }
}

}  // namespace qox::dashboard
