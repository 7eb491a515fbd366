#include "core/picture_fit.h"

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

// Weights are counted in 65536ths. A pixel's four channels are summed in the 32-bit lanes of two
// 64-bit words, blue and red in one, green and alpha in the other: two multiplications per source
// pixel, and no sum overflows (255 x 65536 < 2^32).
constexpr std::uint32_t WHOLE = 1U << 16;
constexpr std::uint64_t LANES = 0x000000ff000000ffULL;
constexpr std::uint64_t HALF_IN_EACH_LANE = 0x0000800000008000ULL;

struct Sums {
    std::uint64_t blue_red = 0;
    std::uint64_t green_alpha = 0;

    void add(QRgb pixel, std::uint32_t weight) {
        const std::uint64_t wide = pixel;
        blue_red += ((wide | (wide << 16)) & 0x00ff000000ffULL) * weight;
        green_alpha += (((wide >> 8) | (wide << 8)) & 0x00ff000000ffULL) * weight;
    }
    QRgb pixel() const {
        const std::uint64_t br = ((blue_red + HALF_IN_EACH_LANE) >> 16) & LANES;
        const std::uint64_t ga = ((green_alpha + HALF_IN_EACH_LANE) >> 16) & LANES;
        return static_cast<QRgb>((br | (br >> 16) | (ga << 8) | (ga >> 8)) & 0xffffffffULL);
    }
};

// For each target pixel along an axis: the source pixels it is made of (from first, `width` of
// them at most, padded with zero weights) and their weights, summing to WHOLE.
struct Taps {
    int width = 1;
    std::vector<int> first;
    std::vector<std::uint32_t> weights;
};

Taps taps_for(int from, int to) {
    Taps taps;
    const double step = static_cast<double>(from) / to;
    taps.width = to < from ? static_cast<int>(std::ceil(step)) + 1 : 2;
    taps.first.resize(static_cast<std::size_t>(to));
    taps.weights.assign(static_cast<std::size_t>(to) * static_cast<std::size_t>(taps.width), 0);
    for (int i = 0; i < to; ++i) {
        std::uint32_t* weights = &taps.weights[static_cast<std::size_t>(i) * static_cast<std::size_t>(taps.width)];
        std::vector<double> exact;
        int first = 0;
        if (to < from) {
            // Each source pixel counts by how much of it the target pixel covers.
            const double begin = i * step;
            const double end = (i + 1) * step;
            first = static_cast<int>(begin);
            const int last = std::min({from - 1, static_cast<int>(std::ceil(end)) - 1, first + taps.width - 1});
            for (int j = first; j <= last; ++j) {
                exact.push_back((std::min(end, j + 1.0) - std::max(begin, static_cast<double>(j))) / step);
            }
        } else {
            // Growing: between the two nearest source pixels.
            const double centre = std::clamp((i + 0.5) * step - 0.5, 0.0, from - 1.0);
            first = std::min(static_cast<int>(centre), std::max(0, from - 2));
            const double next = centre - first;
            exact = {1 - next, next};
            if (from == 1) exact = {1.0};
        }
        taps.first[static_cast<std::size_t>(i)] = first;
        // Rounded as running totals, so that the weights sum to exactly WHOLE.
        double total = 0;
        std::uint32_t given = 0;
        for (std::size_t k = 0; k < exact.size(); ++k) {
            total += exact[k];
            const auto upto = static_cast<std::uint32_t>(std::min<long>(WHOLE, std::lround(total * WHOLE)));
            weights[k] = upto - given;
            given = upto;
        }
        weights[exact.size() - 1] += WHOLE - given;
    }
    return taps;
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

bool opaque_line(const QRgb* line, int width) {
    return std::all_of(line, line + width, [](QRgb pixel) { return qAlpha(pixel) == 255; });
}

}  // namespace

QImage resampled(const QImage& picture, const QSize& pixels) {
    if (picture.isNull() || pixels.isEmpty()) return {};
    const bool transparent = picture.hasAlphaChannel();
    const QImage::Format format = transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (pixels == picture.size() && picture.format() == QImage::Format_RGB32) return picture;
    const int from_height = picture.height();
    const int width = pixels.width();
    const int height = pixels.height();
    Rows rows(picture, format);
    QImage result(width, height, format);
    bool opaque = true;

    if (pixels == picture.size()) {
        for (int y = 0; y < height; ++y) {
            const QRgb* source = rows.row(y);
            auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
            std::copy(source, source + width, line);
            opaque = opaque && opaque_line(line, width);
        }
    } else {
        // Across first, every source row; then down, a target row at a time.
        const int from_width = picture.width();
        const Taps across = taps_for(from_width, width);
        const Taps down = taps_for(from_height, height);
        std::vector<QRgb> half(static_cast<std::size_t>(width) * static_cast<std::size_t>(from_height));
        for (int y = 0; y < from_height; ++y) {
            const QRgb* source = rows.row(y);
            QRgb* out = &half[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)];
            const std::uint32_t* weights = across.weights.data();
            for (int x = 0; x < width; ++x, weights += across.width) {
                const int first = across.first[static_cast<std::size_t>(x)];
                const QRgb* from = source + first;
                const int count = std::min(across.width, from_width - first);
                Sums sums;
                for (int k = 0; k < count; ++k) sums.add(from[k], weights[k]);
                out[x] = sums.pixel();
            }
        }
        std::vector<Sums> sums(static_cast<std::size_t>(width));
        for (int y = 0; y < height; ++y) {
            std::fill(sums.begin(), sums.end(), Sums());
            const int first = down.first[static_cast<std::size_t>(y)];
            const std::uint32_t* weights = &down.weights[static_cast<std::size_t>(y) * static_cast<std::size_t>(down.width)];
            for (int k = 0; k < down.width && first + k < from_height; ++k) {
                if (weights[k] == 0) continue;
                const QRgb* in = &half[static_cast<std::size_t>(first + k) * static_cast<std::size_t>(width)];
                for (int x = 0; x < width; ++x) sums[static_cast<std::size_t>(x)].add(in[x], weights[k]);
            }
            auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
            for (int x = 0; x < width; ++x) line[x] = sums[static_cast<std::size_t>(x)].pixel();
            opaque = opaque && (!transparent || opaque_line(line, width));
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
