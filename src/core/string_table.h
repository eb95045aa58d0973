#pragma once

#include "platform/error.h"

#include <map>
#include <optional>
#include <string>

namespace qox::core {

// The texts of one language: every "*.json" file of its folder ("<resources>/<code>.lproj/"),
// each a flat object of key to text, merged into one table. Subsystems keep their texts in files
// of their own so the tables grow without edits to a shared file.
class StringTable {
  public:
    // A missing folder is an error; a malformed file is skipped and reported in `problems`.
    static Result<StringTable> load(const std::string& folder);

    std::optional<std::string> lookup(const std::string& key) const;
    std::size_t size() const { return texts_.size(); }
    // Files skipped or keys defined twice, one line each, for the start-up log.
    const std::vector<std::string>& problems() const { return problems_; }

  private:
    std::map<std::string, std::string, std::less<>> texts_;
    std::vector<std::string> problems_;
};

}  // namespace qox::core
