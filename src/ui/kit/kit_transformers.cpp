/*
 * Registers the named converters that turn model values into texts, images and flags for display.
 * Each takes a std::any, unpacks it with the helpers above the registration, and answers a
 * QVariant, with a fallback when the value is of another kind. The services are moved into one
 * shared record that the converters needing them hold, so they stay alive after registration
 * returns. The localizer and icons are picked from it at each conversion, not at registration.
 */
#include "ui/kit/kit_transformers.h"

#include "api/profile_records.h"
#include "catalogue/server.h"
#include "engine/engine_records.h"
#include "ui/kit/list_row.h"
#include "ui/kit/outside_text.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QPixmap>
#include <QRegularExpression>

#include <chrono>
#include <cstdint>

namespace qox::kit {

namespace {

// An integer of any of the widths models use.
std::optional<std::int64_t> integer(const std::any& value) {
    // any_cast matches the exact type and converts nothing, so each width needs its own line; a
    // short, for example, gives no number.
    if (const auto* v = std::any_cast<int>(&value)) return *v;
    if (const auto* v = std::any_cast<long>(&value)) return *v;
    if (const auto* v = std::any_cast<long long>(&value)) return *v;
    if (const auto* v = std::any_cast<unsigned>(&value)) return *v;
    if (const auto* v = std::any_cast<std::uint8_t>(&value)) return *v;
    return std::nullopt;
}

const catalogue::Server* server(const std::any& value) {
    if (const auto* v = std::any_cast<catalogue::Server>(&value)) return v;
    // A held pointer may itself be null, which callers then treat like a value that is no server.
    if (const auto* v = std::any_cast<catalogue::ServerPtr>(&value)) return v->get();
    return nullptr;
}

// A QString is not accepted, and a held null `const char*` must not be passed, since std::string
// cannot be built from it.
std::optional<std::string> text(const std::any& value) {
    if (const auto* v = std::any_cast<std::string>(&value)) return *v;
    if (const auto* v = std::any_cast<const char*>(&value)) return std::string(*v);
    return std::nullopt;
}

// How many entries a list holds, whichever list the models publish; none for anything else.
template <typename... Elements>
std::optional<std::size_t> sizeOfAny(const std::any& value) {
    // Stays unset when no list type matches, which keeps "not a list" apart from a list of size 0.
    // A std::any holds one type, so at most one probe sets it.
    std::optional<std::size_t> size;
    const auto probe = [&size](const auto* list) {
        if (list != nullptr) size = list->size();
    };
    (probe(std::any_cast<std::vector<Elements>>(&value)), ...);
    return size;
}

std::optional<std::size_t> listSize(const std::any& value) {
    // A list type the models newly publish must be added here, or the list transformers take it
    // for no list at all.
    return sizeOfAny<std::any, catalogue::Server, catalogue::ServerPtr, std::string, ListRow,
                     api::ActiveAddon>(value);
}

}  // namespace

void registerKitTransformers(ValueTransformerRegistry& registry, KitTransformerServices services) {
    if (!services.connectionState) {
        // The default accepts the engine's enum alone; an int with the same number gives no state.
        services.connectionState = [](const std::any& value) -> std::optional<int> {
            const auto* state = std::any_cast<engine::EngineConnectionState>(&value);
            if (state == nullptr) return std::nullopt;
            return static_cast<int>(*state);
        };
    }
    // Shared because the registered functions outlive this call and several of them read the same
    // services.
    auto shared = std::make_shared<KitTransformerServices>(std::move(services));
    auto localized = [shared](const char* key) {
        const auto& localizer = shared->localizer ? *shared->localizer : *core::Localizer::shared();
        return QVariant(QString::fromStdString(localizer.string(key)));
    };
    auto icons = [shared]() -> const Icons& {
        return shared->icons ? *shared->icons : Icons::shared();
    };
    auto image = [shared, icons](const std::string& name) {
        // Without a running application there is no screen ratio to ask for, so 1.0 is used.
        const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
        const QPixmap pixmap =
            icons().pixmap(name, QSize(shared->imageSize, shared->imageSize), ratio);
        // A missing image becomes an empty QVariant, so the binding can tell it from a real
        // pixmap.
        return pixmap.isNull() ? QVariant() : QVariant(pixmap);
    };
    // A state from an integer raw value, 0 to 6; anything else is no state.
    auto rawState = [](const std::any& value) -> std::optional<int> {
        const auto number = integer(value);
        // The range is tested at 64 bits before narrowing, so a large number cannot wrap into a
        // valid state.
        if (!number || *number < 0 || *number > 6) return std::nullopt;
        return static_cast<int>(*number);
    };

    registry.add("VpnStateImageTransformer", [image, rawState](const std::any& value) {
        // No state counts as 3: a value of 7 or a text gives no raw state, becomes 3 and ends at
        // the disconnected image, as 5 does too.
        switch (rawState(value).value_or(3)) {
            case 0:
            case 6:
                return image("Connected");
            case 1:
            case 2:
            case 4:
                return image("Connecting");
            default:
                return image("Disconnected");
        }
    });
    registry.add("VpnStateTextTransformer", [localized, rawState](const std::any& value) {
        switch (rawState(value).value_or(3)) {
            case 0:
            case 6:
                return localized("vpn.connected");
            case 1:
            case 2:
                return localized("vpn.connecting");
            // 4 has its own text, while the image transformer shows it with the same picture as 1
            // and 2.
            case 4:
                return localized("vpn.disconnecting");
            default:
                return localized("vpn.disconnected");
        }
    });
    // Takes the state itself, not a number.
    registry.add("VpnStateButtonTitleTransformer", [shared, localized](const std::any& value) {
        const auto state = shared->connectionState ? shared->connectionState(value) : std::nullopt;
        // No fallback to 3 here: without a state the title is an empty QVariant.
        if (!state) return QVariant();
        // 3 and 4 offer to connect, so the button already reads that way while the state text says
        // disconnecting. The remaining states, 5 among them, offer to disconnect.
        return localized(*state == 3 || *state == 4 ? "vpn.connect" : "vpn.disconnect");
    });
    registry.add("PingLabelValueTransformer", [](const std::any& value) {
        const auto* record = server(value);
        // A latency of 0 is shown as not measured, like the marker value; 42 gives "42ms".
        if (record == nullptr || record->latency == 0 ||
            record->latency == catalogue::Server::kUnmeasuredLatency) {
            return QVariant(QStringLiteral("-----"));
        }
        return QVariant(QStringLiteral("%1ms").arg(record->latency));
    });
    registry.add("FavoriteImageValueTransformer",
                 [image](const std::any&) { return image("ic_power"); });
    registry.add("FlagIdImageValueTransformer", [icons](const std::any& value) {
        const auto code = text(value);
        if (!code) return QVariant();
        const QIcon flag = icons().flag(*code);
        // An unknown code gives an empty QVariant, as a value that is no text does.
        return flag.isNull() ? QVariant() : QVariant(flag);
    });
    registry.add("AddonDateTransformer", [](const std::any& value) {
        const auto raw = text(value);
        const QDate date =
            raw ? QDate::fromString(QString::fromStdString(*raw), QStringLiteral("yyyy-MM-dd"))
                : QDate();
        // An empty text rather than an empty QVariant, for values that are no text as well as for
        // texts that are not wholly a yyyy-MM-dd date.
        if (!date.isValid()) return QVariant(QString());
        // "2024-03-05" gives "05 Mar, 2024" in an English locale; the month name follows the
        // default locale.
        return QVariant(QLocale().toString(date, QStringLiteral("dd MMM, yyyy")));
    });
    registry.add("TimeAgoValueTransformer", [shared, localized](const std::any& value) {
        const auto* when = std::any_cast<std::chrono::system_clock::time_point>(&value);
        if (when == nullptr) return QVariant();
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(when->time_since_epoch()).count();
        // Taken in local time, so that it compares with today(), whose default is the local date
        // as well. A moment ten minutes before midnight becomes "yesterday" ten minutes later.
        const QDate date = QDateTime::fromSecsSinceEpoch(seconds).date();
        const QDate today = shared->today();
        if (date == today) return localized("today");
        if (date == today.addDays(-1)) return localized("yesterday");
        // The long date without its weekday, as date formatters write it.
        static const QRegularExpression weekday(QStringLiteral("dddd,?\\s*"));
        const QLocale locale;
        QString pattern = locale.dateFormat(QLocale::LongFormat);
        // "dddd, d MMMM yyyy" becomes "d MMMM yyyy". The comma and spaces after the weekday go
        // with it, and trimmed() takes the space left when the weekday stood last.
        pattern.remove(weekday);
        return QVariant(locale.toString(date, pattern.trimmed()));
    });
    registry.add("ConnectingServerNameValueTransformer", [](const std::any& value) {
        const auto* record = server(value);
        if (record == nullptr) return QVariant();
        // A city's title is built from its name and code together; other kinds of server show the
        // name alone.
        const std::string name = record->type == catalogue::ServerType::City
                                     ? locationTitle(record->name, record->code)
                                     : record->name;
        return QVariant(QString::fromStdString(name));
    });
    registry.add("CountriesEmptyValueTransformer", [](const std::any& value) {
        const auto size = listSize(value);
        // False for a value that is no list. The next transformer is false for it as well, so the
        // two are not opposites and neither view shows for such a value.
        return QVariant(size && *size == 0);
    });
    registry.add("CountriesNotEmptyValueTransformer", [](const std::any& value) {
        const auto size = listSize(value);
        return QVariant(size && *size > 0);
    });
}

}  // namespace qox::kit
