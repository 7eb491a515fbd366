#include "core/picture_formats.h"

#include <cstring>

namespace zelvo::picture_formats {
namespace {

struct PluginFormat {
    const char* format;
    const char* package;
};

const PluginFormat PLUGIN_FORMATS[] = {
    {"svg", "libqt6svg6"},
};

// Runs through the JPEG's segments and entropy-coded scans to its end marker; false when the bytes
// end first. A structure this walk does not follow is left to the decoder.
bool jpeg_whole(const unsigned char* b, qsizetype n) {
    qsizetype pos = 2;
    while (true) {
        if (pos >= n) return false;
        if (b[pos] != 0xFF) return true;
        while (pos < n && b[pos] == 0xFF) ++pos;
        if (pos >= n) return false;
        const unsigned char marker = b[pos++];
        if (marker == 0xD9) return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (pos + 2 > n) return false;
        const qsizetype length = (qsizetype(b[pos]) << 8) | b[pos + 1];
        if (length < 2) return true;
        if (pos + length > n) return false;
        pos += length;
        if (marker != 0xDA) continue;
        // The scan: a 0xFF in it is followed by a stuffed zero or a restart marker; anything else
        // is the next marker.
        while (true) {
            if (pos >= n) return false;
            if (b[pos] != 0xFF) {
                ++pos;
                continue;
            }
            if (pos + 1 >= n) return false;
            const unsigned char next = b[pos + 1];
            if (next == 0xFF) {
                ++pos;
            } else if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                pos += 2;
            } else {
                break;
            }
        }
    }
}

// Runs through the PNG's chunks to IEND; false when the bytes end first.
bool png_whole(const unsigned char* b, qsizetype n) {
    qsizetype pos = 8;
    while (true) {
        if (pos + 8 > n) return false;
        const qint64 length = (qint64(b[pos]) << 24) | (qint64(b[pos + 1]) << 16) | (qint64(b[pos + 2]) << 8) | b[pos + 3];
        if (pos + 12 + length > n) return false;
        if (std::memcmp(b + pos + 4, "IEND", 4) == 0) return true;
        pos += 12 + length;
    }
}

}  // namespace

bool whole(const QByteArray& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xD8) return jpeg_whole(b, n);
    static constexpr unsigned char PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(b, PNG_SIGNATURE, 8) == 0) return png_whole(b, n);
    return true;
}

QStringList missing(const QList<QByteArray>& supported) {
    QStringList absent;
    for (const PluginFormat& plugin : PLUGIN_FORMATS) {
        if (!supported.contains(QByteArray(plugin.format))) absent << QString::fromLatin1(plugin.format);
    }
    return absent;
}

QString warning(const QStringList& missing_formats) {
    if (missing_formats.isEmpty()) return {};
    QStringList packages;
    for (const PluginFormat& plugin : PLUGIN_FORMATS) {
        if (missing_formats.contains(QLatin1String(plugin.format))) packages << QString::fromLatin1(plugin.package);
    }
    return QStringLiteral("Qt cannot decode %1 pictures here (install the Debian package %2): logos and posters "
                          "sent in that format will not show.")
        .arg(missing_formats.join(QStringLiteral(", ")), packages.join(QStringLiteral(", ")));
}

}  // namespace zelvo::picture_formats
