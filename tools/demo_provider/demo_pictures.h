#pragma once

#include "demo_catalogue.h"

#include <QImage>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zelvo::demo {

// The logo sent as SVG: a flag of two halves, left and right, in these colours.
inline constexpr const char* VECTOR_LOGO_LEFT = "#D32F2F";
inline constexpr const char* VECTOR_LOGO_RIGHT = "#1976D2";

// Posters, logos and stills of the demo catalogue, drawn by this program: a coloured ground made
// from the item's seed with its title on it. Logos are PNG with a transparent margin, the one
// vector logo SVG, the rest JPEG. Needs a QGuiApplication (fonts).
class DemoPictures {
public:
    struct Picture {
        std::shared_ptr<const std::string> bytes;
        std::string content_type;
    };

    // The encoded picture for an address path, drawn at the first request and kept. Safe to call
    // from several threads; drawing runs one picture at a time.
    Picture get(const std::string& path, const PictureDescription& description);

    // Null for the vector logo, which is no picture but a drawing.
    static QImage draw(const PictureDescription& description);
    static std::string vector_logo();

private:
    std::mutex mutex_;
    std::map<std::string, Picture> drawn_;
};

}  // namespace zelvo::demo
