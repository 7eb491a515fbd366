#include "core/picture_formats.h"

namespace zelvo::picture_formats {
namespace {

struct PluginFormat {
    const char* format;
    const char* package;
};

const PluginFormat PLUGIN_FORMATS[] = {
    {"svg", "libqt6svg6"},
};

}  // namespace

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
