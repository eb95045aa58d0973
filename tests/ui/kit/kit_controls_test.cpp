/*
 * Drives the kit's controls with synthetic mouse, key, hover and accessibility requests, then
 * checks what they report: accessors, palettes, accessible roles and, for badges and focus rings,
 * grabbed pixels. The segmented control tests share a fixture that collects notifications and
 * callbacks in the order they arrive. Those tests and the curve's run on a fake clock, so a delay
 * ends when the test advances it. The theme and the default notification centre are shared by the
 * whole process, so a test that changes the theme has to set it back. The keyboard tests first
 * activate their window, because Qt gives focus to widgets of the active window.
 */
#include "platform/fake_timer_scheduler.h"
#include "platform/notification_center.h"
#include "ui/kit/bezier_path_curve_view.h"
#include "ui/kit/custom_buttons.h"
#include "ui/kit/custom_gradient_view.h"
#include "ui/kit/custom_segmented_control.h"
#include "ui/kit/custom_tab_view.h"
#include "ui/kit/kit_tags.h"
#include "ui/kit/tab_button.h"
#include "ui/kit/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace qox::kit {
namespace {

using namespace std::chrono_literals;

// Reads the palette role QLabel paints its text with, so colours can be compared without rendering
// the label.
QColor textColor(const QWidget* label) {
    return label->palette().color(QPalette::WindowText);
}

// A shown 300 x 50 control on a fake clock that records its announcements and callbacks.
class SegmentedControlTest : public ::testing::Test {
  protected:
    // The scheduler goes in before the first click, so the one-second block is timed by the fake
    // clock and not by real time.
    void SetUp() override {
        control.setTimerScheduler(scheduler);
        control.setSegmentsTitles("VPN, App");
        control.resize(300, 50);
        control.show();
        control.setOnSegmentSelected([this](std::int64_t index) { callbacks.push_back(index); });
        // The callback captures the fixture, so its handle is kept in the last member: members are
        // destroyed in reverse order, and the handle goes before the vectors the callback writes
        // to.
        observer = platform::NotificationCenter::defaultCenter().addScopedObserver(
            CustomSegmentedControl::kSwitchNotification, [this](const platform::Notification& n) {
                // A post without a section is recorded as "?", so it fails the comparison instead
                // of going unnoticed.
                sections.push_back(n.userInfo.value("section", std::string("?")));
            });
    }

    // Clicks the centre of the label itself. The label is looked up each time because
    // setSegmentsTitles() changes the list.
    void click(std::size_t index) {
        QTest::mouseClick(control.segments().at(index), Qt::LeftButton);
    }

    // The order of these members matters: the scheduler's initialiser uses the clock, so the clock
    // must be declared first.
    platform::FakeClock clock;
    std::shared_ptr<platform::FakeTimerScheduler> scheduler =
        std::make_shared<platform::FakeTimerScheduler>(clock);
    CustomSegmentedControl control;
    std::vector<std::string> sections;
    std::vector<std::int64_t> callbacks;
    platform::NotificationCenter::ScopedObserver observer;
};

// The block belongs to a label, not to the control. After the ignored click(0), click(1) selects 1
// and click(0) selects 0; the next click(1) is dropped, leaving two announcements.
TEST_F(SegmentedControlTest, ClicksAnnounceTheSectionAndBlockOnlyTheClickedLabelForASecond) {
    click(0);  // already selected: nothing
    EXPECT_TRUE(sections.empty());
    click(1);
    EXPECT_EQ(control.selectedSegmentIndex(), 1);
    // This also shows that the ignored first click on label 0 started no block, since the clock
    // has not moved since then.
    click(0);  // another label within the second: delivered
    click(1);  // the same label within its second: blocked
    EXPECT_EQ(sections, (std::vector<std::string>{"app", "vpn"}));
    EXPECT_EQ(callbacks, (std::vector<std::int64_t>{1, 0}));

    // Index 0 is selected at this point, so once label 1 is released the click is a real change.
    // The last section goes from "vpn" to "app", which proves a third announcement.
    scheduler->advance(1s);
    click(1);
    EXPECT_EQ(sections.back(), "app");
    EXPECT_EQ(control.selectionIndicator()->geometry().height(), 30);
}

// The clock stands still for all four keys: Right goes 0 to 1, the second Right stays at 1, Left
// goes back to 0, and the last Right is refused. Keys therefore share the per-label block with
// clicks.
TEST_F(SegmentedControlTest, ArrowKeysSelectAsAClickDoes) {
    control.setFocus();
    QTest::keyClick(&control, Qt::Key_Right);
    QTest::keyClick(&control, Qt::Key_Right);  // no label beyond the last
    QTest::keyClick(&control, Qt::Key_Left);
    QTest::keyClick(&control, Qt::Key_Right);  // label 1 still blocked
    EXPECT_EQ(sections, (std::vector<std::string>{"app", "vpn"}));
    EXPECT_EQ(control.selectedSegmentIndex(), 0);
}

// Setting the index from code clamps it to the labels there are: with two labels, 5 is stored as 1
// and -3 as 0. Only the stored index moves; the label colours stay as they were.
TEST_F(SegmentedControlTest, ClampedIndexesAreStoredWithoutRecolouringAndAnyLaterIndexIsApp) {
    const QColor selected = textColor(control.segments()[0]);
    const QColor unselected = textColor(control.segments()[1]);
    ASSERT_NE(selected, unselected);
    control.setSelectedSegmentIndex(5);
    EXPECT_EQ(control.selectedSegmentIndex(), 1);
    EXPECT_EQ(textColor(control.segments()[0]), selected);  // no recolouring yet
    control.setSelectedSegmentIndex(-3);
    EXPECT_EQ(control.selectedSegmentIndex(), 0);

    // Five pieces give four labels: the empty piece between the two commas is dropped, while the
    // blank one is kept and trimmed to an empty title. The labels are "a", "b", "" and "c".
    control.setSegmentsTitles("a,,b, ,c");
    ASSERT_EQ(control.segments().size(), 4u);
    EXPECT_EQ(control.segments()[2]->text(), "");
    // Labels 3 and 2 both announce "app", so the section depends on the index and not on the
    // title.
    click(3);
    click(2);
    EXPECT_EQ(sections, (std::vector<std::string>{"app", "app"}));

    // Without labels there is no last index to clamp to, and 3 is stored as 0 rather than as a
    // negative number.
    control.setSegmentsTitles("");
    EXPECT_TRUE(control.segments().empty());
    control.setSelectedSegmentIndex(3);
    EXPECT_EQ(control.selectedSegmentIndex(), 0);
}

TEST_F(SegmentedControlTest, IsATabListOfTitledSegmentsThatShowTheirSelection) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    std::vector<QString> names;
    std::vector<bool> selected;
    // The control may expose children that are not segments, so the loop keeps the page tabs and
    // compares just their names and states, in order.
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* child = list->child(i);
        if (child->role() != QAccessible::PageTab) continue;
        names.push_back(child->text(QAccessible::Name));
        selected.push_back(child->state().selected);
    }
    EXPECT_EQ(names, (std::vector<QString>{"VPN", "App"}));
    EXPECT_EQ(selected, (std::vector<bool>{true, false}));
}

// The themed application turning light gives the segments the light colours, though its new
// style sheet polishes the labels again.
TEST_F(SegmentedControlTest, SegmentsTakeTheNewThemesColours) {
    // This is the process-wide theme. The checks up to the reset at the end are EXPECTs, which do
    // not leave the test, so a failed colour still lets the reset run.
    Theme& theme = Theme::shared();
    theme.applyTo(*qApp);
    // Selects label 1 first, so the theme change meets a selection that differs from the initial
    // one.
    click(1);
    theme.setAppearance(Theme::Appearance::Light);
    QApplication::processEvents();
    EXPECT_EQ(textColor(control.segments()[0]),
              Theme::named("SettingsSegmentedUnSelectedTextColor"));
    EXPECT_EQ(textColor(control.segments()[1]), Theme::named("SettingsSegmentedSelectedTextColor"));
    // The labels polished once more by the style sheet (as the whole application is when the
    // style sheet is set again) keep their colours.
    qApp->setStyleSheet(qApp->styleSheet() + QStringLiteral(" "));
    // The added space changes the sheet's text but none of its rules, so a colour lost here would
    // be lost to the polishing alone.
    EXPECT_EQ(textColor(control.segments()[0]),
              Theme::named("SettingsSegmentedUnSelectedTextColor"));
    // Label 0 has not been clicked yet, so no block stands in the way. Both labels must swap
    // colours even after the style sheet has polished them.
    click(0);
    EXPECT_EQ(textColor(control.segments()[1]),
              Theme::named("SettingsSegmentedUnSelectedTextColor"));
    EXPECT_EQ(textColor(control.segments()[0]), Theme::named("SettingsSegmentedSelectedTextColor"));
    // Puts the shared theme back to dark for the tests that follow; the same colour name must now
    // resolve to the dark value.
    theme.setAppearance(Theme::Appearance::Dark);
    QApplication::processEvents();
    EXPECT_EQ(textColor(control.segments()[1]),
              Theme::named("SettingsSegmentedUnSelectedTextColor"));
}

TEST(KwButtonTest, HoverImagesFollowTrackingAndAClickRevertsThem) {
    QPixmap normalPixmap(8, 8);
    normalPixmap.fill(Qt::red);
    QPixmap hoverPixmap(8, 8);
    hoverPixmap.fill(Qt::green);
    // Copies of a QIcon keep its cache key, so equal keys mean the button shows this very icon,
    // with no need to compare pixels.
    const QIcon normal(normalPixmap);
    const QIcon hover(hoverPixmap);

    KwButton button;
    button.setNormalImage(normal);
    button.setHoverImage(hover);
    button.setIcon(normal);
    button.resize(40, 40);
    button.show();
    // The events are sent straight to the button and handled before sendEvent() returns, so the
    // result does not depend on where the real pointer is.
    auto enter = [&button] {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&button, &event);
    };
    auto leave = [&button] {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&button, &event);
    };

    EXPECT_TRUE(button.hoverable());  // the default acts only when set
    enter();
    EXPECT_EQ(button.icon().cacheKey(), normal.cacheKey());
    // Setting it twice must leave one tracking area, not two.
    button.setHoverable(true);
    button.setHoverable(true);
    EXPECT_EQ(button.trackingAreaCount(), 1);
    enter();
    EXPECT_EQ(button.icon().cacheKey(), hover.cacheKey());

    button.setRevertOnClick(true);
    // The icon is read inside the clicked handler, so the revert has to happen before the signal
    // reaches its receivers, not just by the end of the click.
    bool normalWhenClicked = false;
    QObject::connect(&button, &QPushButton::clicked,
                     [&] { normalWhenClicked = button.icon().cacheKey() == normal.cacheKey(); });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(normalWhenClicked);
    // A revert lasts until the pointer comes back: leaving and entering again shows the hover
    // image.
    leave();
    enter();
    EXPECT_EQ(button.icon().cacheKey(), hover.cacheKey());

    button.setHoverImage(QIcon());  // no hover image: no image while over it
    enter();
    EXPECT_TRUE(button.icon().isNull());
    button.setHoverable(false);
    EXPECT_EQ(button.trackingAreaCount(), 0);

    button.setTitleColor(QColor(Qt::yellow));
    button.setTitleColor(std::nullopt);  // the last coloured title stays
    button.setTitle(QStringLiteral("Go"));
    EXPECT_EQ(button.appliedTitleColor(), QColor(Qt::yellow));
}

// The radius of 4 is taken at height 40. Neither growing to 80 nor turning the corners off changes
// it.
TEST(CustomButtonTest, RadiiComeFromTheMomentTheyAreSetAndGradientsStack) {
    CustomButton custom;
    custom.resize(120, 40);
    custom.setRoundCorners(true);
    EXPECT_DOUBLE_EQ(custom.layerCornerRadius(), 4);
    custom.resize(120, 80);
    custom.setRoundCorners(false);
    EXPECT_DOUBLE_EQ(custom.layerCornerRadius(), 4);
    // Each enabling adds a layer and disabling removes none, so true, true, false leaves 2.
    custom.setEnableGradient(true);
    custom.setEnableGradient(true);
    custom.setEnableGradient(false);
    EXPECT_EQ(custom.gradientLayerCount(), 2);

    SupportButton support;
    EXPECT_EQ(support.currentColor(), QColor(Qt::transparent));
    // Unlike the CustomButton above, this one keeps a layer radius of 0 after both calls.
    support.setRoundCorners(true);
    support.setRound(8);
    EXPECT_DOUBLE_EQ(support.layerCornerRadius(), 0);
}

TEST(TabButtonTest, TheBadgeAppearsGrowsAndGoesWithTheCount) {
    TabButton tab;
    tab.setText(QStringLiteral("Alerts"));
    tab.resize(160, 40);
    tab.show();
    EXPECT_EQ(tab.countBox(), nullptr);

    tab.setCount(3);
    CountBadge* badge = tab.countBox();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), "3");
    // In the 160 x 40 tab, x is 160 - 10 - 22 = 128 and y is (40 - 22) / 2 = 9.
    EXPECT_EQ(badge->geometry(), QRect(128, 9, 22, 22));  // right edge 10 inside, centred
    EXPECT_EQ(tab.accessibleDescription(), "3");

    tab.setCount(12);
    EXPECT_EQ(tab.countBox(), badge);  // updated in place
    EXPECT_EQ(badge->text(), "12");

    // Zero and negative counts both mean no badge. The old pointer is not used after this; the
    // checks below ask countBox() again.
    tab.setCount(0);
    EXPECT_EQ(tab.countBox(), nullptr);
    EXPECT_TRUE(tab.accessibleDescription().isEmpty());
    tab.setCount(-4);
    EXPECT_EQ(tab.countBox(), nullptr);

    tab.setCount(1000);
    ASSERT_NE(tab.countBox(), nullptr);
    EXPECT_EQ(tab.countBox()->text(), "1000");
    EXPECT_GT(tab.countBox()->width(), CountBadge::kDiameter);
    // QRect::right() is left + width - 1, hence the + 1. The wider badge grows to the left and its
    // right edge stays at 150.
    EXPECT_EQ(tab.countBox()->geometry().right() + 1, 160 - 10);
}

TEST(TabButtonTest, ALongCountStaysOnRedInsideItsTab) {
    // The pixels below must match this red exactly, so a change to the badge's fill has to be made
    // here too.
    const QColor red(255, 59, 48);
    for (std::int64_t count : {1000, 99999}) {
        SCOPED_TRACE(count);
        TabButton tab;
        tab.resize(96, 32);  // the narrowest tab of the location lists
        tab.show();
        tab.setCount(count);
        CountBadge* badge = tab.countBox();
        ASSERT_NE(badge, nullptr);
        EXPECT_TRUE(tab.rect().contains(badge->geometry())) << badge->geometry().x();
        EXPECT_GE(badge->width(), badge->fontMetrics().horizontalAdvance(badge->text()));
        // The fill runs under the first digit as under the last.
        const QImage image = badge->grab().toImage();
        const int middle = badge->height() / 2;
        // Samples the middle row three pixels in from either end, where a fill narrower than the
        // text would leave a gap.
        for (int x : {2, badge->width() - 3}) {
            EXPECT_EQ(image.pixelColor(x, middle).rgb(), red.rgb()) << x;
        }
    }
}

TEST(TabButtonTest, SelectionSwapsColoursAndImagesAndIsExposed) {
    TabButton tab;
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::blue);
    const QIcon plain(pixmap);
    tab.setLeadingImage(plain);
    EXPECT_EQ(tab.icon().cacheKey(), plain.cacheKey());
    tab.setSelectedTitleColor(Qt::white);
    tab.setSelectedBackgroundColor(Qt::darkBlue);
    tab.setSelected(true);
    EXPECT_EQ(tab.appliedTitleColor(), QColor(Qt::white));
    // A selected tab does not fall back to the leading image: without a selected image it shows
    // none.
    EXPECT_TRUE(tab.icon().isNull());  // no selected image set
    tab.setLeadingImage(QIcon());      // not shown while selected
    tab.setSelected(false);
    EXPECT_EQ(tab.appliedTitleColor(), QColor(Qt::transparent));  // clear by default
    EXPECT_FALSE(tab.redDot());

    // The interface is fetched once and asked again after the selection changes, so its state must
    // be read live from the tab.
    QAccessibleInterface* tabInterface = QAccessible::queryAccessibleInterface(&tab);
    EXPECT_EQ(tabInterface->role(), QAccessible::PageTab);
    EXPECT_FALSE(tabInterface->state().selected);
    tab.setSelected(true);
    EXPECT_TRUE(tabInterface->state().selected);
}

TEST(CustomTabViewTest, SelectionStylesTheTitleAndShowsTheIndicator) {
    CustomTabView tab;
    auto* title = new QLabel(QStringLiteral("Favourites"));
    // The view finds its title and indicator by these tags; the untitled view at the end has
    // neither.
    setTag(title, CustomTabView::kTitleTag);
    auto* indicator = new QWidget;
    setTag(indicator, CustomTabView::kIndicatorTag);
    tab.addArrangedSubview(title);
    tab.addArrangedSubview(indicator);
    tab.show();
    int activations = 0;
    tab.setOnClicked([&activations] { ++activations; });

    // isVisible() is true only when the parents are shown as well, which is why the tab was shown
    // first.
    tab.setIsSelected(true);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(title->font().pixelSize(), 12);
    EXPECT_EQ(textColor(title), Theme::named("ThemeColor"));
    tab.setIsSelected(false);
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_EQ(textColor(title), QColor(111, 118, 124));

    QAccessibleInterface* tabInterface = QAccessible::queryAccessibleInterface(&tab);
    EXPECT_EQ(tabInterface->role(), QAccessible::PageTab);
    EXPECT_EQ(tabInterface->text(QAccessible::Name), "Favourites");
    // Space and a mouse click each activate the tab once, giving 2.
    QTest::keyClick(&tab, Qt::Key_Space);
    QTest::mouseClick(&tab, Qt::LeftButton);
    EXPECT_EQ(activations, 2);

    CustomTabView untitled;  // a storyboard fault: logged, nothing breaks
    untitled.setIsSelected(true);
    untitled.setIsSelected(false);
    EXPECT_FALSE(untitled.isSelected());
}

TEST(CustomGradientViewTest, HoldsOneGradientHoweverOftenItIsLaidOut) {
    CustomGradientView view;
    view.setCornerRadius(8);
    // Five widths, 10 to 50. The view is not shown, so layoutPass() is called directly instead of
    // waiting for a layout.
    for (int width = 10; width < 60; width += 10) view.resize(width, 20);
    view.layoutPass();
    EXPECT_EQ(view.gradientCount(), 1);
    view.setIsSolidColor(true);
    EXPECT_EQ(view.gradientCount(), 1);  // shown at the next layout only
    view.layoutPass();
    EXPECT_EQ(view.gradientCount(), 0);
}

TEST(BezierPathCurveViewTest, ArmingTwiceDrawsOnceAndTheDashesFollowTheLine) {
    platform::FakeClock clock;
    auto scheduler = std::make_shared<platform::FakeTimerScheduler>(clock);
    BezierPathCurveView curve;
    curve.setTimerScheduler(scheduler);
    curve.resize(200, 100);
    curve.setStartPoint({10, 90});
    curve.setEndPoint({190, 90});
    (void)curve.grab();
    EXPECT_EQ(curve.drawingPasses(), 0);  // not armed: nothing drawn

    // Arming is a flag and not a count: armed twice and painted twice, the curve makes one drawing
    // pass. grab() does the painting, so the view need not be shown.
    curve.setIsFromDashboard(true);
    curve.setIsFromDashboard(true);
    (void)curve.grab();
    (void)curve.grab();
    EXPECT_EQ(curve.drawingPasses(), 1);
    ASSERT_TRUE(curve.shapeLayer().has_value());
    // Element 0 of the path is the start and element 1 the first control point. Here x is (10 +
    // 190) / 2 = 100 and y is 90 - 20 = 70, as y grows downwards.
    const QPointF control = curve.shapeLayer()->path.elementAt(1);
    EXPECT_EQ(control, QPointF(100, 70));  // halfway across, 20 above the start
    EXPECT_FALSE(curve.dashing());
    // The dashes wait for the timer: none at the moment of drawing, running two seconds later.
    scheduler->advance(2s);
    EXPECT_TRUE(curve.dashing());
}

// Return and Space on a focused control, as Qt's conventions have them: both press a push or
// tool button; in a dialog Return presses its default button, not the focused one; a check box
// takes Space alone.
TEST(KeyboardConventionsTest, ReturnAndSpaceActAsEachKindOfControlExpects) {
    QWidget window;
    auto* push = new QPushButton(QStringLiteral("Connect"), &window);
    auto* flat = new QPushButton(QStringLiteral("Preferences"), &window);
    flat->setFlat(true);
    auto* tool = new QToolButton(&window);
    auto* box = new QCheckBox(QStringLiteral("P2P"), &window);
    auto* layout = new QVBoxLayout(&window);
    // The list's type is spelled out because the pointers have different types and none could be
    // deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{push, flat, tool, box})
        layout->addWidget(control);
    window.show();
    // Without an active window, setFocus() would only note the wish and the control would not get
    // the focus.
    QApplication::setActiveWindow(&window);

    struct Case {
        QAbstractButton* control;
        Qt::Key key;
        int clicks;
    };
    const std::vector<Case> cases = {
        {push, Qt::Key_Return, 1}, {push, Qt::Key_Enter, 1},  {push, Qt::Key_Space, 1},
        {flat, Qt::Key_Return, 1}, {tool, Qt::Key_Return, 1}, {tool, Qt::Key_Space, 1},
        {box, Qt::Key_Return, 0},  {box, Qt::Key_Space, 1},
    };
    for (const auto& c : cases) {
        int clicks = 0;
        // Controls come up in several rows, so the connection is cut after each one. A leftover
        // handler would write to a counter that no longer exists.
        auto connection =
            QObject::connect(c.control, &QAbstractButton::clicked, [&clicks] { ++clicks; });
        c.control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(c.control, c.key);
        EXPECT_EQ(clicks, c.clicks) << c.control->metaObject()->className() << " "
                                    << c.control->text().toStdString() << " key " << c.key;
        QObject::disconnect(connection);
    }

    QDialog dialog(&window);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    auto* okay = new QPushButton(QStringLiteral("Okay"), &dialog);
    // Okay starts as the default button, so a Return that went to the default and not to the
    // focused Cancel would leave cancels at 0.
    okay->setDefault(true);
    auto* row = new QHBoxLayout(&dialog);
    row->addWidget(cancel);
    row->addWidget(okay);
    int cancels = 0;
    QObject::connect(cancel, &QPushButton::clicked, [&cancels] { ++cancels; });
    dialog.show();
    cancel->setFocus(Qt::TabFocusReason);
    // A focused dialog button becomes the one Return presses, once, as Qt does it.
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_EQ(cancels, 1);
}

// A flat push button shows the ring while it has the keyboard's focus, and only then.
TEST(KeyboardConventionsTest, AFlatButtonShowsTheKeyboardFocus) {
    QWidget window;
    auto* before = new QPushButton(QStringLiteral("First"), &window);
    auto* flat = new QPushButton(QStringLiteral("Preferences"), &window);
    flat->setFlat(true);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(flat);
    window.show();
    QApplication::setActiveWindow(&window);
    // The focus starts on the first button so that a real Tab press moves it to the flat one, and
    // the plain picture is taken before that.
    before->setFocus(Qt::TabFocusReason);
    const QImage plain = flat->grab().toImage();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(flat->hasFocus());
    const QImage focused = flat->grab().toImage();
    EXPECT_NE(plain, focused);
    const QColor ring = Theme::named("ThemeColor");
    bool ringSeen = false;
    // Looks along the middle row, which crosses the ring's sides, and along row 1, near the top
    // edge. One exact match is enough, so blended edge pixels do no harm.
    for (int x = 0; x < focused.width() && !ringSeen; ++x)
        ringSeen = QColor(focused.pixel(x, focused.height() / 2)).name() == ring.name() ||
                   QColor(focused.pixel(x, 1)).name() == ring.name();
    EXPECT_TRUE(ringSeen);
}

// The kit's own button faces ring the keyboard's focus only: the focus a window hands its
// first control when it shows, or a click leaves, draws nothing.
TEST(KeyboardConventionsTest, AKitButtonFaceRingsTheKeyboardFocusOnly) {
    QWidget window;
    auto* before = new QPushButton(QStringLiteral("First"), &window);
    auto* segment = new SupportButton(&window);
    segment->setText(QStringLiteral("FAQ"));
    segment->setMinimumSize(86, 28);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(segment);
    window.show();
    QApplication::setActiveWindow(&window);
    before->setFocus(Qt::OtherFocusReason);
    const QImage plain = segment->grab().toImage();
    // The same widget gets the focus twice, first with a reason that is not the keyboard and then
    // by Tab, so the reason alone decides whether the picture changes.
    segment->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(segment->hasFocus());
    EXPECT_EQ(segment->grab().toImage(), plain) << "no ring without the keyboard";
    // Moves the focus back so that Tab has somewhere to start from and lands on the segment again.
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(segment->hasFocus());
    EXPECT_NE(segment->grab().toImage(), plain) << "the keyboard's focus is ringed";
}

// A selected tab, filled with the accent, still shows the focus: its ring takes the title's
// colour there.
TEST(KeyboardConventionsTest, ASelectedTabShowsTheFocusOnItsAccentFace) {
    QWidget window;
    auto* before = new QPushButton(QStringLiteral("First"), &window);
    auto* tab = new TabButton(&window);
    tab->setText(QStringLiteral("All"));
    // The face has the accent colour, on which a ring of that same colour would not show.
    tab->setSelectedBackgroundColor(Theme::named("ThemeColor"));
    tab->setSelectedTitleColor(Theme::named("HighlightedText"));
    tab->setSelected(true);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(tab);
    window.show();
    QApplication::setActiveWindow(&window);
    before->setFocus(Qt::TabFocusReason);
    // Taken with the tab already selected, so the fill is in both pictures and the focus is what
    // can make them differ.
    const QImage plain = tab->grab().toImage();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(tab->hasFocus());
    EXPECT_NE(tab->grab().toImage(), plain);
}

}  // namespace
}  // namespace qox::kit
