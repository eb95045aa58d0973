// qox-codesign-verify: checks one client for the helper daemon (see codesign_verifier.h for
// its arguments, descriptors and exit statuses). The daemon runs it as root with an empty
// environment and nothing else open; it trusts only the descriptors, never reopens the
// executables by path.
#include "helper/codesign_check.h"
#include "helper/codesign_verifier.h"
#include "helper/static_code.h"

#include <sys/stat.h>
#include <cstdio>
#include <string>

namespace {

bool isRegularFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

int verdict(int status, const std::string& reason) {
    std::printf("%s\n", reason.c_str());
    std::fflush(stdout);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qox::helper;
    if (argc != 3 || !isRegularFile(kVerifierSelfFd) || !isRegularFile(kVerifierClientFd)) {
        return verdict(kVerifierUsage,
                       "usage: qox-codesign-verify SELF_PATH CLIENT_PATH, with the helper's "
                       "executable open at descriptor 3 and the client's at 4");
    }
    StaticCode self{qox::platform::xpc::UniqueFd(kVerifierSelfFd), argv[1]};
    StaticCode client{qox::platform::xpc::UniqueFd(kVerifierClientFd), argv[2]};
    CodesignCheck check(self.path,
                        [](const std::string& line) { std::printf("%s\n", line.c_str()); });
    auto match = check.certificatesMatch(self, client);
    if (!match) return verdict(kVerifierCheckFailed, match.error().localizedDescription);
    return match.value()
               ? verdict(kVerifierMatch, "the client carries the helper's signing chain")
               : verdict(kVerifierMismatch, "the client's signing chain is not the helper's");
}
