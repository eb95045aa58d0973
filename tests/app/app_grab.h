#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QWidget>

namespace qox::app::testing {

// A PNG of `widget` as it is painted now, in the app's grab folder, to look at.
inline void grab(QWidget& widget, const QString& name) {
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QStringLiteral(QOX_APP_GRABS_DIR "/") + name + ".png"));
}

}  // namespace qox::app::testing
