/*
 * Drives SupportTicketModel against scripted HTTP replies and checks both what goes out and what
 * is kept. A test queues one reply, builds a model over the fixture's shared user and query items,
 * sends a message and drains the queue until the completion has run. It then reads the recorded
 * request, or asks another new model for the ticket number, which therefore has to live in a
 * shared object. The link test sends nothing and compares the member area URL built from the same
 * user.
 */
#include "ui/support/support_ticket_model.h"
#include "../../api/api_harness.h"
#include "core/md5_hex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qox::support {
namespace {

using platform::RecordingHttpClient;
using Reply = RecordingHttpClient::Reply;
using nlohmann::json;

constexpr const char* kTickets = "https://www.qox.test/applinks/tickets";
constexpr const char* kLinkSalt = "zxcvbn";

class SupportTicketModelTest : public api::testing::ApiHarness {
  protected:
    void SetUp() override {
        ApiHarness::SetUp();
        user_ = std::make_shared<core::User>(defaults_, makeKeychain("UserPreferences"), center_);
        queryItems_ =
            std::make_shared<core::AppQueryItems>("3.1.0 (77)", defaults_, [] { return false; });
    }

    // Builds a new model from whatever the fixture's members hold at that moment, so a test that
    // replaces a member has to do it before this call.
    SupportTicketModel model() {
        return SupportTicketModel(
            {networking_, user_, queryItems_, "3.1.0 (77)", "12.4.0", kTickets, kLinkSalt});
    }

    // Sends `message` against `reply`; the completion's answer, or none when it never ran.
    std::optional<bool> submit(const std::string& message, Reply reply) {
        http_->enqueue(std::move(reply));
        auto ticket = model();
        ticket.message = message;
        std::optional<bool> accepted;
        ticket.submitTicket([&](bool ok) { accepted = ok; });
        // The completion writes to a local by reference, so the queue is drained before this
        // returns. If it never ran, the empty optional equals neither true nor false, and either
        // expectation fails.
        queue_->drainUntil([&] { return accepted.has_value(); });
        return accepted;
    }

    json lastBody() const { return json::parse(http_->requests().back().body); }

    std::shared_ptr<core::User> user_;
    std::shared_ptr<core::AppQueryItems> queryItems_;
};

TEST_F(SupportTicketModelTest, TheTicketCarriesTenFieldsAndTheDeviceOnes) {
    user_->setVpnUsername("vpn-7");
    user_->setEmail("a@qox.test");
    defaults_->set(std::string(core::AppQueryItems::kPreferredLanguageCodeKey), "pl");
    ASSERT_EQ(submit(" hello ", Reply::ok(envelope(200, "OK", json{{"tid", "T-1"}}))), true);

    EXPECT_EQ(http_->requests().back().url, "https://api.test/QoxVPN/ticket/create");
    const json body = lastBody();
    // Comparing the whole object catches an extra field as well as a wrong value. The release type
    // is copied from the body itself, which leaves its value open; only its type is checked below.
    EXPECT_EQ(body, (json{{"message", " hello "},
                          {"client_id", "0"},
                          {"subject", "Support ticket from QoxVPN Mac."},
                          {"username", "vpn-7"},
                          {"email", "a@qox.test"},
                          {"os_version", "12.4.0"},
                          {"app_version", "3.1.0 (77)"},
                          {"locale", "pl"},
                          {"device_type", "mac"},
                          {"device_model", "ThinkPad X1"},
                          {"device_id", api::testing::kDeviceId},
                          {"release_type", body["release_type"]}}));
    EXPECT_TRUE(body["release_type"].is_string());
}

TEST_F(SupportTicketModelTest, RepliesDecideWhatIsStored) {
    struct Case {
        const char* name;
        Reply reply;
        bool accepted;
        std::string stored;
    };
    // An accepted reply replaces the stored number even when it brings no usable one. Numbers
    // become plain decimal text: 12345678901234 does not fit in 32 bits and must still keep every
    // digit.
    const std::vector<Case> cases = {
        {"tid", Reply::ok(envelope(200, "OK", json{{"tid", "T-9"}, {"id", 9}})), true, "T-9"},
        {"empty body", Reply::ok(envelope(200, "OK", json::object())), true, ""},
        {"numeric tid", Reply::ok(envelope(200, "OK", json{{"tid", 5}})), true, "5"},
        {"large tid", Reply::ok(envelope(200, "OK", json{{"tid", 12345678901234}})), true,
         "12345678901234"},
        {"null tid", Reply::ok(envelope(200, "OK", json{{"tid", nullptr}})), true, ""},
        // A ticket id that is neither text nor a number names no ticket: absent, never raw JSON.
        {"object tid", Reply::ok(envelope(200, "OK", json{{"tid", json{{"a", 1}}}})), true, ""},
        {"array tid", Reply::ok(envelope(200, "OK", json{{"tid", json::array({1, 2})}})), true, ""},
        {"Boolean tid", Reply::ok(envelope(200, "OK", json{{"tid", true}})), true, ""},
        {"empty tid", Reply::ok(envelope(200, "OK", json{{"tid", ""}})), true, ""},
        {"api error", Reply::ok(envelope(422, "Please describe")), false, "before"},
        {"503", Reply::ok("", 503), false, "before"},
        {"no connection", Reply::failure(-1009), false, "before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded anew in each round, so that a number left untouched ("before") can be told from
        // one that was cleared (empty).
        user_->setSupportTicketNo("before");
        EXPECT_EQ(submit("text", c.reply), c.accepted);
        EXPECT_EQ(model().ticketNumber(), c.stored);
    }
}

TEST_F(SupportTicketModelTest, TheSentMessageIsCutToTheLimitCountingAnEmojiOnce) {
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F"
        "\x91\xA7";  // one family emoji, five code points
    // 1499 letters and the family make 1500 visible characters, but 1504 code points and 1517
    // bytes. The added "b" is number 1501 and is cut while the emoji stays whole; a limit of 1500
    // code points or bytes would cut into it. The second message sits exactly at the limit and
    // goes out unchanged.
    std::string text;
    for (int i = 0; i < 1499; ++i) text += "a";
    text += family;
    ASSERT_EQ(submit(text + "b", Reply::ok(envelope(200, "OK", json::object()))), true);
    EXPECT_EQ(lastBody()["message"], text);
    ASSERT_EQ(submit(text, Reply::ok(envelope(200, "OK", json::object()))), true);
    EXPECT_EQ(lastBody()["message"], text);
}

TEST_F(SupportTicketModelTest, ControlCharactersAreStrippedTabsAndLineBreaksKept) {
    // The explicit length 3 keeps the NUL, where a plain literal would end at "a". C2 85 and C2 9F
    // are single control characters of two bytes each. Of the colour sequence only ESC goes;
    // "[31m" is ordinary text and stays.
    const std::string sent = std::string("a\0b", 3) + "\x01\x1b[31m\tc\r\nd\x7f\xc2\x85\xc2\x9f e";
    ASSERT_EQ(submit(sent, Reply::ok(envelope(200, "OK", json::object()))), true);
    EXPECT_EQ(lastBody()["message"], "ab[31m\tc\r\nd e");
}

// Overrides and isolates would reorder what the ticket's reader sees; they go like the control
// characters. Plain direction marks and other text stay.
TEST_F(SupportTicketModelTest, BidiOverridesAndIsolatesAreStripped) {
    struct Case {
        std::string typed;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"pay \xE2\x80\xAEgpj.exe", "pay gpj.exe"},  // RLO
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD"
         "x",
         "x"},  // LRE RLE PDF LRO
        {"\xE2\x81\xA6"
         "a\xE2\x81\xA7"
         "b\xE2\x81\xA8"
         "c\xE2\x81\xA9",
         "abc"},                                                       // LRI RLI FSI PDI
        {"\xE2\x80\x8Fok\xE2\x80\x8E", "\xE2\x80\x8Fok\xE2\x80\x8E"},  // RLM, LRM
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},  // Hebrew
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_EQ(submit(c.typed, Reply::ok(envelope(200, "OK", json::object()))), true);
        EXPECT_EQ(lastBody()["message"], c.sent);
    }
}

// One click, one ticket: neither the request layer's next domain nor the transport sends a
// ticket twice on its own.
TEST_F(SupportTicketModelTest, ATicketIsNeverSentTwiceOnItsOwn) {
    domainFronting_ = std::make_shared<api::DomainFronting>();
    // Gives the request layer a domain to move on to; without one, a single recorded request would
    // say nothing about fallback.
    domainFronting_->domainData = api::BaseURL{0, {api::Domain{"auth.a", "svc.a"}}};
    rebuild();
    for (Reply reply : {Reply::ok("busy", 503), Reply::failure(-1001), Reply::failure(-1005)}) {
        const auto before = http_->requests().size();
        EXPECT_EQ(submit("text", reply), false);
        ASSERT_EQ(http_->requests().size(), before + 1);
        // The count above rules out a second request by the request layer; this flag covers a
        // resend inside the transport.
        EXPECT_TRUE(http_->requests().back().sentOnce);
    }
}

TEST_F(SupportTicketModelTest, TheMemberLinkIdentifiesOnlyEmailSignIns) {
    const std::string items =
        "?version=3.1.0%20(77)&platform=mac&utm_medium=apps&utm_source=mac&utm_campaign=3.1.0%20("
        "77)&theme=light&locale=en";
    struct Case {
        std::optional<std::string> method;
        bool rememberMe;
        std::optional<std::string> loginUsername;
        std::string uuid;
        bool identified;
    };
    // A sign-in by "email" is identified whatever the other fields hold, and one by "username" is
    // not, even with an address as login name. With no method or an unknown one, the login name
    // decides: it must be an address with a lower-case domain, and remember me must be on.
    const std::vector<Case> cases = {
        {"username", true, "a@b.com", "u-1", false},
        {"email", true, std::nullopt, "u-1", true},
        {"email", false, std::nullopt, "", true},
        {std::nullopt, true, "jan@mail.example.com", "u-2", true},
        {"other", true, "jan@mail.example.com", "u-2", true},
        {std::nullopt, true, "jan@MAIL.EXAMPLE.COM", "u-2", false},
        {std::nullopt, false, "jan@mail.example.com", "u-2", false},
        {std::nullopt, true, "jan", "u-2", false},
    };
    user_->setVpnUsername("vpn-7");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method.value_or("(none)") + " " + c.loginUsername.value_or("(none)"));
        user_->setLoginMethod(c.method);
        user_->setRememberMe(c.rememberMe);
        user_->setLoginUsername(c.loginUsername);
        user_->setUuid(c.uuid);
        std::string expected = std::string(kTickets) + items + "&sUsername=vpn-7";
        // The token is the MD5 of the uuid followed directly by the salt. An empty uuid does not
        // drop the pair: the third case expects "&uuid=" and the hash of the salt alone.
        if (c.identified)
            expected += "&uuid=" + c.uuid + "&token=" + core::md5Hex(c.uuid + kLinkSalt);
        EXPECT_EQ(model().memberAreaURL(), expected);
    }
    // Without a VPN username the key stays in the link, but with no equals sign.
    user_->setVpnUsername(std::nullopt);
    user_->setLoginMethod("username");
    EXPECT_EQ(model().memberAreaURL(), std::string(kTickets) + items + "&sUsername");
}

}  // namespace
}  // namespace qox::support
