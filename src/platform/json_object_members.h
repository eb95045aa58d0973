#pragma once

#include <map>
#include <string>
#include <string_view>

namespace qox::platform {

// The top-level members of a JSON object's text that are whole, each value as its text: what a
// stored file holds, also when it was cut short or damaged further on.
struct ObjectMembers {
    bool isObject = false;  // the text opens an object
    bool complete = false;  // the text is one whole JSON object and nothing else
    // Each whole member's key (escapes resolved; the last of duplicates wins) and its value's
    // text, a view into the text that was read.
    std::map<std::string, std::string_view> values;
};

// Reads `text` with the JSON library's SAX parser up to its end or its first error; large
// values are checked, not built.
ObjectMembers objectMembers(std::string_view text);

}  // namespace qox::platform
