/*
 * Gives the API tests a fixture that wires one Networking object to test doubles and drives it
 * from the test's own thread. SetUp creates the doubles once and rebuild() assembles Networking
 * from whatever the members hold then, so a test can swap a dependency and rebuild while tokens
 * and defaults live on. Replies come back through the manual queue, so a completion runs when the
 * test drains it; getNow and postNow wrap that send-and-drain step. The static helpers build reply
 * bodies in the shape the request layer parses.
 */
#pragma once

// A Networking over the recording HTTP double, a manual main queue, in-memory keychains and
// user defaults in a temporary folder.
#include "api/fakes.h"
#include "api/networking.h"
#include "platform/fakes.h"
#include "platform/main_queue.h"
#include "platform/manual_main_queue.h"
#include "platform/memory_keychain.h"
#include "platform/recording_http_client.h"
#include "platform/user_defaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace qox::api::testing {

inline constexpr const char* kSalt = "qwerty";
inline constexpr const char* kDeviceId = "11111111-2222-4333-8444-555555555555";

// A reply record with one required member.
struct NamedRecord {
    std::string name;
    std::optional<std::int64_t> count;

    static Result<NamedRecord> decode(const nlohmann::json& json) {
        NamedRecord out;
        JsonReader r(json, "NamedRecord");
        r.required(out.name, "name");
        r.optional(out.count, "count");
        // The reader notes a failure instead of throwing, so one check after the last field covers
        // them all. A reply without "name" fails here, while one without "count" succeeds and
        // leaves it empty.
        if (r.failed()) {
            return r.error();
        }
        return out;
    }
    nlohmann::json encode() const {
        JsonWriter w;
        w.put("name", name);
        w.put("count", count);
        return w.take();
    }
    static const std::vector<std::string>& codingKeys() {
        static const std::vector<std::string> keys = {"name", "count"};
        return keys;
    }
};

// Owns a fresh folder for one test and deletes it with its contents on destruction. Copying is
// disabled because two owners would both delete the same folder.
class ScopedTempDir {
  public:
    ScopedTempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qoxvpn-api-test-XXXXXX").string();
        // mkdtemp replaces the trailing X characters in place and creates the folder, so the
        // buffer must be writable and holds the real name only after success.
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScopedTempDir() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

class ApiHarness : public ::testing::Test {
  protected:
    void SetUp() override {
        queue_ = std::make_shared<platform::ManualMainQueue>();
        // Installed before the other objects are built, so main-queue work they post lands in the
        // queue the test drains.
        platform::MainQueue::setBackend(queue_);
        http_ = std::make_shared<platform::RecordingHttpClient>();
        defaults_ = std::make_shared<platform::UserDefaults>(dir_.path() + "/defaults.json");
        keychainStorage_ = std::make_shared<platform::MemoryKeychain::Storage>();
        // The store gets its keychain through makeKeychain, so a second store made the same way
        // later sees the same items.
        tokens_ = std::make_shared<AppManager>(defaults_, makeKeychain("AppManager"));
        userInfo_ = std::make_shared<FakeUserInfoSource>();
        events_ = std::make_shared<RecordingApiEventSink>();
        device_ = std::make_shared<platform::FakeDeviceInfo>();
        device_->identifier = kDeviceId;
        device_->modelName = "ThinkPad X1";
        rebuild();
    }
    void TearDown() override {
        // The order matters: Networking goes first, then work already queued runs while the
        // fixture's members and the queue backend still exist, and only then is the backend
        // removed.
        networking_.reset();
        queue_->drain();
        platform::MainQueue::setBackend(nullptr);
    }

    // Builds a new Networking from the current members. Dependencies are handed over at creation,
    // so changing http_ or domainFronting_ in a test has no effect on the running object until
    // this is called again.
    void rebuild() {
        Networking::Dependencies deps;
        deps.http = http_;
        deps.hosts = hosts();
        deps.deviceInfo = device_;
        deps.appVersion = "2.1.0";
        deps.deviceTokenSalt = kSalt;
        deps.userInfo = userInfo_;
        deps.tokens = tokens_;
        deps.decryptor = std::make_shared<FakeTokenDecryptor>();
        deps.events = events_;
        deps.domainFronting = domainFronting_;
        // The pair is ordered auth host, then services host. It is the fallback; a domain saved
        // earlier in defaults_ survives a rebuild.
        deps.activeDomain =
            std::make_shared<ActiveDomainStore>(defaults_, Domain{hosts().auth, hosts().api});
        deps.notificationCenter = &center_;
        // Read at each call, so a test can change vpnStatus_ without rebuilding. The lambda holds
        // this, so Networking must not outlive the fixture.
        deps.vpnStatus = [this] { return vpnStatus_; };
        deps.downloadDirectory = [this] { return Result<std::string>(dir_.path() + "/support"); };
        networking_ = Networking::create(std::move(deps));
    }

    // Each role has its own host name, so a URL in an assertion shows which back end the request
    // was meant for.
    static ApiHosts hosts() {
        ApiHosts h;
        h.api = "api.test";
        h.auth = "auth.test";
        h.assetBucket = "assets.test";
        h.downloadBucket = "dl.test";
        h.cdn = "cdn.test";
        h.receipt = "receipt.test";
        return h;
    }

    // Keychains made here share one storage and differ by prefix: the same prefix reads the same
    // items, which is how a test imitates a restart.
    std::shared_ptr<platform::Keychain> makeKeychain(const std::string& prefix) {
        return std::make_shared<platform::MemoryKeychain>(prefix, keychainStorage_);
    }

    void signIn(const std::string& access = "at-1", const std::string& refresh = "rt-1") {
        AuthObject set;
        set.accessToken = access;
        set.refreshToken = refresh;
        tokens_->saveTokens(set, false);
    }

    // Sends a GET and drains until its completion ran.
    template <ReplyRecord T = NamedRecord>
    Result<T> getNow(Endpoint endpoint, Networking::Parameters parameters = std::nullopt) {
        // Filled by the completion while the queue drains below. It stays empty if the completion
        // does not run, which value_or turns into an error with code -42, so the caller gets a
        // failed Result instead of reading an empty optional. EXPECT is used because ASSERT cannot
        // return from a function with a result.
        std::optional<Result<T>> result;
        networking_->get<T>(endpoint, std::move(parameters), std::nullopt,
                            [&](Result<T> r) { result.emplace(std::move(r)); });
        EXPECT_TRUE(queue_->drainUntil([&] { return result.has_value(); }));
        return result.value_or(Result<T>(Error{"test", -42, "no completion", {}}));
    }
    template <ReplyRecord T = NamedRecord>
    Result<T> postNow(Endpoint endpoint, Networking::Parameters parameters = std::nullopt) {
        std::optional<Result<T>> result;
        networking_->post<T>(endpoint, std::move(parameters), std::nullopt,
                             [&](Result<T> r) { result.emplace(std::move(r)); });
        EXPECT_TRUE(queue_->drainUntil([&] { return result.has_value(); }));
        return result.value_or(Result<T>(Error{"test", -42, "no completion", {}}));
    }

    // An encrypted token reply as the fake decryptor reads it.
    static std::string tokenReply(const std::string& access, const std::string& refresh) {
        // The token set is dumped to text and placed inside the outer JSON as a string, so it is
        // encoded twice. For "a" and "r" the code member is
        // plain:{"oem-at":"a","oem-ate":100,"oem-rt":"r"}.
        const nlohmann::json set = {{"oem-at", access}, {"oem-rt", refresh}, {"oem-ate", 100}};
        return nlohmann::json{{"header", {{"response_code", 200}, {"message", "OK"}}},
                              {"body", {{"code", "plain:" + set.dump()}}}}
            .dump();
    }
    static std::string envelope(long code, const std::string& message,
                                std::optional<nlohmann::json> body = std::nullopt) {
        nlohmann::json out = {{"header", {{"response_code", code}, {"message", message}}}};
        // Without a body the member is left out altogether, not written as null, so tests can tell
        // the two forms apart.
        if (body) {
            out["body"] = *body;
        }
        return out.dump();
    }

    // Declared first so that it is destroyed last: the folder is removed after the members that
    // keep files in it are released.
    ScopedTempDir dir_;
    std::shared_ptr<platform::ManualMainQueue> queue_;
    std::shared_ptr<platform::RecordingHttpClient> http_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::MemoryKeychain::Storage> keychainStorage_;
    std::shared_ptr<AppManager> tokens_;
    std::shared_ptr<FakeUserInfoSource> userInfo_;
    std::shared_ptr<RecordingApiEventSink> events_;
    std::shared_ptr<platform::FakeDeviceInfo> device_;
    // Null unless a test sets it, which means no alternative domains.
    std::shared_ptr<DomainFronting> domainFronting_;
    platform::NotificationCenter center_;
    int vpnStatus_ = 0;
    std::shared_ptr<Networking> networking_;
};

}  // namespace qox::api::testing
