/*
 * Produces the text for the last measurement from the time kept in the preferences. lastPingText
 * fetches the time and the language, and formatPingTime does the layout without using the object,
 * so it can be called with chosen values. Polish has its own month names and order; other
 * languages get the English form.
 */
#include "ui/locations/explore_model.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace qox::locations {

namespace {

constexpr std::array<const char*, 12> kEnglishMonths{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// The genitive, as a Polish date names its month.
constexpr std::array<const char*, 12> kPolishMonths{
    "stycznia", "lutego",   "marca",    "kwietnia",     "maja",      "czerwca",
    "lipca",    "sierpnia", "września", "października", "listopada", "grudnia"};

}  // namespace

ExploreModel::ExploreModel(std::shared_ptr<core::PreservedPreferences> preference,
                           Language language)
    : preference_(std::move(preference)), language_(std::move(language)) {}

std::string ExploreModel::lastPingText() const {
    const auto pinged = preference_->pingedAt();
    if (!pinged) return "N/A";
    // Both a missing callback and a callback that returns nothing lead to "en".
    const auto language = language_ ? language_() : std::nullopt;
    return formatPingTime(*pinged, language.value_or("en"));
}

std::string ExploreModel::formatPingTime(std::chrono::system_clock::time_point when,
                                         const std::string& language) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_mon runs from 0 to 11; the remainder keeps the index inside the twelve-name tables.
    const auto month = static_cast<std::size_t>(local.tm_mon) % 12;
    char buffer[96];
    // Only the exact code "pl" matches. With tm_mday 5, tm_mon 2, tm_year 124 and 9:07, Polish
    // gives "5 marca 2024 09:07" and the other branch "March 05, 2024 09:07".
    if (language == "pl") {
        std::snprintf(buffer, sizeof buffer, "%d %s %d %02d:%02d", local.tm_mday,
                      kPolishMonths[month], local.tm_year + 1900, local.tm_hour, local.tm_min);
    } else {
        std::snprintf(buffer, sizeof buffer, "%s %02d, %d %02d:%02d", kEnglishMonths[month],
                      local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min);
    }
    return buffer;
}

}  // namespace qox::locations
