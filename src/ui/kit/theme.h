#pragma once

#include "platform/observable.h"
#include "ui/kit/theme_notifier.h"

#include <QColor>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

class QApplication;

namespace qox::kit {

// The application's look: Fusion with a palette and one style sheet built from named colours
// (resources/theme/colors.json, a dark and a light value each). Dark at launch and after a
// preference reset; light or the desktop's scheme only when the settings page asks.
class Theme {
  public:
    enum class Appearance { Dark, Light, System };
    static constexpr const char* kDark = "dark";
    static constexpr const char* kLight = "light";

    // Whether the desktop prefers dark; none when it says nothing.
    using SystemScheme = std::function<std::optional<bool>()>;

    // `resourcePath` holds theme/colors.json and theme/qoxvpn.qss.
    explicit Theme(std::string resourcePath, SystemScheme systemScheme = portalColorScheme);

    // The process-wide theme over the main bundle's resources.
    static Theme& shared();
    // Shorthand for shared().color(name).
    static QColor named(const std::string& name);

    // Reads the colours and the style sheet; a missing or malformed file is logged and leaves
    // the built-in fallback colours.
    void load();
    // Fusion, palette and style sheet for the current appearance.
    void applyTo(QApplication& application);
    // Fusion and palette alone: enough for a screen that holds no styled control (the splash),
    // and much cheaper, as the style sheet is parsed at the first widget it styles. applyTo()
    // adds the sheet later.
    void applyPaletteTo(QApplication& application);
    // Changes the appearance and, when an application was themed, themes it again.
    void setAppearance(Appearance appearance);
    Appearance appearance() const { return appearance_; }
    bool isDark() const;

    // The colour for the effective appearance. An unknown name is logged once and gives the
    // text colour, so a typo shows up without breaking the screen.
    QColor color(const std::string& name) const;
    bool hasColor(const std::string& name) const { return colors_.count(name) != 0; }
    // The style sheet with its @Name@ colours filled in.
    QString styleSheet() const;

    // "dark" or "light", the effective appearance; changes when it does.
    platform::Observable<std::string>& effectiveAppearance() { return effective_; }
    // The one notifier over this theme and the default center, made at the first call (which
    // posts once); later calls make and post nothing.
    ThemeNotifier& notifier();

    // The freedesktop portal's colour scheme (1 dark, 2 light, else nothing); none without a
    // session bus or portal.
    static std::optional<bool> portalColorScheme();

  private:
    void setStyleAndPalette(QApplication& application);
    struct Pair {
        QColor dark;
        QColor light;
    };

    void updateEffective();

    std::string resourcePath_;
    SystemScheme systemScheme_;
    Appearance appearance_ = Appearance::Dark;
    std::map<std::string, Pair> colors_;
    QString styleTemplate_;
    mutable std::set<std::string> reportedMissing_;
    QApplication* themed_ = nullptr;
    platform::Observable<std::string> effective_{kDark};
    std::once_flag notifierOnce_;
    std::unique_ptr<ThemeNotifier> notifier_;
};

}  // namespace qox::kit
