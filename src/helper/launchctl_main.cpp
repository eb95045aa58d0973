// qox-launchctl: "launchctl unload <the helper's plist>" for a systemd system. It stops the
// helper's service unit, and refuses any other job. The socket unit stays: any local client may
// ask for the unload, and none may take the helper away from the machine's other users; the
// next connection starts the (re)installed helper.
#include "helper/child_process.h"
#include "helper/helper_info.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string systemctl = "/usr/bin/systemctl";
    if (args.size() >= 2 && args[0] == "--systemctl") {
        systemctl = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    const std::string label(qox::helper::kHelperMachServiceName);
    if (args.size() != 2 || args[0] != "unload" ||
        args[1] != "/Library/LaunchDaemons/" + label + ".plist") {
        std::fprintf(stderr, "usage: qox-launchctl unload /Library/LaunchDaemons/%s.plist\n",
                     label.c_str());
        return 1;
    }
    // --no-block: the helper that runs us is among what stops; it must not wait on itself.
    return qox::helper::runAndWait(systemctl, {"stop", "--no-block", label + ".service"}) == 0 ? 0
                                                                                               : 1;
}
