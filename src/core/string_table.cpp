/*
 * Merges the JSON files of one language folder into a single key-to-text map. Only a missing
 * folder makes load fail; trouble inside a file adds a line to the problem list and loading goes
 * on, so a caller that cares has to read that list. A folder without JSON files gives an empty
 * table.
 */
#include "core/string_table.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qox::core {

Result<StringTable> StringTable::load(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return Error{"Localization", 1, "No string tables in " + folder, nlohmann::json::object()};
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error) && entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());  // a stable order makes duplicate reports stable

    StringTable table;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        auto parsed = nlohmann::json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
        // The stream test catches a file that could not be opened. An empty file or broken JSON
        // comes back as discarded, because exceptions are switched off in the parse call.
        if (!in || parsed.is_discarded() || !parsed.is_object()) {
            table.problems_.push_back("Skipped malformed string table " + file.string());
            continue;
        }
        for (const auto& [key, value] : parsed.items()) {
            if (!value.is_string()) {
                table.problems_.push_back("Skipped non-text value of \"" + key + "\" in " +
                                          file.string());
                continue;
            }
            // emplace leaves an existing entry alone, so the first file in sorted order wins: with
            // "a.json" and "b.json" both defining a key, the text from "a.json" stays.
            if (!table.texts_.emplace(key, value.get<std::string>()).second) {
                table.problems_.push_back("Key \"" + key + "\" defined again in " + file.string());
            }
        }
    }
    return table;
}

std::optional<std::string> StringTable::lookup(const std::string& key) const {
    if (auto it = texts_.find(key); it != texts_.end()) {
        return it->second;
    }
    return std::nullopt;
}

}  // namespace qox::core
