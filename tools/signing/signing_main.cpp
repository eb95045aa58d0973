// qox-sign: signs built executables with a detached CMS signature ("<executable>.sig").
//   qox-sign --key KEY.pem --chain CHAIN.pem EXECUTABLE...
// The key and chain come from the release environment; none is kept in the repository.
#include "signing/cms_signer.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Only opening the file is checked: an empty file gives true and empty text, and the error then
// comes from parsing the key or chain.
bool readFile(const std::string& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::stringstream buffer;
    buffer << file.rdbuf();
    text = buffer.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string keyPath;
    std::string chainPath;
    std::vector<std::string> executables;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--key" && i + 1 < argc) {
            keyPath = argv[++i];
        } else if (arg == "--chain" && i + 1 < argc) {
            chainPath = argv[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            executables.push_back(arg);
        } else {
            // Emptying the list sends an unknown option, or an option with no value after it, to
            // the usage check below. For "qox-sign app --key", app is collected, --key has no next
            // argument and starts with a dash, so the list is cleared and the exit code is 64.
            executables.clear();
            break;
        }
    }
    if (keyPath.empty() || chainPath.empty() || executables.empty()) {
        std::fprintf(stderr, "usage: qox-sign --key KEY.pem --chain CHAIN.pem EXECUTABLE...\n");
        return 64;
    }
    std::string key;
    std::string chain;
    if (!readFile(keyPath, key) || !readFile(chainPath, chain)) {
        std::fprintf(stderr, "qox-sign: cannot read the key or the chain\n");
        return 1;
    }
    // Stops at the first failure; signatures already written for earlier executables stay on disk.
    for (const auto& executable : executables) {
        auto signedOk = qox::signing::signExecutable(executable, key, chain, executable + ".sig");
        if (!signedOk) {
            std::fprintf(stderr, "qox-sign: %s\n", signedOk.error().localizedDescription.c_str());
            return 1;
        }
    }
    return 0;
}
