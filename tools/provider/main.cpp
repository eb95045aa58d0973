// qox-provider: the local stand-in for the provider's services.
//   qox-provider [--port N] --state DIR [--config-out PATH] [--http] [--update-version V]
//                [--large-inventory]
#include "provider/account_api.h"
#include "provider/demo_vpn_password.h"
#include "provider/inventory_generator.h"
#include "provider/inventory_routes.h"
#include "provider/provider_secrets.h"
#include "provider/provider_server.h"

#include <pthread.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

int usage(const char* error) {
    std::cerr << "qox-provider: " << error << "\n"
              << "usage: qox-provider [--port N] --state DIR [--config-out PATH] [--http]"
                 " [--update-version V] [--large-inventory]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    qox::provider::ProviderOptions options;
    std::string updateVersion;  // what the update check announces; empty: the default
    auto inventoryShape = qox::provider::InventoryShape::realistic();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--http") {
            options.tls = false;
        } else if (arg == "--large-inventory") {
            inventoryShape = qox::provider::InventoryShape::large();
        } else if (arg == "--port") {
            const char* value = next();
            char* end = nullptr;
            long port = value ? std::strtol(value, &end, 10) : -1;
            if (!value || *end != '\0' || port < 0 || port > 65535) {
                return usage("--port needs a number from 0 to 65535");
            }
            options.port = static_cast<int>(port);
        } else if (arg == "--state") {
            const char* value = next();
            if (!value) {
                return usage("--state needs a folder");
            }
            options.stateDir = value;
        } else if (arg == "--config-out") {
            const char* value = next();
            if (!value) {
                return usage("--config-out needs a path");
            }
            options.configOut = value;
        } else if (arg == "--update-version") {
            const char* value = next();
            if (!value || *value == '\0') {
                return usage("--update-version needs a version such as 2.0.0");
            }
            updateVersion = value;
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    if (options.stateDir.empty()) {
        return usage("--state is required");
    }

    // Blocked before any thread starts, so every serving thread inherits the mask and the
    // signals wait for sigwait() below instead of killing the process mid-reply.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A client that hangs up mid-reply must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    qox::provider::ProviderServer server(options);
    // Signed-in apps stay signed in across restarts of the stand-in.
    server.tokens().persistTo(options.stateDir + "/tokens.json");
    qox::provider::AccountState accounts([&server] { return server.tokens().now(); });
    // A fresh password each run: the demo login must not be a credential anyone can look up.
    const std::string demoPassword = qox::provider::randomLetters(4) + "-" +
                                     qox::provider::randomLetters(4) + "-" +
                                     qox::provider::randomLetters(4);
    // The VPN password outlives the run, so an app signed in earlier still connects.
    auto vpnPassword = qox::provider::loadOrCreateDemoVpnPassword(options.stateDir);
    if (!vpnPassword) {
        std::cerr << "qox-provider: " << vpnPassword.error().localizedDescription << "\n";
        return 1;
    }
    accounts.seedDemo(demoPassword, vpnPassword.value());
    if (!updateVersion.empty()) {
        auto update = accounts.update();
        update.version = updateVersion;
        accounts.setUpdate(update);
    }
    qox::provider::registerAccountApi(server, accounts);
    auto inventory = std::make_shared<qox::provider::InventoryService>(
        qox::provider::generateInventory(inventoryShape));
    // A dial signs in with a VPN account the account API knows.
    inventory->setCredentialCheck(
        [&accounts](const std::string& username, const std::string& password) {
            auto user = accounts.userByVpnUsername(username);
            if (!user) {
                return false;
            }
            for (const auto& account : user->vpnAccounts) {
                if (account.username == username && account.password == password) {
                    return true;
                }
            }
            return false;
        });
    qox::provider::registerInventoryRoutes(server, inventory);
    if (auto started = server.start(); !started) {
        std::cerr << "qox-provider: " << started.error().localizedDescription << "\n";
        return 1;
    }
    std::cout << "listening on " << server.baseUrl() << "\n"
              << "demo account: " << qox::provider::AccountState::kDemoLogin << " password "
              << demoPassword << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    std::cerr << "qox-provider: stopped\n";
    return 0;
}
