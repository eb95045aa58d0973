/*
 * Holds the support screens' small decisions as functions without state: whether a message counts,
 * which entry a tag means and how a help address is put together.
 */
#include "ui/support/support_rules.h"

#include "core/plain_text.h"

namespace qox::support {

bool isBlankMessage(std::string_view text) {
    return core::isBlankText(text);
}

// any_cast needs the exact stored type, so only std::string and const char* count; an empty value
// or another type gives false.
bool supportButtonEnabled(const std::any& value) {
    if (const auto* text = std::any_cast<std::string>(&value)) return !isBlankMessage(*text);
    if (const auto* text = std::any_cast<const char*>(&value))
        return *text != nullptr && !isBlankMessage(*text);
    return false;
}

std::optional<HelpEntry> helpEntryFromTag(int tag) {
    // The range check relies on LiveChat staying the last enumerator with no gaps before it: 4 is
    // accepted, 5 is not.
    if (tag < 0 || tag > static_cast<int>(HelpEntry::LiveChat)) return std::nullopt;
    return static_cast<HelpEntry>(tag);
}

std::optional<std::string> helpAddress(std::string_view base, const core::AppQueryItems& items,
                                       bool dark) {
    auto decorated = items.appendingAppQueryItems(base);
    if (!decorated) return std::nullopt;
    std::string url = decorated.value();
    // The appearance goes before a fragment, never into it.
    const auto hash = url.find('#');
    const std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
    if (hash != std::string::npos) url.erase(hash);
    // Tested after the fragment is cut, so a '?' inside it does not count: "page#top" becomes
    // "page?mode=dark#top".
    url += (url.find('?') == std::string::npos ? "?" : "&");
    url += dark ? "mode=dark" : "mode=light";
    return url + fragment;
}

}  // namespace qox::support
