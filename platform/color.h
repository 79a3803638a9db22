// Colours of the toolkit layer (private to platform/): the program passes
// 24-bit RGB integers 0xRRGGBB.
#pragma once

#include <QColor>

inline QColor Rgb(int rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb & 0xFFFFFF));
}

inline int ToRgb(const QColor& color) {
    return static_cast<int>(color.rgb() & 0xFFFFFF);
}

inline bool ValidRgb(int rgb) {
    return rgb >= 0 && rgb <= 0xFFFFFF;
}
