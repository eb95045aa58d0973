#include "ui/kit/cached_label.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace qox::kit {
namespace {

// Largest difference of any channel between two grabs of the same size.
int largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

// A cached label looks like a plain one (up to rounding of the text's edges) through every change
// of what it shows, so a kept picture is never stale.
TEST(CachedLabelTest, PaintsAsALabelThroughEveryChange) {
    QLabel plain;
    CachedLabel cached;
    const std::vector<std::pair<const char*, std::function<void(QLabel&)>>> steps = {
        {"text", [](QLabel& l) { l.setText(QStringLiteral("Connected!")); }},
        {"bold font",
         [](QLabel& l) {
             QFont font = l.font();
             font.setPixelSize(28);
             font.setBold(true);
             l.setFont(font);
         }},
        {"alignment", [](QLabel& l) { l.setAlignment(Qt::AlignCenter); }},
        {"new text", [](QLabel& l) { l.setText(QStringLiteral("1:02:05")); }},
        {"style sheet colour",
         [](QLabel& l) { l.setStyleSheet(QStringLiteral("color: #3ecf8e;")); }},
        {"size", [](QLabel& l) { l.resize(120, 40); }},
        {"disabled", [](QLabel& l) { l.setEnabled(false); }},
        {"rich text", [](QLabel& l) { l.setText(QStringLiteral("<b>Frankfurt</b> 185.0.2.17")); }},
        {"plain again", [](QLabel& l) { l.setText(QStringLiteral("Frankfurt")); }},
    };
    plain.resize(260, 48);
    cached.resize(260, 48);
    for (const auto& [name, step] : steps) {
        step(plain);
        step(cached);
        EXPECT_LE(largestDifference(plain.grab().toImage(), cached.grab().toImage()), 1) << name;
    }
}

// With eliding on, a name longer than its box ends in an ellipsis and keeps its whole text
// in the tool tip; the layout may give it less room than its text.
TEST(CachedLabelTest, ElidesALongNameAndShowsItWholeInTheToolTip) {
    CachedLabel label;
    label.setElideMode(Qt::ElideRight);
    const QString name = QStringLiteral("Santa Cruz de la Sierra, BO");
    label.setText(name);
    EXPECT_LT(label.minimumSizeHint().width(), label.sizeHint().width());
    label.resize(label.sizeHint().width() + 4, 30);
    label.grab();
    EXPECT_TRUE(label.toolTip().isEmpty()) << "the whole name fits";
    label.resize(label.sizeHint().width() / 2, 30);
    label.grab();
    EXPECT_EQ(label.toolTip(), name);

    // What shows is the elided text, drawn as a plain label would draw it.
    QLabel plain(label.fontMetrics().elidedText(name, Qt::ElideRight, label.width()));
    plain.resize(label.size());
    EXPECT_LE(largestDifference(plain.grab().toImage(), label.grab().toImage()), 1);
}

}  // namespace
}  // namespace qox::kit
