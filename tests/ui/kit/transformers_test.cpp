/*
 * Sends values through the transformers that registerKitTransformers puts into a
 * ValueTransformerRegistry, looked up by name, and checks the text, image or flag that comes out.
 * Input travels as std::any and results return as QVariant, where an invalid QVariant means there
 * was no answer. The fixture supplies its own localizer, icons, state extractor and date, so
 * results do not depend on the machine or the day. A second registry, given icons alone, shows
 * what the transformers do when the other services are left out.
 */
#include "catalogue/server.h"
#include "engine/engine_records.h"
#include "platform/bundle.h"
#include "ui/kit/kit_transformers.h"

#include <QIcon>
#include <QLocale>
#include <QPixmap>

#include <gtest/gtest.h>

#include <chrono>

namespace qox::kit {
namespace {

// The engine's state type as the transformers see it: only through the extractor.
enum class FakeState { Connected = 0, Disconnecting = 4, UnableToConnect = 5 };

struct TransformerFixture {
    TransformerFixture() {
        // The default locale belongs to the whole process. It is fixed here so that month names
        // come out in English, and the destructor sets it back to the system's.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        KitTransformerServices services;
        services.localizer = localizer;
        // The registry is handed the address of a member, so its transformers must not be used
        // after the fixture is gone.
        services.icons = &icons;
        // The any_cast matches the exact type: a FakeState becomes its number, while a plain int
        // or a string gives nullopt.
        services.connectionState = [](const std::any& value) -> std::optional<int> {
            if (const auto* state = std::any_cast<FakeState>(&value))
                return static_cast<int>(*state);
            return std::nullopt;
        };
        // A fixed date keeps "Today" and "Yesterday" true on whichever day the test runs.
        services.today = [] { return QDate(2025, 3, 5); };
        registerKitTransformers(registry, services);
    }
    ~TransformerFixture() { QLocale::setDefault(QLocale::system()); }

    QString text(const char* name, const std::any& value) const {
        // An invalid QVariant also turns into an empty string here, so tests that must tell the
        // two apart call the registry themselves.
        return registry.transform(name, value).toString();
    }
    // The image's file name, found by comparing with each candidate's rendering.
    std::string imageName(const char* name, const std::any& value) const {
        const QVariant result = registry.transform(name, value);
        if (!result.isValid()) return "none";
        const QImage shown = result.value<QPixmap>().toImage();
        for (const char* candidate : {"Connected", "Connecting", "Disconnected", "ic_power"}) {
            // The images are compared pixel by pixel, so the candidate has to be drawn at the size
            // the transformer uses, 64 by 64. The first match wins.
            if (icons.pixmap(candidate, QSize(64, 64)).toImage() == shown) return candidate;
        }
        return "other";
    }

    std::shared_ptr<core::Localizer> localizer =
        std::make_shared<core::Localizer>(std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
    Icons icons{std::string(QOX_RESOURCES_DIR) + "/images", ""};
    ValueTransformerRegistry registry;
};

TEST(TransformersTest, ConnectionStatesGiveTextsImagesAndTitles) {
    TransformerFixture f;
    // Plain numbers, read without the extractor. State 4 has a text of its own but shares the
    // image of Connecting, and 7, an empty value and the string "0" fall back to Disconnected: a
    // string is not parsed as a number.
    const struct {
        std::any value;
        const char* text;
        const char* image;
    } states[] = {
        {0, "Connected", "Connected"},
        {1, "Connecting", "Connecting"},
        {2, "Connecting", "Connecting"},
        {3, "Disconnected", "Disconnected"},
        {4, "Disconnecting", "Connecting"},
        {5, "Disconnected", "Disconnected"},
        {6, "Connected", "Connected"},
        {7, "Disconnected", "Disconnected"},
        {std::any(), "Disconnected", "Disconnected"},
        {std::string("0"), "Disconnected", "Disconnected"},
    };
    for (const auto& state : states) {
        EXPECT_EQ(f.text("VpnStateTextTransformer", state.value), QString::fromLatin1(state.text));
        EXPECT_EQ(f.imageName("VpnStateImageTransformer", state.value), state.image);
    }
    // Titles go through the extractor: Disconnecting arrives as 4 and offers Connect, while
    // UnableToConnect arrives as 5 and offers Disconnect.
    EXPECT_EQ(f.text("VpnStateButtonTitleTransformer", FakeState::Disconnecting), "Connect");
    EXPECT_EQ(f.text("VpnStateButtonTitleTransformer", FakeState::UnableToConnect), "Disconnect");
    EXPECT_EQ(f.text("VpnStateButtonTitleTransformer", FakeState::Connected), "Disconnect");
    // A plain 3 is no FakeState, so the extractor returns nullopt and there is no title. The text
    // and image transformers accept the same number.
    EXPECT_FALSE(f.registry.transform("VpnStateButtonTitleTransformer", 3).isValid());
    EXPECT_EQ(f.imageName("FavoriteImageValueTransformer", std::any()), "ic_power");
}

TEST(TransformersTest, ServersDatesListsAndFlags) {
    TransformerFixture f;
    catalogue::Server city("1", "Berlin", catalogue::ServerType::City, "DE");
    city.latency = 120;
    catalogue::Server dedicated("2", "My IP", catalogue::ServerType::DedicatedIp, "DE");
    dedicated.ip = "203.0.113.9";
    // Zero counts as not measured, so this server shows the same dashes as one whose latency was
    // not set.
    dedicated.latency = 0;
    auto unmeasured =
        std::make_shared<catalogue::Server>("3", "Paris", catalogue::ServerType::Country, "FR");

    EXPECT_EQ(f.text("PingLabelValueTransformer", city), "120ms");
    EXPECT_EQ(f.text("PingLabelValueTransformer", dedicated), "-----");
    EXPECT_EQ(f.text("PingLabelValueTransformer", unmeasured), "-----");
    EXPECT_EQ(f.text("PingLabelValueTransformer", 35), "-----");
    // Name and code as they are: neither holds anything that could reorder the comma.
    EXPECT_EQ(f.text("ConnectingServerNameValueTransformer", city), "Berlin, DE");
    // A dedicated address is shown by name alone, although this server has the country code DE as
    // well.
    EXPECT_EQ(f.text("ConnectingServerNameValueTransformer", dedicated), "My IP");
    EXPECT_FALSE(f.registry.transform("ConnectingServerNameValueTransformer", 1).isValid());

    EXPECT_EQ(f.text("AddonDateTransformer", std::string("2025-03-05")), "05 Mar, 2025");
    EXPECT_EQ(f.text("AddonDateTransformer", std::string("05/03/2025")), "");
    // A missing date gives a valid but empty string, not an invalid QVariant; text() could not
    // show the difference.
    EXPECT_EQ(f.registry.transform("AddonDateTransformer", std::any()), QVariant(QString()));

    const auto noon = [](int y, unsigned m, unsigned d) {
        using namespace std::chrono;
        // sys_days counts from midnight UTC. Adding twelve hours keeps the calendar day the same
        // in time zones less than twelve hours from UTC, so the local date is the one asked for.
        return system_clock::time_point(sys_days(year(y) / month(m) / day(d)) + hours(12));
    };
    EXPECT_EQ(f.text("TimeAgoValueTransformer", noon(2025, 3, 5)), "Today");
    EXPECT_EQ(f.text("TimeAgoValueTransformer", noon(2025, 3, 4)), "Yesterday");
    // This is 71 days before the fixed date, too far back for a relative word, so the date is
    // written in full.
    EXPECT_EQ(f.text("TimeAgoValueTransformer", noon(2024, 12, 24)), "24 December 2024");
    EXPECT_FALSE(f.registry.transform("TimeAgoValueTransformer", 5).isValid());

    const AnyList empty;
    const AnyList one{std::any(city)};
    EXPECT_EQ(f.registry.transform("CountriesEmptyValueTransformer", empty), QVariant(true));
    EXPECT_EQ(f.registry.transform("CountriesEmptyValueTransformer", one), QVariant(false));
    EXPECT_EQ(f.registry.transform("CountriesNotEmptyValueTransformer", one), QVariant(true));
    // The two are opposites for a real list only. Without a list both answer false, so neither can
    // be replaced by negating the other.
    for (const char* name :
         {"CountriesEmptyValueTransformer", "CountriesNotEmptyValueTransformer"}) {
        EXPECT_EQ(f.registry.transform(name, std::any()), QVariant(false));
    }

    // This copy must stay alive as long as the flags registry is used, which gets its address. No
    // localizer, extractor or date is set.
    Icons withFlags = Icons::shared();
    KitTransformerServices services;
    services.icons = &withFlags;
    ValueTransformerRegistry flags;
    registerKitTransformers(flags, services);
    EXPECT_EQ(
        flags.transform("FlagIdImageValueTransformer", std::string("US")).value<QIcon>().name(),
        QIcon(QString::fromStdString(*withFlags.flagPath("us"))).name());
    EXPECT_FALSE(flags.transform("FlagIdImageValueTransformer", 1).isValid());
    // Without an extractor of its own, the engine's states are the ones understood.
    EXPECT_EQ(flags
                  .transform("VpnStateButtonTitleTransformer",
                             engine::EngineConnectionState::Disconnected)
                  .toString()
                  .isEmpty(),
              false);
    // The default extractor knows the engine's own type, so the FakeState that the fixture's
    // registry accepts gives nothing here.
    EXPECT_FALSE(flags.transform("VpnStateButtonTitleTransformer", FakeState::Connected).isValid());
    // An unknown country code still yields an icon, whereas a value that is not a string does not.
    EXPECT_TRUE(flags.transform("FlagIdImageValueTransformer", std::string("QQ")).isValid());
    EXPECT_FALSE(flags.transform("NoSuchTransformer", 1).isValid());
}

}  // namespace
}  // namespace qox::kit
