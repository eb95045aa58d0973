/*
 * These tests run Theme and Icons against real resources, or against a folder in the temp
 * directory where a broken or partial theme is needed. Several cases build their own Theme with a
 * lambda in place of the desktop's preference; changing its answer and calling setAppearance makes
 * the theme resolve its colours afresh. Some cases reach state of the whole process: the default
 * notification center, the shared theme and the application's palette and style sheet. A case that
 * restyles the application therefore has to put the shared theme back before it ends.
 */
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace qox::kit {
namespace {

// Counts the style changes a widget is told of.
class StyleChanges : public QObject {
  public:
    // The count belongs to the caller and must outlive this filter, which writes to it through the
    // reference.
    StyleChanges(QWidget* widget, int& count) : count_(count) { widget->installEventFilter(this); }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::StyleChange) ++count_;
        // Returning false lets the event go on to the widget, so counting does not stop the
        // restyling.
        return false;
    }

  private:
    int& count_;
};

TEST(ThemeTest, TheApplicationStartsDarkAndFollowsTheChosenAppearance) {
    std::optional<bool> systemPrefersDark = false;
    Theme theme(QOX_RESOURCES_DIR, [&systemPrefersDark] { return systemPrefersDark; });
    theme.load();
    // The desktop says light at this point, yet the theme is dark: until an appearance is chosen,
    // the desktop's answer does not count.
    EXPECT_TRUE(theme.isDark());
    EXPECT_EQ(theme.color("ThemeColor"), QColor("#3d8bfd"));
    EXPECT_TRUE(theme.styleSheet().contains(QStringLiteral("#3d8bfd")));
    // No sign left over means that every colour placeholder in the real style sheet was replaced.
    EXPECT_FALSE(theme.styleSheet().contains(QLatin1Char('@')));

    std::vector<std::string> seen;
    auto subscription = theme.effectiveAppearance().observe(
        [&seen](const std::string& appearance) { seen.push_back(appearance); });
    theme.setAppearance(Theme::Appearance::Light);
    EXPECT_EQ(theme.color("ThemeColor"), QColor("#1f6fe5"));
    theme.setAppearance(Theme::Appearance::System);  // the desktop prefers light
    systemPrefersDark = std::nullopt;                // says nothing: dark
    theme.setAppearance(Theme::Appearance::System);
    EXPECT_TRUE(theme.isDark());
    // Three calls give two entries. Light reports "light", System resolves to light again and
    // reports nothing, and the second System call asks the desktop anew and reports "dark". The
    // starting value is not reported to a new observer either.
    EXPECT_EQ(seen, (std::vector<std::string>{"light", "dark"}));
}

TEST(ThemeTest, TheNotifierIsMadeOnceAndFollowsTheAppearance) {
    Theme theme(QOX_RESOURCES_DIR, [] { return std::optional<bool>(false); });
    int posts = 0;
    // The observer has to be in place before the first call of notifier(), because making the
    // notifier already posts once.
    auto recorder = platform::NotificationCenter::defaultCenter().addScopedObserver(
        ThemeNotifier::kThemeDidChangeNotification,
        [&posts](const platform::Notification&) { ++posts; });
    ThemeNotifier* first = &theme.notifier();
    EXPECT_EQ(&theme.notifier(), first);
    EXPECT_EQ(posts, 1);
    theme.setAppearance(Theme::Appearance::System);
    EXPECT_EQ(posts, 2);
}

// Picking an appearance that shows the colours already shown repolishes nothing: a repolish
// puts back palettes that views set on their children.
TEST(ThemeTest, TheSameColoursAgainLeaveTheWidgetsAlone) {
    // With a desktop that prefers dark, Dark and System resolve to the same colours and Light is
    // the real change.
    std::optional<bool> systemPrefersDark = true;
    Theme theme(QOX_RESOURCES_DIR, [&systemPrefersDark] { return systemPrefersDark; });
    theme.load();
    theme.applyTo(*qApp);
    QWidget widget;
    // Polishing the widget now keeps its first styling out of the count below.
    widget.ensurePolished();
    int restyled = 0;
    StyleChanges counter(&widget, restyled);
    theme.setAppearance(Theme::Appearance::Dark);
    theme.setAppearance(Theme::Appearance::System);
    EXPECT_EQ(restyled, 0);
    theme.setAppearance(Theme::Appearance::Light);
    EXPECT_GT(restyled, 0);
    EXPECT_FALSE(theme.isDark());
    Theme::shared().applyTo(*qApp);  // as the other tests expect it
}

TEST(ThemeTest, TheSharedThemeMadeTheTestApplicationDark) {
    EXPECT_EQ(qApp->palette().color(QPalette::Window), Theme::named("WindowBackground"));
    // Lightness runs from 0 to 255, so this asks for a window colour in the darkest quarter,
    // whatever the named colour is.
    EXPECT_LT(qApp->palette().color(QPalette::Window).lightness(), 64);
}

TEST(ThemeTest, MissingFilesAndNamesFallBackWithoutBreaking) {
    const auto folder = std::filesystem::temp_directory_path() / "qox-kit-theme-missing";
    std::filesystem::create_directories(folder / "theme");
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before load reads it. Bad is no object and Half lacks its light value; both are dropped
    // while Good is kept.
    std::ofstream(folder / "theme" / "colors.json") << R"({"Good": {"dark": "#010203",
        "light": "#040506"}, "Bad": 4, "Half": {"dark": "#000000"}})";
    Theme theme(folder.string());
    theme.load();
    EXPECT_EQ(theme.color("Good"), QColor("#010203"));
    EXPECT_FALSE(theme.hasColor("Bad"));
    EXPECT_FALSE(theme.hasColor("Half"));
    EXPECT_EQ(theme.color("NoSuchColour"), theme.color("Text"));
    EXPECT_TRUE(theme.styleSheet().isEmpty());

    // Only @Name@ with a name between the signs is a colour; other signs stay as written.
    std::ofstream(folder / "theme" / "qoxvpn.qss")
        << "a{color:@Good@} @@Good@ @ @x-y@ mail@host @Good";
    Theme sheet(folder.string());
    sheet.load();
    // In "@@Good@" the first sign has no name after it and stays, and the second opens the
    // placeholder. The hyphen keeps "@x-y@" from being a name, and the last "@Good" has no closing
    // sign.
    EXPECT_EQ(sheet.styleSheet(),
              QStringLiteral("a{color:#010203} @#010203 @ @x-y@ mail@host @Good"));

    Theme empty((folder / "nowhere").string());
    empty.load();
    // Without a folder to read, the theme still has a usable window colour of its own.
    EXPECT_TRUE(empty.color("WindowBackground").isValid());
    std::filesystem::remove_all(folder);
}

TEST(IconsTest, ImagesAndFlagsByNameWithFallbacks) {
    const Icons& icons = Icons::shared();
    EXPECT_TRUE(icons.path("Connected").has_value());
    EXPECT_FALSE(icons.path("NoSuchImage").has_value());
    EXPECT_FALSE(icons.path("../theme/colors").has_value());
    EXPECT_TRUE(icons.icon("NoSuchImage").isNull());

    const QPixmap pixmap = icons.pixmap("Connected", QSize(20, 20), 2.0);
    // QPixmap::size counts device pixels: 20 logical pixels at a ratio of 2.0 make 40.
    EXPECT_EQ(pixmap.size(), QSize(40, 40));
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);

    const auto us = icons.flagPath("US");
    ASSERT_TRUE(us.has_value());
    EXPECT_TRUE(us->ends_with("/us.svg")) << *us;
    // The code is matched to a lower-case file name, as "US" shows. An unknown code, or one with a
    // path in it, gets the default picture rather than an empty result.
    EXPECT_TRUE(icons.flagPath("qq")->ends_with("/defaultLocation.svg"));
    EXPECT_TRUE(icons.flagPath("../us")->ends_with("/defaultLocation.svg"));
    EXPECT_FALSE(icons.flag("de").isNull());
}

}  // namespace
}  // namespace qox::kit
