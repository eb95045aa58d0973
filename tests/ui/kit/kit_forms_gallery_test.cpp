// The form and list controls in each state, in English and Polish, grabbed to
// ui-grabs/kit/forms/<control>-<state>-<language>.png and checked on a few pixels.
#include "core/localizer.h"
#include "platform/bundle.h"
#include "ui/kit/anchored_popover.h"
#include "ui/kit/custom_buttons.h"
#include "ui/kit/limited_text_edit.h"
#include "ui/kit/row_list_view.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/theme.h"
#include "ui/kit/toggle_switch.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace qox::kit {
namespace {

// Saves the widget's picture under the given name and returns it for pixel checks. A failed save
// is reported, but the image is still returned, so the checks that follow run anyway.
QImage shootForm(QWidget* widget, const QString& name) {
    // The macro is joined to "/forms" by the preprocessor's literal concatenation, so it must be
    // defined as a string literal.
    const QString folder = QStringLiteral(QOX_GRABS_DIR "/forms");
    QDir().mkpath(folder);
    const QImage image = widget->grab().toImage();
    EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Adds up the differences of red, green and blue and leaves alpha out, so the result runs from 0
// to 765. For example (10, 20, 30) and (20, 10, 35) are 10 + 10 + 5 = 25 apart.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

bool near(const QImage& image, QPoint at, const QColor& expected, int tolerance = 40) {
    // The tolerance is inclusive and applies to the sum over the channels, not to each one: with
    // 40, a single channel may be off by 40 if the other two match.
    return distance(image.pixelColor(at), expected) <= tolerance;
}

// Whether anything but the background (the top-left pixel's colour) is drawn in `box`.
bool drawnIn(const QImage& image, const QRect& box) {
    // This relies on the control drawing nothing in its top-left corner, since that pixel is what
    // the others are compared with.
    const QColor background = image.pixelColor(0, 0);
    // bottom() and right() are the last row and column inside the box, hence <=. The box must lie
    // within the image, as pixelColor has no valid answer outside it.
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (distance(image.pixelColor(x, y), background) > 60) return true;
        }
    }
    return false;
}

// Runs each test once per language code. The code selects the localizer's language and ends the
// picture's name, so the runs don't overwrite one another's files.
class KitFormsGalleryTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        localizer = std::make_shared<core::Localizer>(
            std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
        // A fatal failure in SetUp keeps the test body from running, so no pictures are taken in
        // the wrong language or without an active window.
        ASSERT_TRUE(localizer->setLanguage(GetParam()).ok());
        page.resize(420, 560);
        page.setAutoFillBackground(true);
        page.show();
        page.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page, 20000));
    }

    QString text(const char* key) const { return QString::fromStdString(localizer->string(key)); }
    QString name(const char* control, const char* state) const {
        // For example "toggle", "off" and "en" give toggle-off-en.
        return QStringLiteral("%1-%2-%3")
            .arg(QLatin1String(control), QLatin1String(state), QLatin1String(GetParam()));
    }

    std::shared_ptr<core::Localizer> localizer;
    // Parent of the controls under test, which are made with new and deleted along with it when
    // the fixture goes.
    QWidget page;
};

TEST_P(KitFormsGalleryTest, ToggleSwitchInEveryState) {
    auto* row = new QWidget(&page);
    auto* layout = new QHBoxLayout(row);
    auto* title = new QLabel(text("dashboard.kill.switch"), row);
    auto* toggle = new ToggleSwitch(row);
    toggle->setAccessibleName(title->text());
    layout->addWidget(title, 1);
    layout->addWidget(toggle);
    row->setGeometry(0, 0, 260, 40);
    row->show();
    // Read after show(), once the layout has placed the toggle. The points are in the row's
    // coordinates because the row is what gets grabbed.
    const QPoint track = toggle->geometry().topLeft() + QPoint(23, 5);
    const QPoint knobOff = toggle->geometry().topLeft() + QPoint(14, 14);

    QImage image = shootForm(row, name("toggle", "off"));
    EXPECT_TRUE(near(image, track, Theme::named("ToggleOffColor")));
    EXPECT_TRUE(near(image, knobOff, Qt::white));
    // The hover state is set by attribute, so the picture doesn't depend on where the pointer is.
    toggle->setAttribute(Qt::WA_UnderMouse, true);
    shootForm(row, name("toggle", "off-hover"));
    toggle->setAttribute(Qt::WA_UnderMouse, false);
    toggle->setDown(true);
    image = shootForm(row, name("toggle", "off-pressed"));
    // The tolerance is tightened to 8 because the pressed shade may be close to the normal one; it
    // only has to differ visibly from it.
    EXPECT_FALSE(near(image, track, Theme::named("ToggleOffColor"), 8));
    toggle->setDown(false);
    toggle->setChecked(true);
    image = shootForm(row, name("toggle", "on"));
    EXPECT_TRUE(near(image, track, Theme::named("ThemeColor")));
    // Once the toggle is on, the knob has left this spot, so it must no longer be white.
    EXPECT_FALSE(near(image, knobOff, Qt::white));
    // The reason matters: the ring is drawn for keyboard focus and not for focus from a click.
    toggle->setFocus(Qt::TabFocusReason);
    image = shootForm(row, name("toggle", "on-focused"));
    EXPECT_TRUE(toggle->showsFocusRing());
    const QPoint top = toggle->geometry().topLeft();
    // The ring's upper edge may fall on row 0 or row 1, so either will do, with a wide tolerance.
    // On failure the top three pixels are printed to show where it went.
    EXPECT_TRUE(near(image, top + QPoint(23, 0), Theme::named("ThemeColor"), 90) ||
                near(image, top + QPoint(23, 1), Theme::named("ThemeColor"), 90))
        << image.pixelColor(top + QPoint(23, 0)).name().toStdString() << " "
        << image.pixelColor(top + QPoint(23, 1)).name().toStdString() << " "
        << image.pixelColor(top + QPoint(23, 2)).name().toStdString();
    toggle->setEnabled(false);
    image = shootForm(row, name("toggle", "on-disabled"));
    EXPECT_FALSE(near(image, track, Theme::named("ThemeColor"), 20));
    toggle->setChecked(false);
    shootForm(row, name("toggle", "off-disabled"));
}

TEST_P(KitFormsGalleryTest, ButtonInEveryState) {
    const QColor fill = Theme::named("ThemeColor");
    auto* button = new CustomButton(&page);
    button->setText(text("vpn.connect"));
    button->setBackgroundColor(fill);
    button->setGeometry(10, 10, 140, 40);
    button->show();
    // In the button's own coordinates, since here the button itself is grabbed, and near a corner
    // to keep away from the text in the middle.
    const QPoint inside(6, 6);
    QImage image = shootForm(button, name("button", "normal"));
    EXPECT_TRUE(near(image, inside, fill, 10));
    button->setAttribute(Qt::WA_UnderMouse, true);
    image = shootForm(button, name("button", "hover"));
    // Hovering must lighten the fill and pressing must darken it, so the two states can be told
    // apart from each other as well as from the normal one.
    EXPECT_GT(image.pixelColor(inside).lightness(), fill.lightness());
    button->setAttribute(Qt::WA_UnderMouse, false);
    button->setDown(true);
    image = shootForm(button, name("button", "pressed"));
    EXPECT_LT(image.pixelColor(inside).lightness(), fill.lightness());
    button->setDown(false);
    button->setFocus(Qt::TabFocusReason);
    image = shootForm(button, name("button", "focused"));
    // Samples the left edge halfway down the button's height of 40, where the focused look has to
    // stay near the fill colour.
    EXPECT_TRUE(near(image, {1, 20}, fill, 60));
    button->setEnabled(false);
    image = shootForm(button, name("button", "disabled"));
    EXPECT_FALSE(near(image, inside, fill, 20));
}

TEST_P(KitFormsGalleryTest, ListEmptyLongAndWithSections) {
    auto* list = new RowListView(&page);
    list->setGeometry(0, 0, 360, 400);
    list->setPlaceholderText(text("empty.locations"));
    list->show();
    QImage image = shootForm(list, name("list", "empty"));
    // The list is 360 by 400, so this box, 240 wide from x = 60 and 30 high from y = 185, is
    // centred on its middle at (180, 200).
    EXPECT_TRUE(drawnIn(image, QRect(60, 185, 240, 30))) << "the placeholder is in the middle";
    EXPECT_FALSE(drawnIn(image, QRect(0, 0, 360, 60)));

    const bool polish = QLatin1String(GetParam()) == QLatin1String("pl");
    const std::vector<std::pair<std::string, std::string>> places = {
        {"de", polish ? "Niemcy" : "Germany"},
        {"pl", polish ? "Polska" : "Poland"},
        {"fr", polish ? "Francja" : "France"},
        {"jp", polish ? "Japonia" : "Japan"},
        {"us", polish ? "Stany Zjednoczone" : "United States"},
        {"gb", polish ? "Wielka Brytania" : "United Kingdom"}};
    std::vector<ListRow> rows;
    rows.push_back(ListRow::section(localizer->string("dashboard.recommended")));
    for (int i = 0; i < 2000; ++i) {
        // The opening section and the rows for i = 0 and 1 take model rows 0 to 2, then the
        // separator is 3, the second section 4, and i = 2 lands on 5. From there on the model row
        // is i + 3, which makes 2003 in all.
        if (i == 2) rows.push_back(ListRow::separator());
        if (i == 2) rows.push_back(ListRow::section(polish ? "Wszystkie" : "All locations"));
        const auto& place = places[static_cast<std::size_t>(i) % places.size()];
        ListRow row;
        row.id = std::to_string(i);
        row.flagCode = place.first;
        row.title = place.second;
        // Every third row has no subtitle, and stars and arrows follow other cycles, so the
        // pictures show the row's parts in different combinations.
        row.subtitle = i % 3 == 0 ? "" : (polish ? "Miasto " : "City ") + std::to_string(i);
        row.showsStar = true;
        row.starred = i % 4 == 1;
        row.hasArrow = i % 2 == 0;
        rows.push_back(std::move(row));
    }
    list->rows()->setRows(std::move(rows));
    // Model row 2 is the entry for i = 1, an ordinary row; rows 0, 3 and 4 are sections or the
    // separator.
    list->setCurrentIndex(list->model()->index(2, 0));
    image = shootForm(list, name("list", "sections"));
    const QRect selected = list->visualRect(list->model()->index(2, 0));
    EXPECT_TRUE(
        near(image, selected.topLeft() + QPoint(200, 4), Theme::named("ListRowSelected"), 30));
    EXPECT_EQ(list->model()->rowCount(), 2003);
    list->scrollTo(list->model()->index(1500, 0), QAbstractItemView::PositionAtTop);
    shootForm(list, name("list", "2000-rows"));
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    image = shootForm(list, name("list", "2000-rows-end"));
    // Scrolled to the end, a point 10 pixels above the list's bottom must still hit a row, so no
    // gap is left below the last one.
    EXPECT_TRUE(list->indexAt({20, 390}).isValid());
}

TEST_P(KitFormsGalleryTest, FieldsAndPopover) {
    auto* field = new LimitedTextEdit(40, &page);
    field->setGeometry(10, 10, 300, 100);
    field->show();
    field->setPlainText(text("empty.locations"));
    shootForm(field, name("textarea", "counter"));
    // Fifty characters go into a field that takes 40, so the picture shows the counter at its
    // limit.
    field->setPlainText(QString(50, QLatin1Char('x')));
    EXPECT_TRUE(field->nearLimit());
    shootForm(field, name("textarea", "full"));
    auto* search = new CustomSearchField(&page);
    search->setPlaceholderText(text("empty.locations"));
    search->setGeometry(10, 130, 300, 32);
    search->show();
    search->setFocus(Qt::TabFocusReason);
    shootForm(search, name("search", "focused"));

    auto* anchor = new QLabel(QStringLiteral("i"), &page);
    anchor->setGeometry(10, 200, 20, 20);
    anchor->show();
    auto* popover = new AnchoredPopover(new QLabel(text("dashboard.kill.switch")), anchor);
    popover->showAnchored();
    // The popover is a window of its own, so the page being active says nothing about it and its
    // exposure is waited for separately.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    const QImage image = shootForm(popover, name("popover", "shown"));
    // In the middle column the border is on row 0 and the background has begun by row 3.
    EXPECT_TRUE(near(image, {popover->width() / 2, 3}, Theme::named("AlertBackground"), 20));
    EXPECT_TRUE(near(image, {popover->width() / 2, 0}, Theme::named("BorderColor2"), 20));
    popover->close();
}

// Four tests and two languages make eight runs.
INSTANTIATE_TEST_SUITE_P(Languages, KitFormsGalleryTest, ::testing::Values("en", "pl"));

}  // namespace
}  // namespace qox::kit
