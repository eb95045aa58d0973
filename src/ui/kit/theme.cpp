/*
 * Holds a table of named colour pairs and turns it into a palette and a style sheet for the
 * application. The constructor seeds built-in colours, load() lays colors.json over them and reads
 * the sheet template, and color() picks the dark or light half by asking isDark(). Both apply
 * methods share setStyleAndPalette() and then publish the outcome in effective_, which the
 * notifier observes. Call load() before applyTo(), since the template is empty until then.
 * setAppearance() can retheme only an application that was themed before, remembered in themed_.
 */
#include "ui/kit/theme.h"

#include "platform/bundle.h"
#include "platform/log.h"
#include "ui/kit/focus_style.h"
#include "ui/kit/keyboard_conventions.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QPalette>
#include <QStyleFactory>

#include <nlohmann/json.hpp>

#include <fstream>

namespace qox::kit {

namespace {

// What the palette needs when colors.json is missing: the look stays usable and dark.
const std::map<std::string, std::pair<const char*, const char*>> kFallbacks{
    {"WindowBackground", {"#1e2026", "#f4f5f7"}},
    {"BaseBackground", {"#16181d", "#ffffff"}},
    {"Text", {"#e8eaef", "#1c1e23"}},
    {"DisabledText", {"#7a7e88", "#9a9ea8"}},
    {"Accent", {"#3d8bfd", "#1f6fe5"}},
    {"HighlightedText", {"#ffffff", "#ffffff"}},
};

}  // namespace

Theme::Theme(std::string resourcePath, SystemScheme systemScheme)
    : resourcePath_(std::move(resourcePath)), systemScheme_(std::move(systemScheme)) {
    // Seeding comes first so that "Text" is in the table from the start: color() falls back to it
    // for unknown names and would recurse without end if it were absent. load() only adds or
    // overwrites entries.
    for (const auto& [name, values] : kFallbacks) {
        colors_[name] = Pair{QColor(values.first), QColor(values.second)};
    }
}

Theme& Theme::shared() {
    static Theme theme(platform::Bundle::main()->resourcePath());
    // The comma expression makes load() the initialiser of a static, so it runs once, at the first
    // call, and later calls skip it.
    static const bool loaded = (theme.load(), true);
    (void)loaded;
    return theme;
}

QColor Theme::named(const std::string& name) {
    return shared().color(name);
}

void Theme::load() {
    const std::string colorsPath = resourcePath_ + "/theme/colors.json";
    std::ifstream colorsFile(colorsPath);
    // With the last argument false, bad input gives a discarded value instead of an exception, and
    // the check below handles it.
    const auto parsed = nlohmann::json::parse(colorsFile, nullptr, false);
    if (!colorsFile || parsed.is_discarded() || !parsed.is_object()) {
        platform::Log::line("Theme", "cannot read " + colorsPath + "; built-in colours in use");
    } else {
        for (const auto& [name, value] : parsed.items()) {
            // Yields a null string when the entry is no object, lacks the key or holds something
            // other than a string. QColor is invalid for that, so these cases end in the one check
            // below.
            const auto text = [&value](const char* key) {
                const auto found = value.is_object() ? value.find(key) : value.end();
                return found != value.end() && found->is_string()
                           ? QString::fromStdString(found->get<std::string>())
                           : QString();
            };
            const QColor dark(text("dark"));
            const QColor light(text("light"));
            // Both halves are required. An "Accent" entry with only "dark" is logged and skipped
            // as a whole, and the built-in pair stays; the other entries still load.
            if (!dark.isValid() || !light.isValid()) {
                platform::Log::line("Theme", "colour \"" + name + "\" is malformed");
                continue;
            }
            colors_[name] = Pair{dark, light};
        }
    }
    QFile sheet(QString::fromStdString(resourcePath_ + "/theme/qoxvpn.qss"));
    if (sheet.open(QIODevice::ReadOnly)) {
        styleTemplate_ = QString::fromUtf8(sheet.readAll());
    } else {
        platform::Log::line("Theme", "no style sheet at " + sheet.fileName().toStdString());
    }
}

bool Theme::isDark() const {
    switch (appearance_) {
        case Appearance::Dark:
            return true;
        case Appearance::Light:
            return false;
        case Appearance::System:
            // Asked again at each call, not cached. Both an unset function and a desktop without a
            // preference count as dark.
            return systemScheme_ ? systemScheme_().value_or(true) : true;
    }
    return true;
}

QColor Theme::color(const std::string& name) const {
    const auto found = colors_.find(name);
    if (found == colors_.end()) {
        // insert() reports true only for a name not yet in the set, which limits the log to one
        // line per name. The set is mutable because this lookup is const.
        if (reportedMissing_.insert(name).second) {
            platform::Log::line("Theme", "no colour named \"" + name + "\"");
        }
        return color("Text");
    }
    return isDark() ? found->second.dark : found->second.light;
}

// Copies the template in stretches: `copied` marks the end of what was already written and `at`
// the '@' being examined. In "a:@Text@;" the '@' at 2 pairs with the one at 7, so "a:" and the
// colour are appended and both positions move to 8; the ";" follows as the tail.
QString Theme::styleSheet() const {
    // @Name@ placeholders become colours. A plain scan: the regular-expression engine would be
    // loaded and paged in before the first frame for this alone.
    const auto isNameChar = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'_';
    };
    const QString& text = styleTemplate_;
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    qsizetype at = 0;
    while ((at = text.indexOf(u'@', at)) >= 0) {
        qsizetype end = at + 1;
        while (end < text.size() && isNameChar(text[end])) ++end;
        // Not a placeholder: nothing between the signs, or no closing '@' right after the name.
        // `copied` stays put, so the '@' is kept as ordinary text, and the scan resumes one
        // character on, where the next '@' may still open a name.
        if (end == at + 1 || end >= text.size() || text[end] != u'@') {
            ++at;
            continue;
        }
        result += QStringView(text).mid(copied, at - copied);
        // name() writes #rrggbb, so an alpha value does not reach the sheet.
        result += color(text.mid(at + 1, end - at - 1).toStdString()).name();
        copied = at = end + 1;
    }
    result += QStringView(text).mid(copied);
    return result;
}

void Theme::applyTo(QApplication& application) {
    setStyleAndPalette(application);
    application.setStyleSheet(styleSheet());
    // Published last, so observers of the appearance find the application already wearing the new
    // palette and sheet.
    updateEffective();
}

void Theme::applyPaletteTo(QApplication& application) {
    setStyleAndPalette(application);
    updateEffective();
}

void Theme::setStyleAndPalette(QApplication& application) {
    // Once per application: a new style object would polish every widget once more.
    if (themed_ != &application) {
        // The application takes ownership of the style passed to it.
        application.setStyle(new FocusStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
        KeyboardConventions::install(application);
    }
    // Kept as a plain pointer for setAppearance(), so the application must outlive any later call
    // to it.
    themed_ = &application;

    const QColor window = color("WindowBackground");
    const QColor base = color("BaseBackground");
    const QColor text = color("Text");
    const QColor disabledText = color("DisabledText");
    const QColor accent = color("Accent");

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, color("HighlightedText"));
    palette.setColor(QPalette::PlaceholderText, disabledText);
    // These must follow the calls without a group, which set a role for all groups and would
    // overwrite the disabled colours.
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    application.setPalette(palette);
}

void Theme::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    // The same colours again would only repolish every widget, undoing colours views set on
    // their children, with no change for them to answer.
    const std::string wanted = isDark() ? kDark : kLight;
    // Going from Dark to System on a dark desktop gives "dark" both times and skips the retheming.
    // Before any application is themed, only the value is recorded.
    if (themed_ != nullptr && wanted != effective_.get()) {
        applyTo(*themed_);
    } else {
        effective_.set(wanted);
    }
}

ThemeNotifier& Theme::notifier() {
    // Made on demand, because the constructor posts a notification. The notifier refers to
    // effective_, which is declared before notifier_ and therefore destroyed after it.
    std::call_once(notifierOnce_, [this] {
        notifier_ = std::make_unique<ThemeNotifier>(effective_,
                                                    platform::NotificationCenter::defaultCenter());
    });
    return *notifier_;
}

void Theme::updateEffective() {
    effective_.set(isDark() ? kDark : kLight);
}

// A blocking call over the session bus. Each failure on the way (no bus, no valid reply, a value
// that is no number) returns none, which isDark() reads as dark.
std::optional<bool> Theme::portalColorScheme() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusInterface settings(QStringLiteral("org.freedesktop.portal.Desktop"),
                            QStringLiteral("/org/freedesktop/portal/desktop"),
                            QStringLiteral("org.freedesktop.portal.Settings"), bus);
    // A portal that hangs must not freeze the settings page.
    settings.setTimeout(500);
    const QDBusReply<QDBusVariant> reply =
        settings.call(QStringLiteral("Read"), QStringLiteral("org.freedesktop.appearance"),
                      QStringLiteral("color-scheme"));
    if (!reply.isValid()) return std::nullopt;
    // For a dark desktop this first yields a QDBusVariant holding 1; the next step unwraps it to
    // the plain 1, and the result is true. A value that arrives unwrapped passes through
    // unchanged.
    QVariant value = reply.value().variant();
    // Read() wraps the value in one more variant.
    if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    return std::nullopt;
}

}  // namespace qox::kit
