/*
 * Gives the whole application one fixed look: it installs the Fusion style, fills a palette from
 * five shared colours plus Qt's red and white, and sets that palette last.
 */
#include "app/palette.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyleFactory>

namespace qox::app {

void applyDarkAppearance(QApplication& application) {
    // QApplication takes ownership of the created style. Fusion draws its controls from the
    // palette, which native styles may partly ignore.
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    const QColor window(0x1e, 0x20, 0x26);
    const QColor base(0x16, 0x18, 0x1d);
    const QColor text(0xe8, 0xea, 0xef);
    const QColor disabledText(0x7a, 0x7e, 0x88);
    const QColor accent(0x3d, 0x8b, 0xfd);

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
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    // setColor() without a group writes all three colour groups, so these overrides must follow
    // the general calls: disabled Text is first e8eaef, then 7a7e88. In the opposite order
    // disabled text would look enabled.
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    application.setPalette(palette);
}

}  // namespace qox::app
