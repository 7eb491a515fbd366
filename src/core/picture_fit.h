#pragma once

#include <QImage>
#include <QSize>

namespace zelvo {

// The size a picture is shown at, so that it can be delivered ready to draw: a widget that draws it
// then never scales it. The default is the picture as it is stored.
struct PictureSize {
    enum class Fit {
        // Scaled down to fit in the box with its aspect kept, never enlarged: as an icon paints itself.
        inside,
        // Stretched over the whole box: as a label with scaled contents, or a logo drawn into its square.
        fill,
    };

    QSize box;  // in device-independent pixels; empty: as stored
    qreal pixel_ratio = 1.0;
    Fit fit = Fit::inside;

    bool as_stored() const { return box.isEmpty(); }
    // The size, in the screen's pixels, of a picture of `picture` pixels shown this way.
    QSize pixels_for(const QSize& picture) const;

    bool operator==(const PictureSize& other) const;
    bool operator<(const PictureSize& other) const;
};

namespace picture_fit {

// The picture at the size it is shown at, with the screen's pixel ratio, in the form a pixmap of the
// window system keeps (so that turning it into one converts and scans nothing). Null for a null picture.
QImage fitted(const QImage& picture, const PictureSize& size);

// The picture smoothly scaled to `pixels` (the same size: only converted): the average of the pixels
// a target pixel covers when shrinking, between the nearest two when growing, each axis on its own.
// RGB32, or premultiplied ARGB32 when the picture has transparent pixels. Everything runs on the
// calling thread: Qt's own smooth scaling and its conversions of large pictures wait for the global
// pool, which the GUI thread's own scaling shares.
QImage resampled(const QImage& picture, const QSize& pixels);

}  // namespace picture_fit
}  // namespace zelvo
