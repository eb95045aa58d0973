// Every kit control in every state on one page, each grabbed to ui-grabs/kit/<control>-<state>.png
// (under another platform than offscreen, to ui-grabs/kit/<platform>/) and checked on a few
// pixels.
#include "platform/fake_timer_scheduler.h"
#include "ui/kit/bezier_path_curve_view.h"
#include "ui/kit/custom_box_views.h"
#include "ui/kit/custom_buttons.h"
#include "ui/kit/custom_gradient_view.h"
#include "ui/kit/custom_image_view.h"
#include "ui/kit/custom_segmented_control.h"
#include "ui/kit/custom_tab_view.h"
#include "ui/kit/custom_view.h"
#include "ui/kit/flip_view.h"
#include "ui/kit/kit_tags.h"
#include "ui/kit/nib_loadable.h"
#include "ui/kit/popover.h"
#include "ui/kit/presentation_animators.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/segue_registry.h"
#include "ui/kit/tab_button.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast_view.h"
#include "ui/kit/window_registry.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace qox::kit {
namespace {

using namespace std::chrono_literals;

// Runs anew for each grab, so no test has to prepare the folder: mkpath also succeeds when it
// already exists. A folder that can't be created shows up as the failed save in shoot().
QString grabsDirectory() {
    QString folder = QStringLiteral(QOX_GRABS_DIR);
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen")) folder += QLatin1Char('/') + platform;
    QDir().mkpath(folder);
    return folder;
}

// Grabs `widget` (or a region of it) to <control>-<state>.png and returns the image. A control
// is drawn on its own, so what it leaves unpainted stays transparent; a window or a region of
// one comes with the window's background.
QImage shoot(QWidget* widget, const QString& name, QRect region = {}) {
    QImage image;
    if (!region.isNull() || widget->isWindow()) {
        // A null region means the whole window. Shadows need this path with a region of the page,
        // because they fall outside the rectangle of the widget that casts them.
        image = (region.isNull() ? widget->grab() : widget->grab(region)).toImage();
    } else {
        // Sized in widget coordinates, so a test point such as {20, 20} is the same pixel in the
        // image as in the control.
        image = QImage(widget->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and render() paints over what is there. Without
        // this fill, the checks for transparent corners would read garbage.
        image.fill(Qt::transparent);
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    // A failed save is recorded but doesn't stop the test, so the image is still returned and its
    // pixels are still checked.
    EXPECT_TRUE(image.save(grabsDirectory() + QLatin1Char('/') + name + QStringLiteral(".png")))
        << name.toStdString();
    return image.convertToFormat(QImage::Format_ARGB32);
}

::testing::AssertionResult colourNear(const QImage& image, QPoint at, const QColor& expected,
                                      int tolerance = 40) {
    // The distance is the sum of the four channel differences, not the largest one. Expected (10,
    // 132, 255) against actual (20, 140, 250), both opaque, gives 10 + 8 + 5 + 0 = 23, which
    // passes at 40. Alpha counts too, so a fully transparent black pixel is 255 away from opaque
    // black. The point must lie inside the image.
    const QColor actual = image.pixelColor(at);
    const int distance =
        std::abs(actual.red() - expected.red()) + std::abs(actual.green() - expected.green()) +
        std::abs(actual.blue() - expected.blue()) + std::abs(actual.alpha() - expected.alpha());
    if (distance <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "at (" << at.x() << ", " << at.y() << ") "
           << actual.name(QColor::HexArgb).toStdString() << " is not near "
           << expected.name(QColor::HexArgb).toStdString();
}

// Alpha from 40 to 215 counts as neither transparent nor opaque, so a half-covered edge pixel
// fails both this test and opaqueAt().
bool transparentAt(const QImage& image, QPoint at) {
    return image.pixelColor(at).alpha() < 40;
}
bool opaqueAt(const QImage& image, QPoint at) {
    return image.pixelColor(at).alpha() > 215;
}

// Whether any pixel in the box around `centre` is near `colour`.
bool anyNear(const QImage& image, QPoint centre, int half, const QColor& colour) {
    // The box is 2 * half + 1 pixels on each side, and points outside the image are skipped, so a
    // centre close to an edge is allowed. It suits text and thin lines, whose exact pixels depend
    // on font and antialiasing; the tolerance of 60 is wider than the default for the same reason.
    for (int y = centre.y() - half; y <= centre.y() + half; ++y) {
        for (int x = centre.x() - half; x <= centre.x() + half; ++x) {
            if (image.valid(x, y) && colourNear(image, {x, y}, colour, 60)) return true;
        }
    }
    return false;
}

// One flat colour, so a single pixel in the middle of a button tells which of its icons is
// showing.
QIcon solidIcon(const QColor& colour) {
    QPixmap pixmap(24, 24);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// Gives each test its own page window, on which the controls are placed as children. The page owns
// them: they die with it when the test ends, so tests keep plain pointers and delete nothing.
class KitGalleryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        page.resize(900, 700);
        page.show();
        page.activateWindow();
        // Keyboard focus only takes effect in an active window, and the focus states are among
        // those grabbed. The wait ends as soon as the page is active, after 20 seconds at most; if
        // it fails, the test body doesn't run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page, 20000));
    }

    // The page is passed after the caller's arguments, so this fits only widgets whose constructor
    // takes the parent last.
    template <typename Widget, typename... Args>
    Widget* place(QRect geometry, Args&&... args) {
        auto* widget = new Widget(std::forward<Args>(args)..., &page);
        widget->setGeometry(geometry);
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        widget->show();
        return widget;
    }

    // Every focusable control must carry a name assistive technology can read.
    void expectNamedFocusables() {
        // Call this once the controls are in place, since it sees only what the page holds at that
        // moment. The search is recursive, so widgets nested inside a control are checked as well.
        for (QWidget* widget : page.findChildren<QWidget*>()) {
            // Skips widgets hidden within the page and those that Tab can't reach. Qt::StrongFocus
            // contains the TabFocus bit and is checked; Qt::ClickFocus alone doesn't and isn't.
            if (!widget->isVisibleTo(&page) || !(widget->focusPolicy() & Qt::TabFocus)) continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
                << "unnamed focusable " << widget->metaObject()->className() << " at "
                << widget->x() << "," << widget->y();
        }
    }

    QWidget page;
};

TEST_F(KitGalleryTest, SegmentedControl) {
    const QColor pill(10, 132, 255);
    const QColor bar = Theme::named("SettingsSegmentedBGColor");
    // A negative x in pillAt means that no pill is expected, so only the bar is checked.
    struct State {
        const char* name;
        const char* titles;
        int index;
        QPoint pillAt;
        QPoint barAt;
    };
    // The control is 300 wide and the pill points lie 20 px inside the chosen segment. With two
    // equal segments the second starts at 150, hence 170; with three the last starts at 200, hence
    // 220. The bar points lie in a segment that isn't selected. With no titles, index 0 has no
    // segment to mark, and the middle must show the bar.
    const State states[] = {
        {"segmented-index0", "VPN, App", 0, {20, 25}, {280, 25}},
        {"segmented-index1", "VPN, App", 1, {170, 25}, {20, 25}},
        {"segmented-three", "VPN, App, Other", 2, {220, 25}, {20, 25}},
        {"segmented-none", "", 0, {-1, -1}, {150, 25}},
    };
    int y = 0;
    for (const State& state : states) {
        auto* control = new CustomSegmentedControl(&page);
        control->setAccessibleName(QStringLiteral("Section"));
        control->setGeometry(0, y, 300, 50);
        control->setSegmentsTitles(state.titles);
        control->setSelectedSegmentIndex(state.index);
        control->show();
        // A row is 50 high plus a gap of 10, so the controls don't overlap on the page.
        y += 60;
        const QImage image = shoot(control, state.name);
        if (state.pillAt.x() >= 0) {
            EXPECT_TRUE(colourNear(image, state.pillAt, pill)) << state.name;
        }
        EXPECT_TRUE(colourNear(image, state.barAt, bar)) << state.name;
        EXPECT_TRUE(transparentAt(image, {0, 0})) << state.name;  // radius 17
    }
    expectNamedFocusables();
}

TEST_F(KitGalleryTest, Buttons) {
    const QColor red(Qt::red);
    const QColor green(Qt::green);
    auto* kw = place<KwButton>({0, 0, 40, 40});
    kw->setAccessibleName(QStringLiteral("Favourite"));  // image only: named by its screen
    kw->setNormalImage(solidIcon(red));
    kw->setHoverImage(solidIcon(green));
    kw->setIcon(solidIcon(red));
    kw->setHoverable(true);
    kw->setRevertOnClick(true);
    EXPECT_TRUE(colourNear(shoot(kw, "kwbutton-normal"), {20, 20}, red));
    // The hover is simulated with a hand-made enter event, so the result doesn't depend on where
    // the real pointer is. sendEvent() delivers it before returning, so the hover image is already
    // due in the next grab.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(kw, &enter);
    EXPECT_TRUE(colourNear(shoot(kw, "kwbutton-hover"), {20, 20}, green));
    QTest::keyClick(kw, Qt::Key_Space);  // Space clicks, and the click reverts the image
    EXPECT_TRUE(colourNear(shoot(kw, "kwbutton-clicked"), {20, 20}, red));
    // Focused while the keyboard is in use (the ring is for the keyboard's focus only).
    kw->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    kw->setFocus();
    // The point is at the left edge, halfway down, where the focus ring runs and the icon's red in
    // the middle doesn't reach.
    EXPECT_TRUE(colourNear(shoot(kw, "kwbutton-focused"), {1, 20}, Theme::named("ThemeColor")));

    const QColor fill = Theme::named("ThemeColor");
    auto* plain = place<CustomButton>({60, 0, 120, 40});
    plain->setText(QStringLiteral("Chat"));
    plain->setBackgroundColor(fill);
    QImage image = shoot(plain, "custombutton-plain");
    EXPECT_TRUE(colourNear(image, {0, 0}, fill));  // square corner filled

    auto* rounded = place<CustomButton>({60, 50, 120, 40});
    rounded->setText(QStringLiteral("Chat"));
    rounded->setBackgroundColor(fill);
    rounded->setRoundCorners(true);
    image = shoot(rounded, "custombutton-rounded");
    EXPECT_TRUE(transparentAt(image, {0, 0}));
    // Row 20 is the middle of the 40 px height, where a rounded end reaches furthest out, so the
    // fill must show here even though the corner is clear.
    EXPECT_TRUE(colourNear(image, {4, 20}, fill));

    auto* gradient = place<CustomButton>({60, 100, 120, 40});
    gradient->setText(QStringLiteral("Chat"));
    gradient->setEnableGradient(true);
    // The repeated call must leave the button with the same gradient; the colours below are
    // checked only after both calls.
    gradient->setEnableGradient(true);
    image = shoot(gradient, "custombutton-gradient");
    // About (6, 105, 250) near the left end and (22, 175, 252) near the right. The two are some 88
    // apart by colourNear()'s measure, so with a tolerance of 30 a flat or reversed gradient
    // fails.
    EXPECT_TRUE(colourNear(image, {2, 2}, QColor::fromRgbF(0.025f, 0.41f, 0.98f), 30));
    EXPECT_TRUE(colourNear(image, {117, 2}, QColor::fromRgbF(0.086f, 0.686f, 0.988f), 30));

    auto* support = place<SupportButton>({200, 0, 120, 40});
    support->setText(QStringLiteral("FAQ"));
    support->setSelectedColor(Theme::named("SideMenuHoverBGColor"));
    EXPECT_TRUE(transparentAt(shoot(support, "supportbutton-deselected"), {3, 3}));
    // Reads back the colour set above, so setSelectedColor() has to come first. Setting it alone
    // must paint nothing, as the deselected grab checks; the background appears once it is also
    // the current colour.
    support->setCurrentColor(*support->selectedColor());
    EXPECT_TRUE(colourNear(shoot(support, "supportbutton-selected"), {3, 3},
                           Theme::named("SideMenuHoverBGColor")));
    expectNamedFocusables();
}

TEST_F(KitGalleryTest, Tabs) {
    for (bool on : {true, false}) {
        auto* tab = place<CustomTabView>({0, on ? 0 : 50, 120, 40});
        auto* title = new QLabel(QStringLiteral("Favourites"));
        // The tags tell the two subviews apart. The test gives the title no colour of its own, so
        // the selected and unselected text colours checked below have to come from the tab view.
        setTag(title, CustomTabView::kTitleTag);
        title->setAlignment(Qt::AlignCenter);
        auto* indicator = new CustomView;
        indicator->setFixedHeight(3);
        indicator->setBackgroundColor(Theme::named("ThemeColor"));
        setTag(indicator, CustomTabView::kIndicatorTag);
        tab->addArrangedSubview(title);
        tab->addArrangedSubview(indicator);
        tab->setIsSelected(on);
        const QImage image = shoot(tab, on ? "customtabview-on" : "customtabview-off");
        // The layout decides where title and indicator end up, so the points are read from their
        // geometry instead of being fixed numbers.
        const QPoint under(60, indicator->geometry().center().y());
        const QPoint titleCentre = title->geometry().center();
        if (on) {
            EXPECT_TRUE(colourNear(image, under, Theme::named("ThemeColor")));
            EXPECT_TRUE(anyNear(image, titleCentre, 8, Theme::named("ThemeColor")));
        } else {
            // The indicator keeps the background colour it was given, so an unselected tab has to
            // stop it from showing.
            EXPECT_TRUE(transparentAt(image, under));
            EXPECT_TRUE(anyNear(image, titleCentre, 8, QColor(111, 118, 124)));
        }
    }

    const QColor red(255, 59, 48);
    int y = 100;
    for (int count : {0, 3, 12, 1000}) {
        auto* tab = place<TabButton>({0, y, 160, 40});
        y += 50;
        tab->setText(QStringLiteral("Alerts"));
        tab->setTitleColor(Theme::named("TabText"));
        tab->setSelectedTitleColor(Qt::white);
        tab->setSelectedBackgroundColor(Theme::named("ThemeColor"));
        // Only the tab with 3 is selected, so the badge is checked both on the selected background
        // and on the plain one.
        tab->setSelected(count == 3);
        tab->setCount(count);
        const QImage image = shoot(tab, QStringLiteral("tabbutton-count%1").arg(count));
        // Works out to (139, 12). The same point must be red for 3, 12 and 1000, so a badge that
        // grows with its digits still has to cover it.
        const QPoint badgeTop(160 - 10 - 11, 20 - 8);  // inside the circle, above the digits
        if (count == 0) {
            EXPECT_FALSE(colourNear(image, badgeTop, red));
        } else {
            EXPECT_TRUE(colourNear(image, badgeTop, red)) << count;
        }
    }
    expectNamedFocusables();
}

TEST_F(KitGalleryTest, Containers) {
    const QColor fill(70, 140, 90);
    const QColor bottomColor = Theme::named("BottomColor");
    struct Corners {
        const char* name;
        bool top;
        bool bottom;
        // Top wins: with both switches on only the top pair is rounded, with only the bottom
        // switch on the bottom pair, and with neither all four corners.
        bool topRounded;  // per the top-first rule (plain views and stacks)
        bool bottomRounded;
        // Per the paired rule (box views), each switch applied as it is set: turning both off
        // keeps what the first change left (the bottom pair).
        bool boxTopRounded;
        bool boxBottomRounded;
    };
    const Corners corners[] = {
        {"top", true, false, true, false, true, false},
        {"bottom", false, true, false, true, false, true},
        {"both", true, true, true, false, true, true},
        {"neither", false, false, true, true, false, true},
    };
    int x = 0;
    for (const Corners& c : corners) {
        auto check = [&c](const QImage& image, bool topRounded, bool bottomRounded) {
            const int h = image.height();
            // Only the left corners are probed. With a radius of 12, the centre of pixel (1, 1) is
            // about 14.8 from the arc's centre at (12, 12), so it lies well outside a rounded
            // corner but inside a square one.
            EXPECT_EQ(transparentAt(image, {1, 1}), topRounded) << c.name;
            EXPECT_EQ(transparentAt(image, {1, h - 2}), bottomRounded) << c.name;
            // Without this, a view that painted nothing at all would pass as rounded.
            EXPECT_TRUE(opaqueAt(image, {image.width() / 2, h / 2})) << c.name;
        };
        auto* view = place<CustomView>({x, 0, 100, 60});
        view->setBackgroundColor(fill);
        view->setCornerRadius(12);
        view->setTopCorners(c.top);
        view->setBottomCorners(c.bottom);
        check(shoot(view, QStringLiteral("customview-%1").arg(c.name)), c.topRounded,
              c.bottomRounded);

        auto* stack = place<CustomStackView>({x, 70, 100, 60});
        stack->setBackgroundColor(fill);
        stack->setCornerRadius(12);
        stack->setTopCorners(c.top);
        stack->setBottomCorners(c.bottom);
        stack->setBorderWidth(2);
        stack->setBorderColor(Qt::white);
        const QImage stackImage = shoot(stack, QStringLiteral("customstackview-%1").arg(c.name));
        // Where a corner is square, the probed pixel lies in the 2 px border, so the border has to
        // follow the same corners as the fill.
        check(stackImage, c.topRounded, c.bottomRounded);
        EXPECT_TRUE(colourNear(stackImage, {50, 0}, Qt::white)) << c.name;  // the border

        auto* box = place<CustomBoxView2>({x, 140, 100, 60});
        // Top before bottom matters for the box: the values expected in the "neither" row hold for
        // this order of the two calls.
        box->setTopCorners(c.top);
        box->setBottomCorners(c.bottom);
        const QImage boxImage = shoot(box, QStringLiteral("customboxview2-%1").arg(c.name));
        check(boxImage, c.boxTopRounded, c.boxBottomRounded);
        EXPECT_TRUE(colourNear(boxImage, {50, 30}, bottomColor));
        x += 120;
    }

    // Shadows: grabbed with the page around them, where the shadow falls.
    auto* shadowed = place<CustomView>({520, 20, 100, 60});
    shadowed->setBackgroundColor(fill);
    shadowed->setCornerRadius(8);
    shadowed->setShadowColor(Qt::black);
    shadowed->setShadowRadius(6);
    shadowed->setShadowOffset({0, -6});  // a layer's offset: downwards on screen
    shadowed->setShouldAddShadow(true);
    const QColor pageColour = page.palette().color(QPalette::Window);
    QImage image = shoot(&page, "customview-shadow", QRect(500, 0, 140, 110));
    // The region starts at (500, 0), so the view covers x 20 to 119 and y 20 to 79 of the image.
    // Row 86 is just below it, where the shadow falls, and must be at least 5 steps darker than
    // the page; row 3, well above, must keep the page's colour.
    EXPECT_LT(image.pixelColor(70, 86).lightness(), pageColour.lightness() - 4);
    EXPECT_TRUE(colourNear(image, {70, 3}, pageColour, 12));  // nothing well above it

    auto* box2Shadow = place<CustomBoxView2>({520, 140, 100, 60});
    box2Shadow->setIsAddShadow(true);
    shoot(&page, "customboxview2-shadow", QRect(500, 120, 140, 100));

    auto* bordered = place<CustomBoxView>({660, 20, 100, 60});
    bordered->setIsAddShadow(true);
    bordered->setIsAddShadow(false);  // the border stays
    image = shoot(bordered, "customboxview-shadow");
    // The border may be partly see-through, so some alpha is enough here. The middle must stay
    // clear, because this box has no fill.
    EXPECT_TRUE(image.pixelColor(50, 0).alpha() > 40);
    EXPECT_TRUE(transparentAt(image, {50, 30}));

    auto* gradient = place<CustomGradientView>({0, 220, 120, 60});
    gradient->setCornerRadius(10);
    gradient->layoutPass();
    // A second pass over the same size must change nothing: the colour in the middle and the clear
    // corner are checked after both.
    gradient->layoutPass();
    image = shoot(gradient, "customgradientview-gradient");
    EXPECT_TRUE(colourNear(image, {60, 30}, QColor(234, 112, 36)));
    EXPECT_TRUE(transparentAt(image, {0, 0}));

    auto* solid = place<CustomGradientView>({140, 220, 120, 60});
    solid->setCornerRadius(10);
    solid->setIsSolidColor(true);
    solid->setBgColor(fill);
    solid->layoutPass();
    image = shoot(solid, "customgradientview-solid");
    EXPECT_TRUE(colourNear(image, {0, 0}, fill));  // solid: square corners

    QPixmap red(40, 40);
    red.fill(Qt::red);
    auto* imageView = place<CustomImageView>({280, 220, 40, 40});
    imageView->setImage(red);
    imageView->setAlphaVal(0.5);
    image = shoot(imageView, "customimageview-alpha");
    // 0.5 * 255 is 127.5, so an alpha from 118 to 138 passes.
    EXPECT_NEAR(image.pixelColor(20, 20).alpha(), 128, 10);
    // The image is no longer premultiplied when shoot() returns it, so red reads close to 255 even
    // at half opacity; premultiplied it would be about 128.
    EXPECT_GT(image.pixelColor(20, 20).red(), 200);

    auto* flip = place<FlipView>({340, 220, 60, 60});
    auto* corner = new CustomView(flip);
    corner->setGeometry(0, 0, 10, 10);
    corner->setBackgroundColor(fill);
    corner->show();
    image = shoot(flip, "flipview-child");
    EXPECT_TRUE(colourNear(image, {2, 2}, fill));  // origin 0, 0 is the top left
}

TEST_F(KitGalleryTest, TextFields) {
    auto* empty = place<CustomTextField>({0, 0, 200, 30});
    empty->setPlaceholderText(QStringLiteral("Email"));
    auto* focused = place<CustomTextField>({0, 40, 200, 30});
    focused->setPlaceholderText(QStringLiteral("Password"));
    auto* filled = place<KwTextField>({0, 80, 200, 30});
    filled->setAccessibleName(QStringLiteral("Name"));
    filled->setText(QStringLiteral("Ada"));
    auto* search = place<CustomSearchField>({0, 120, 200, 30});
    search->setPlaceholderText(QStringLiteral("Search"));
    auto* cell = place<KwTextFieldCell>({0, 160, 200, 30});
    cell->setPlaceholderText(QStringLiteral("Coupon"));
    cell->setPlaceholderTextColor(QColor(Qt::yellow));
    auto* spaced = place<SpaceTextView>({220, 0, 200, 120});
    spaced->setText(QStringLiteral("Lines of this text stand apart at a fixed height"));
    spaced->setSpaceBetweenLines(20);

    // Only one widget holds the focus, so this also ensures that the "empty" field is grabbed
    // without it.
    focused->setFocus();
    const QColor base = empty->palette().color(QPalette::Base);
    QImage image = shoot(empty, "textfield-empty");
    EXPECT_TRUE(colourNear(image, {100, 3}, base, 60));
    image = shoot(focused, "textfield-focused");
    // The field reports its own caret position, so the check doesn't depend on margins or font.
    const QRect caret = focused->caretRect();
    EXPECT_TRUE(colourNear(image, {caret.center().x(), caret.center().y()}, QColor(111, 118, 124)));
    image = shoot(filled, "textfield-filled");
    // Covers x 6 to 22 and y 7 to 23, where the first letter of the left-aligned text falls.
    EXPECT_TRUE(anyNear(image, {14, 15}, 8, filled->palette().color(QPalette::Text)));
    shoot(search, "searchfield-empty");
    search->setText(QStringLiteral("pol"));
    shoot(search, "searchfield-filled");
    image = shoot(cell, "textfieldcell-placeholder");
    // Starts as an impossible range, 30 and -1, which each matching row widens. If no pixel
    // matches, bottom stays below top and the assertion after the loop stops the test before the
    // centre is computed.
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < 80; ++x) {
            if (colourNear(image, {x, y}, QColor(Qt::yellow), 90)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(bottom, top) << "no placeholder drawn in its colour";
    // Rows 10 to 19, for example, give 14.5 against 15. The slack of 3 is needed because the inked
    // rows depend on the font's capitals and descenders.
    EXPECT_NEAR((top + bottom) / 2.0, image.height() / 2.0, 3);  // vertically centred
    shoot(spaced, "spacetextview-20");
    expectNamedFocusables();
}

TEST_F(KitGalleryTest, ToastPopOverAndCurve) {
    auto* toast = place<ToastView>({0, 0, 200, 40});
    toast->configure(QStringLiteral("Link Copied"));
    QImage image = shoot(toast, "toast-shown");
    EXPECT_TRUE(transparentAt(image, {0, 0}));  // radius 10
    EXPECT_TRUE(colourNear(image, {4, 20}, QColor(0, 0, 0, 204), 20));
    EXPECT_TRUE(anyNear(image, {100, 20}, 12, Qt::white));

    const QColor content(200, 200, 200);
    WindowRegistry windows;
    for (bool sort : {false, true}) {
        QWidget window;
        window.resize(300, 200);
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        // A known grey behind the popover makes the dimmed and undimmed results predictable.
        palette.setColor(QPalette::Window, content);
        window.setPalette(palette);
        window.show();
        WindowRegistry local;
        local.add(&window);
        // Must be registered before the popover is shown. The view covers x 150 to 279 and y 20 to
        // 99, so (200, 60) hits it and (20, 150) sees only the overlay.
        SceneRegistry::shared().add(kNibStoryboard, "SortView", [](QWidget* parent) {
            auto* sortView = new CustomView(parent);
            sortView->setGeometry(150, 20, 130, 80);
            sortView->setBackgroundColor(QColor(40, 40, 40));
            sortView->setCornerRadius(8);
            return sortView;
        });
        auto* popover = new PopOver;
        if (sort) popover->setPopOverFlow(PopOver::PopOverFlow::Sort);
        popover->showInMainWindow(local);
        image = shoot(&window, sort ? "popover-sort" : "popover-plain");
        if (sort) {
            EXPECT_TRUE(colourNear(image, {20, 150}, content));  // clear overlay
            EXPECT_TRUE(colourNear(image, {200, 60}, QColor(40, 40, 40)));
        } else {
            // Going from 200 to 70 leaves 35 percent of the light, so the plain flow must darken
            // the window clearly, while the sort flow leaves it at 200.
            EXPECT_TRUE(colourNear(image, {20, 150}, QColor(70, 70, 70), 30));  // dimmed
        }
        // The shared registry outlives this test, so the scene is replaced by one that builds
        // nothing; otherwise later tests in the same process would get this view.
        SceneRegistry::shared().add(kNibStoryboard, "SortView", [](QWidget*) { return nullptr; });
    }

    platform::FakeClock clock;
    auto scheduler = std::make_shared<platform::FakeTimerScheduler>(clock);
    auto* curve = place<BezierPathCurveView>({0, 300, 200, 100});
    // Set before the first paint, so that the drawing runs on the fake clock from its start.
    curve->setTimerScheduler(scheduler);
    curve->setStartPoint({10, 90});
    curve->setEndPoint({190, 90});
    curve->setColor(Qt::cyan);
    curve->setIsFromDashboard(true);
    (void)curve->grab();
    // Moves the fake clock by two seconds without waiting, after the grab above has painted the
    // curve once.
    scheduler->advance(2s);  // the line is drawn; the dashes start
    image = shoot(curve, "curve-drawn");
    // The box spans y 69 to 81, while both ends lie at y 90, so a straight line would miss it: the
    // curve has to bow upwards. Searching a box also allows for the gaps between dashes.
    EXPECT_TRUE(anyNear(image, {100, 75}, 6, Qt::cyan));
    EXPECT_TRUE(anyNear(image, {12, 88}, 6, Qt::cyan));
    EXPECT_TRUE(transparentAt(image, {100, 20}));
}

TEST_F(KitGalleryTest, TransitionEnds) {
    SceneRegistry scenes;
    const QColor panelColour(60, 120, 220);
    scenes.add("Gallery", "Panel", [panelColour](QWidget* parent) {
        auto* panel = new CustomView(parent);
        panel->setBackgroundColor(panelColour);
        panel->setCornerRadius(10);
        panel->setTopCorners(true);
        return panel;
    });
    // Built on top of scenes, which is declared first and so is destroyed last.
    SegueRegistry segues(scenes);
    auto detail = std::make_shared<ConnectionDetailAnimator>();
    auto feedback = std::make_shared<FeedbackAnimator>();
    auto bottom = std::make_shared<BottomAnimator>();
    segues.setAnimator("segueConnectionDetail", detail);
    segues.setAnimator("segueFeedback", feedback);
    // These three segues share one animator, so each transition has to be finished before the next
    // one starts.
    for (const char* id : {"segueDashboardFirst", "segueRecent", "segueCancel"}) {
        segues.setAnimator(id, bottom);
    }
    struct Transition {
        const char* id;
        PresentationAnimator* animator;
        QPoint panelAt;
    };
    // The source is 300 by 300 and the panel 200 by 100, so at the bottom it covers y 200 to 299.
    // Centred it would cover x 50 to 249, which contains 150 but not 250; the feedback panel
    // therefore has to end further to the right.
    const Transition transitions[] = {
        {"segueConnectionDetail", detail.get(), {150, 250}},
        {"segueFeedback", feedback.get(), {250, 250}},
        {"segueDashboardFirst", bottom.get(), {150, 250}},
        {"segueRecent", bottom.get(), {150, 250}},
        {"segueCancel", bottom.get(), {150, 250}},
    };
    for (const Transition& t : transitions) {
        QWidget source;
        source.resize(300, 300);
        source.setAutoFillBackground(true);
        source.show();
        segues.add(t.id, Segue{"Gallery", "Panel", SegueKind::Child});
        QWidget* panel = segues.perform(
            t.id, &source, [](QWidget* destination) { destination->resize(200, 100); });
        ASSERT_NE(panel, nullptr);
        // Jumping to the total duration finishes an animation at once, without real time passing.
        // Finishing one may start another, so the animator is asked again; the limit of 4 keeps a
        // chain that never ends from hanging the test.
        for (int guard = 0; guard < 4; ++guard) {
            QAbstractAnimation* running = t.animator->running();
            if (running == nullptr || running->state() != QAbstractAnimation::Running) break;
            running->setCurrentTime(running->totalDuration());
        }
        // Objects released with deleteLater() normally go only when control returns to the event
        // loop, which doesn't happen here. Deleting them now keeps leftovers of the transition out
        // of the picture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QImage image = shoot(&source, QStringLiteral("transition-%1-end").arg(t.id));
        EXPECT_TRUE(colourNear(image, t.panelAt, panelColour)) << t.id;
        // The upper part of the source must be free of the panel, so one that filled the whole
        // window would fail.
        EXPECT_FALSE(colourNear(image, {150, 50}, panelColour)) << t.id;
    }
}

}  // namespace
}  // namespace qox::kit
