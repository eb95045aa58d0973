/*
 * Exercises the wire layer in four parts: cutting a byte stream into length-prefixed JSON frames,
 * turning messages into JSON and back, base64, and the firewall text for the kill switch. Received
 * bytes go through append() and are taken out by next(), which reports a bad frame as an error and
 * an unfinished one as an empty value. The message tests work on JSON objects directly, without
 * framing. Much of the input is deliberately malformed, because these decoders are expected to
 * refuse anything that is not exactly in form.
 */
#include "frame_of_keys.h"
#include "platform/xpc/frame_codec.h"
#include "platform/xpc/kill_switch_rules.h"
#include "platform/xpc/xpc_message.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace qox::platform::xpc {
namespace {

using nlohmann::json;

// Writes n as four bytes, highest first; each cast keeps only the low eight bits of the shifted
// value. A length of 258 becomes 00 00 01 02.
std::string header(std::uint32_t n) {
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 8), static_cast<char>(n)};
}

TEST(FrameDecoderTest, SplitsAStreamFedByteByByteIntoFrames) {
    const std::string stream =
        encodeFrame(json{{"a", 1}}).value() + encodeFrame(json{{"b", "two"}}).value();
    FrameDecoder decoder;
    std::vector<json> frames;
    for (char c : stream) {
        ASSERT_TRUE(decoder.append(std::string_view(&c, 1)));
        // The result has two layers: the outer one fails on a bad frame, the inner one stays empty
        // until the last byte of a frame has arrived. Asking after every byte shows that a partial
        // header or body is not an error.
        auto next = decoder.next();
        ASSERT_TRUE(next);
        if (next.value()) frames.push_back(*next.value());
    }
    EXPECT_EQ(frames, (std::vector<json>{json{{"a", 1}}, json{{"b", "two"}}}));
}

TEST(FrameDecoderTest, RejectsALengthOverTheCapFromTheHeaderAlone) {
    FrameDecoder decoder;
    // No body byte follows, so the refusal can rest on the announced length alone, before anything
    // of that size would have to be buffered.
    auto appended = decoder.append(header(kMaxFrameBytes + 1));
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().code, kXpcErrorFrameTooLarge);
    EXPECT_TRUE(decoder.failed());
    // A frame of exactly the cap is fine.
    FrameDecoder exact;
    EXPECT_TRUE(exact.append(header(kMaxFrameBytes)));
    // The string alone fills the cap, so the JSON text around it pushes the encoded body over.
    EXPECT_FALSE(encodeFrame(json{{"t", std::string(kMaxFrameBytes, 'x')}}));
}

TEST(FrameDecoderTest, RejectsBodiesThatAreNotOneStrictObject) {
    // In turn: an array, text after the object, a repeated key, a repeated key in a nested object,
    // a byte that is not valid UTF-8, an empty body, and a literal cut short.
    for (const std::string body : {"[1,2]", "{\"a\":1}{", "{\"a\":1,\"a\":2}",
                                   "{\"o\":{\"k\":1,\"k\":2}}", "{\"a\":\"\xff\"}", "", "nul"}) {
        FrameDecoder decoder;
        // The length is truthful and small, so append() accepts the bytes; the body is judged only
        // when next() takes the frame.
        ASSERT_TRUE(decoder.append(header(static_cast<std::uint32_t>(body.size())) + body));
        EXPECT_FALSE(decoder.next()) << body;
    }
}

// The largest frame a peer may send, packed with short keys: a repeat as its very last key is
// still found, and the check's work is counted against the frame's keys. A sorted set makes at
// most 2·log2(n+1) comparisons finding a key's place among n and one more telling it is new; a
// check that compares each key with every earlier one makes half a billion here.
TEST(FrameDecoderTest, ChecksAFrameFullOfKeysForRepeatsInFewComparisonsPerKey) {
    for (const int keys : {1, 2, 100, 32767}) {
        for (const bool repeat : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << keys << " keys" << (repeat ? ", the last one repeated" : ""));
            const std::string body = qox::testing::objectOfKeys(keys, repeat);
            ASSERT_LE(body.size(), kMaxFrameBytes);
            std::uint64_t comparisons = 0;
            // With a single key there is no earlier one to repeat, so both rounds for keys == 1
            // must decode.
            EXPECT_EQ(decodeFrameBody(body, &comparisons).ok(), !(repeat && keys > 1));
            const auto n = static_cast<std::uint64_t>(keys);
            // bit_width(n) is log2(n+1) rounded up, which keeps the bound in whole numbers. For
            // 100 keys it is 7, allowing 100 * 15 = 1500 comparisons; for 32767 it is 15, allowing
            // 31 per key.
            EXPECT_LE(comparisons, n * (2 * std::bit_width(n) + 1));
        }
    }
}

TEST(XpcMessageTest, RoundTripsEveryMessageKind) {
    // The request comes first because its arguments are decoded again below. Its path data has an
    // explicit length of 2, since the leading NUL would otherwise end the string.
    const std::vector<Message> messages = {
        Request{7, std::string(kConnectWithPathsMethod), std::string("\0\xff", 2),
                encodeArguments({"enableFirewall", "rules"})},
        Reply{7, json::array({-1})},
        LogMessage{std::string(kLogWithStdErrMethod), "text"},
        Retry{7},
    };
    for (const auto& message : messages) {
        auto decoded = decodeMessage(encodeMessage(message));
        ASSERT_TRUE(decoded);
        // Comparing the encoded forms covers every kind with one check, and a field lost in
        // decoding would show up as a difference.
        EXPECT_EQ(encodeMessage(decoded.value()), encodeMessage(message));
    }
    auto request = std::get<Request>(decodeMessage(encodeMessage(messages[0])).value());
    EXPECT_EQ(decodeArguments(request.arguments).value(),
              (std::vector<std::string>{"enableFirewall", "rules"}));
}

TEST(XpcMessageTest, Base64FollowsTheStandardAlphabetAndPadding) {
    // Lengths 0 to 6 pass through no padding, two signs and one sign. The last entry holds 00 FB
    // FF, which splits into the six-bit values 0, 15, 47 and 63, that is "APv/".
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xfb\xff", 3), "APv/"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(base64Encode(bytes), text);
        auto decoded = base64Decode(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(decoded.value(), bytes);
    }
    std::string every;
    for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
    EXPECT_EQ(base64Decode(base64Encode(every)).value(), every);
    // Wrong or absent padding, padding too early or followed by data, a surplus group of padding,
    // white space, and the URL variant's "-" and "_" are all refused.
    for (const std::string bad :
         {"Zg=", "Zg", "====", "Z===", "Zg=a", "Z=g=", "Zm9v====", "Zm 9", "Zm9\n", "Zm-_"}) {
        EXPECT_FALSE(base64Decode(bad)) << bad;
    }
}

TEST(XpcMessageTest, RejectsMissingExtraAndMistypedFields) {
    // In order: no arguments, a negative id, path data that is not base64, a reply that is not an
    // array, an extra field, an unknown log method, and an unknown type.
    const std::vector<json> bad = {
        json{{"type", "request"}, {"id", 1}, {"method", "m"}, {"pathsData", ""}},
        json{
            {"type", "request"}, {"id", -1}, {"method", "m"}, {"pathsData", ""}, {"arguments", ""}},
        json{{"type", "request"},
             {"id", 1},
             {"method", "m"},
             {"pathsData", "!!!!"},
             {"arguments", ""}},
        json{{"type", "reply"}, {"id", 1}, {"reply", 0}},
        json{{"type", "reply"}, {"id", 1}, {"reply", json::array()}, {"extra", 1}},
        json{{"type", "log"}, {"method", "logWithOther:"}, {"text", ""}},
        json{{"type", "other"}},
    };
    for (const auto& object : bad) EXPECT_FALSE(decodeMessage(object)) << object.dump();
    EXPECT_FALSE(decodeArguments("[\"a\", 1]"));
    EXPECT_FALSE(decodeArguments("{\"a\": 1}"));
    EXPECT_FALSE(decodeArguments("not json"));
}

TEST(KillSwitchRulesTest, AllowsOnlyLoopbackEstablishedTheServerAndTheTunnel) {
    auto rules = killSwitchRules("10.1.2.3", "tun0");
    ASSERT_TRUE(rules);
    // The whole text is compared, so spacing and rule order count too. The chain's policy is drop,
    // which means that only traffic matched by an accept line leaves.
    EXPECT_EQ(rules.value(),
              "table inet qoxvpn {\n"
              "\tchain output {\n"
              "\t\ttype filter hook output priority 0; policy drop;\n"
              "\t\toifname \"lo\" accept\n"
              "\t\tct state established,related accept\n"
              "\t\tip daddr 10.1.2.3 accept\n"
              "\t\toifname \"tun0\" accept\n"
              "\t}\n"
              "}\n");
    // An IPv6 server needs the ip6 keyword. An empty tunnel name is accepted here.
    EXPECT_NE(killSwitchRules("2001:db8::1", "").value().find("ip6 daddr 2001:db8::1 accept"),
              std::string::npos);
    // Both values end up inside rule text, so one that carries further syntax has to be refused.
    // The last name has 19 characters, while Linux allows 15 for an interface.
    EXPECT_FALSE(killSwitchRules("10.1.2.3; flush ruleset", ""));
    EXPECT_FALSE(killSwitchRules("10.1.2.3", "tun0\" accept"));
    EXPECT_FALSE(killSwitchRules("10.1.2.3", "a-name-far-too-long"));
}

}  // namespace
}  // namespace qox::platform::xpc
