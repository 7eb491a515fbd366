/*
 * Acts as a paint device whose engine keeps pixmap draws instead of producing pixels. A QPainter
 * on the device asks metric for its size and ratio and sends its draws to the engine, where
 * pixmaps are stored with their rectangles, images and tiled pixmaps only counted, and shapes and
 * text dropped. The records gather over all painters used on the device and are not cleared.
 */
#include "support/pixmap_recorder.h"

#include <QImage>

namespace zelvo::test {

class PixmapRecorder::Engine : public QPaintEngine {
public:
    // QPainter emulates what an engine lacks, for instance by transforming a pixmap before handing
    // it over; claiming every feature keeps it from doing so.
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source) override {
        drawn.push_back({target, pixmap, source});
    }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { ++others; }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { ++others; }
    // Fills, lines and text are not kept.
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem&) override {}

    std::vector<Drawn> drawn;
    int others = 0;
};

PixmapRecorder::PixmapRecorder(QSize size, qreal pixel_ratio)
    : size_(size), pixel_ratio_(pixel_ratio), engine_(std::make_unique<Engine>()) {}

PixmapRecorder::~PixmapRecorder() = default;

QPaintEngine* PixmapRecorder::paintEngine() const { return engine_.get(); }

const std::vector<PixmapRecorder::Drawn>& PixmapRecorder::drawn() const { return engine_->drawn; }

int PixmapRecorder::other_pictures() const { return engine_->others; }

int PixmapRecorder::metric(PaintDeviceMetric metric) const {
    switch (metric) {
    case PdmWidth:
        return size_.width();
    case PdmHeight:
        return size_.height();
    case PdmWidthMM:
        // 254 / 960 is 25.4 mm per 96 dots in whole numbers, in step with the 96 dpi below: 960
        // pixels give 254 mm, 100 give 26.
        return size_.width() * 254 / 960;
    case PdmHeightMM:
        return size_.height() * 254 / 960;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return 96;
    case PdmDepth:
        return 32;
    case PdmNumColors:
        return 0;
    case PdmDevicePixelRatio:
        // The cast cuts the fraction, so a ratio of 1.5 reads as 1 here; only the scaled metric
        // carries it.
        return static_cast<int>(pixel_ratio_);
    case PdmDevicePixelRatioScaled:
        // Fixed point with Qt's factor of 65536: 1.5 becomes 98304, which Qt divides by the same
        // factor.
        return static_cast<int>(pixel_ratio_ * devicePixelRatioFScale());
    }
    return 0;
}

}  // namespace zelvo::test
