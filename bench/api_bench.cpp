// A GET through the whole request pipeline (common parameters, interceptor headers, envelope
// checks, profile decoding, response-time event) against the same GET made with
// QNetworkAccessManager alone, both to the in-process stand-in provider over loopback HTTPS.
// Goal: the pipeline within 1.2x of the bare request.
#include "api/fakes.h"
#include "api/networking.h"
#include "api/profile_records.h"
#include "platform/fakes.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/memory_keychain.h"
#include "platform/qt/qt_http_client.h"
#include "platform/qt/qt_main_queue.h"
#include "provider/account_api.h"
#include "provider/provider_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrlQuery>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

using namespace qox;
namespace fs = std::filesystem;

// Runs Qt's event loop on the calling thread until done() holds. Both benchmarks wait through it,
// because their replies are delivered by events and would not arrive while this thread simply
// blocked. There is no time limit, so done must become true on failure as well as on success.
void pumpUntil(const std::function<bool()>& done) {
    while (!done()) {
        // 5 is the most milliseconds spent handling events before done is tested again.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
}

// One provider and one client of each kind for the whole run.
struct Fixture {
    // The order matters: the API is registered before the server starts, and the configuration,
    // base URL and CA file are taken from the server once it runs. Any failed step here aborts the
    // program, since no benchmark can run without a provider.
    Fixture() {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string; afterwards it holds the name of the new directory.
        std::string pattern = (fs::temp_directory_path() / "qox-api-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        dir = pattern;
        provider::ProviderOptions options;
        options.stateDir = (dir / "state").string();
        server = std::make_unique<provider::ProviderServer>(options);
        state = std::make_unique<provider::AccountState>();
        state->seedDemo("bench-pass");
        provider::registerAccountApi(*server, *state);
        if (!server->start().ok()) {
            std::abort();
        }
        const platform::DeploymentConfig config(server->deploymentConfig());
        defaults = std::make_shared<platform::UserDefaults>((dir / "defaults.json").string());
        tokens = std::make_shared<api::AppManager>(
            defaults, std::make_shared<platform::MemoryKeychain>("AppManager"));
        // The token pair is issued directly by the server, so no sign-in request is needed. The
        // same access token goes into the token store for the pipeline and into the Authorization
        // header of the bare request.
        const auto pair = server->tokens().issue(provider::AccountState::kDemoLogin);
        api::AuthObject set;
        set.accessToken = pair.accessToken;
        set.refreshToken = pair.refreshToken;
        tokens->saveTokens(set, false);

        api::Networking::Dependencies deps;
        deps.http = platform::QtHttpClient::create(config).value();
        deps.hosts = api::ApiHosts::fromConfig(config).value();
        deps.deviceInfo = std::make_shared<platform::FakeDeviceInfo>();
        deps.appVersion = "0.1.0";
        deps.deviceTokenSalt = config.value(platform::DeploymentConfig::kLinkSalt);
        deps.userInfo = std::make_shared<api::FakeUserInfoSource>();
        deps.tokens = tokens;
        deps.decryptor = std::make_shared<api::AesGcmTokenDecryptor>(
            config.value(platform::DeploymentConfig::kAesGcmKeyHex),
            config.value(platform::DeploymentConfig::kAesGcmIvHex));
        deps.events = std::make_shared<api::RecordingApiEventSink>();
        // deps is moved from here and must not be used again; tokens stays reachable through the
        // fixture's own shared pointer.
        networking = api::Networking::create(std::move(deps));

        // The bare request: the URL, query and headers the pipeline sends.
        auto ssl = QSslConfiguration::defaultConfiguration();
        // ssl is a copy of the default configuration, so the provider's CA is accepted for the
        // bare request alone. Without it the TLS handshake would fail on a certificate from an
        // unknown issuer.
        ssl.addCaCertificates(
            QSslCertificate::fromPath(QString::fromStdString(server->tls().caCertFile)));
        QUrl url(QString::fromStdString(server->baseUrl() + "/QoxVPN/user/profile"));
        QUrlQuery query;
        const nlohmann::json common = networking->commonParameters();
        // Each common parameter must be a JSON string: get<std::string>() throws on a number or a
        // boolean.
        for (const auto& [key, value] : common.items()) {
            query.addQueryItem(QString::fromStdString(key),
                               QString::fromStdString(value.get<std::string>()));
        }
        url.setQuery(query);
        // Built once and reused by each iteration, so the cost of assembling the bare request is
        // not part of its timing.
        bare = QNetworkRequest(url);
        bare.setSslConfiguration(ssl);
        bare.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + pair.accessToken));
        bare.setRawHeader("Content-Type", "application/json");
        bare.setRawHeader("Token", QByteArray::fromStdString(api::md5Hex("salt")));
        manager = std::make_unique<QNetworkAccessManager>();
    }
    // Both clients go before the server stops, and the directory goes last because the server
    // state and the defaults file are placed in it.
    ~Fixture() {
        networking.reset();
        manager.reset();
        server->stop();
        fs::remove_all(dir);
    }

    fs::path dir;
    std::unique_ptr<provider::ProviderServer> server;
    // Handed to registerAccountApi by reference, so it must stay alive until the server has
    // stopped.
    std::unique_ptr<provider::AccountState> state;
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<api::AppManager> tokens;
    std::shared_ptr<api::Networking> networking;
    std::unique_ptr<QNetworkAccessManager> manager;
    QNetworkRequest bare;
};

// Not owned. Benchmark functions receive just a State, so main publishes its local Fixture here
// for the length of the run; it is null before and after.
Fixture* fixture = nullptr;

using Profile = api::HttpResponseModel<api::ProfileResponseModel>;

void BM_PipelineGet(benchmark::State& state) {
    for (auto _ : state) {
        // The callback writes to this local by reference. That holds because the iteration does
        // not go on until the callback has filled it.
        std::optional<Result<Profile>> result;
        fixture->networking->get<Profile>(api::Endpoint::UserInfo1, std::nullopt, std::nullopt,
                                          [&](Result<Profile> r) { result.emplace(std::move(r)); });
        pumpUntil([&] { return result.has_value(); });
        if (!result->ok()) {
            state.SkipWithError(result->error().localizedDescription.c_str());
            return;
        }
        benchmark::DoNotOptimize(result->value().body.email);
    }
}
// Wall time is reported, since much of a request is spent waiting for the loopback exchange and
// CPU time would leave that out.
BENCHMARK(BM_PipelineGet)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_QNetworkAccessManagerGet(benchmark::State& state) {
    for (auto _ : state) {
        // The caller has to release the reply, hence a deleteLater on both the error path and the
        // normal one.
        QNetworkReply* reply = fixture->manager->get(fixture->bare);
        pumpUntil([&] { return reply->isFinished(); });
        const QByteArray body = reply->readAll();
        if (reply->error() != QNetworkReply::NoError) {
            state.SkipWithError(reply->errorString().toStdString().c_str());
            reply->deleteLater();
            return;
        }
        benchmark::DoNotOptimize(body.size());
        reply->deleteLater();
    }
}
BENCHMARK(BM_QNetworkAccessManagerGet)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::MainQueue::setBackend(std::make_shared<platform::QtMainQueue>(&app));
    // Diagnostic lines are still built and masked, but not written: the report stays readable.
    platform::Log::setSink([](std::string_view) {});
    benchmark::Initialize(&argc, argv);
    // Needs the application object and the main queue backend set up above. Being built once
    // outside the benchmarks, it keeps server start-up out of the figures.
    Fixture shared;
    fixture = &shared;
    benchmark::RunSpecifiedBenchmarks();
    fixture = nullptr;
    benchmark::Shutdown();
    // Drops the backend while app, which it was built on, still exists.
    platform::MainQueue::setBackend(nullptr);
    return 0;
}
