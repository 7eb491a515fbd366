#include "core/picture_fit.h"

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace zelvo {

QSize PictureSize::pixels_for(const QSize& picture) const {
    if (as_stored()) return picture;
    QSize shown = box;
    if (fit == Fit::inside) {
        // The rule of an icon painting itself into a rectangle.
        shown = picture;
        if (shown.width() > box.width() || shown.height() > box.height()) shown.scale(box, Qt::KeepAspectRatio);
    }
    const QSize pixels = (QSizeF(shown) * pixel_ratio).toSize();
    return pixels.expandedTo(QSize(1, 1));
}

bool PictureSize::operator==(const PictureSize& other) const {
    return box == other.box && pixel_ratio == other.pixel_ratio && fit == other.fit;
}

bool PictureSize::operator<(const PictureSize& other) const {
    return std::tuple(box.width(), box.height(), pixel_ratio, fit) <
           std::tuple(other.box.width(), other.box.height(), other.pixel_ratio, other.fit);
}

namespace picture_fit {
namespace {

// The source pixels one target pixel along an axis is made of, and their weights (summing to 1).
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Taps> taps_for(int from, int to) {
    std::vector<Taps> all(static_cast<std::size_t>(to));
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        Taps& taps = all[static_cast<std::size_t>(i)];
        if (to < from) {
            // Each source pixel counts by how much of it the target pixel covers.
            const double begin = i * step;
            const double end = (i + 1) * step;
            taps.first = static_cast<int>(begin);
            const int last = std::min(from - 1, static_cast<int>(std::ceil(end)) - 1);
            for (int j = taps.first; j <= last; ++j) {
                const double covered = std::min(end, j + 1.0) - std::max(begin, static_cast<double>(j));
                taps.weights.push_back(static_cast<float>(covered / step));
            }
        } else {
            const double centre = std::clamp((i + 0.5) * step - 0.5, 0.0, from - 1.0);
            taps.first = static_cast<int>(centre);
            const double next = centre - taps.first;
            if (taps.first + 1 < from && next > 0) taps.weights = {static_cast<float>(1 - next), static_cast<float>(next)};
            else taps.weights = {1.0F};
        }
    }
    return all;
}

// The picture's rows as 32-bit pixels of one format, converted a strip at a time: Qt converts a
// strip this small on the calling thread, a whole large picture on its global pool.
class Rows {
public:
    Rows(const QImage& picture, QImage::Format format) : picture_(picture), format_(format) {
        strip_rows_ = std::max(1, (1 << 16) / std::max(1, picture.width()));
    }

    // Rows are read in order, each once.
    const QRgb* row(int y) {
        if (picture_.format() == format_) return reinterpret_cast<const QRgb*>(picture_.constScanLine(y));
        if (strip_.isNull() || y >= strip_first_ + strip_.height()) {
            strip_first_ = y;
            const int rows = std::min(strip_rows_, picture_.height() - y);
            QImage strip(picture_.constScanLine(y), picture_.width(), rows, picture_.bytesPerLine(), picture_.format());
            if (!picture_.colorTable().isEmpty()) strip.setColorTable(picture_.colorTable());
            strip_ = strip.convertToFormat(format_);
        }
        return reinterpret_cast<const QRgb*>(strip_.constScanLine(y - strip_first_));
    }

private:
    const QImage& picture_;
    const QImage::Format format_;
    int strip_rows_ = 1;
    int strip_first_ = 0;
    QImage strip_;
};

constexpr int CHANNELS = 4;

std::uint8_t channel_of(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

QImage resampled(const QImage& picture, const QSize& pixels) {
    if (picture.isNull() || pixels.isEmpty()) return {};
    const bool transparent = picture.hasAlphaChannel();
    const QImage::Format format = transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const int from_width = picture.width();
    const int from_height = picture.height();
    const int width = pixels.width();
    const int height = pixels.height();
    if (pixels == picture.size() && picture.format() == QImage::Format_RGB32) return picture;
    Rows rows(picture, format);
    QImage result(width, height, format);
    bool opaque = true;
    if (pixels == picture.size()) {
        for (int y = 0; y < height; ++y) {
            const QRgb* source = rows.row(y);
            auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
            std::copy(source, source + width, line);
            if (transparent) opaque = opaque && std::all_of(line, line + width, [](QRgb p) { return qAlpha(p) == 255; });
        }
        if (transparent && opaque) result.reinterpretAsFormat(QImage::Format_RGB32);
        return result;
    }

    const std::vector<Taps> across = taps_for(from_width, width);
    const std::vector<Taps> down = taps_for(from_height, height);
    // Across first, every source row into floats; then down into the target.
    std::vector<float> half(static_cast<std::size_t>(width) * from_height * CHANNELS);
    for (int y = 0; y < from_height; ++y) {
        const QRgb* source = rows.row(y);
        float* out = &half[static_cast<std::size_t>(y) * width * CHANNELS];
        for (const Taps& taps : across) {
            float a = 0, r = 0, g = 0, b = 0;
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const QRgb pixel = source[taps.first + static_cast<int>(k)];
                const float weight = taps.weights[k];
                a += weight * static_cast<float>(qAlpha(pixel));
                r += weight * static_cast<float>(qRed(pixel));
                g += weight * static_cast<float>(qGreen(pixel));
                b += weight * static_cast<float>(qBlue(pixel));
            }
            *out++ = a;
            *out++ = r;
            *out++ = g;
            *out++ = b;
        }
    }

    for (int y = 0; y < height; ++y) {
        const Taps& taps = down[static_cast<std::size_t>(y)];
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            float sum[CHANNELS] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const float* in = &half[(static_cast<std::size_t>(taps.first) + k) * width * CHANNELS +
                                        static_cast<std::size_t>(x) * CHANNELS];
                for (int c = 0; c < CHANNELS; ++c) sum[c] += taps.weights[k] * in[c];
            }
            const std::uint8_t alpha = transparent ? channel_of(sum[0]) : 255;
            // Premultiplied: no colour above its alpha.
            const auto colour = [&](float value) { return std::min(channel_of(value), alpha); };
            line[x] = qRgba(colour(sum[1]), colour(sum[2]), colour(sum[3]), alpha);
            opaque = opaque && alpha == 255;
        }
    }
    // Opaque after all: the window system keeps it without an alpha channel.
    if (transparent && opaque) result.reinterpretAsFormat(QImage::Format_RGB32);
    return result;
}

QImage fitted(const QImage& picture, const PictureSize& size) {
    if (picture.isNull()) return {};
    QImage shown = resampled(picture, size.pixels_for(picture.size()));
    if (!size.as_stored()) shown.setDevicePixelRatio(size.pixel_ratio);
    return shown;
}

}  // namespace picture_fit
}  // namespace zelvo
