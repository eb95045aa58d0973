#pragma once

#include "ui/kit/kit_geometry.h"

#include <QRect>
#include <QRectF>

namespace qox::kit {

// Between the kit's plain frames and Qt's.
inline Rect toKitRect(const QRect& rect) {
    return {static_cast<double>(rect.x()), static_cast<double>(rect.y()),
            static_cast<double>(rect.width()), static_cast<double>(rect.height())};
}

inline QRect toQRect(const Rect& rect) {
    return QRectF(rect.x, rect.y, rect.width, rect.height).toRect();
}

}  // namespace qox::kit
