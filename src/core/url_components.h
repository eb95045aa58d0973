#pragma once

#include "platform/error.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qox::core {

// A URL split into scheme, the part before the query, the query and the fragment, without
// resolving anything. Parsing refuses what a browser or an HTTP stack would choke on (no
// scheme, no host after "//", spaces, control or non-ASCII characters, broken percent
// escapes), so a bad address fails where it is made rather than where it is opened.
class UrlComponents {
  public:
    static constexpr std::string_view kErrorDomain = "UrlComponents";

    struct QueryItem {
        std::string name;
        std::optional<std::string> value;  // "name" alone has no value; "name=" an empty one
        bool operator==(const QueryItem&) const = default;
    };

    static Result<UrlComponents> parse(std::string_view url);

    const std::string& scheme() const { return scheme_; }
    // Host and port as written ("example.com:8443"); empty for URLs without "//".
    const std::string& authority() const { return authority_; }
    const std::optional<std::string>& percentEncodedQuery() const { return query_; }

    // The query's items, percent-decoded, in order; duplicates stay.
    std::vector<QueryItem> queryItems() const;
    // Adds an item after the existing ones, which keep their text as written.
    void appendQueryItem(std::string_view name, std::optional<std::string_view> value);

    std::string string() const;

    // Escapes a query item's name or value. '&', '=', '+' and '#' are escaped although a query
    // may hold them: left bare they would split or end the item and let a value smuggle in
    // items of its own.
    static std::string percentEncodeQueryPart(std::string_view text);
    static std::string percentDecode(std::string_view text);

  private:
    std::string scheme_;
    std::string beforeQuery_;  // everything from the scheme to the query or fragment
    std::string authority_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace qox::core
