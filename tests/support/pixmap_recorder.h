#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPixmap>
#include <QRectF>

#include <memory>
#include <vector>

namespace zelvo::test {

// A paint device that keeps every picture painted on it, as the painter hands it to the device,
// and draws nothing else: it shows whether a picture was drawn as it was given or scaled first. Its
// pixel ratio stands for that of a screen.
class PixmapRecorder : public QPaintDevice {
public:
    struct Drawn {
        QRectF target;  // in the device's independent pixels
        QPixmap pixmap;
        QRectF source;  // in the pixmap's own pixels
    };

    explicit PixmapRecorder(QSize size, qreal pixel_ratio = 1.0);
    ~PixmapRecorder() override;

    QPaintEngine* paintEngine() const override;
    const std::vector<Drawn>& drawn() const;
    // Pictures that reached the device in another way than as a pixmap (an image, a tiled pixmap).
    int other_pictures() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    const QSize size_;
    const qreal pixel_ratio_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace zelvo::test
