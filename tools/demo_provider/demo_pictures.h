#pragma once

#include "demo_catalogue.h"

#include <QImage>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zelvo::demo {

// Posters, logos and stills of the demo catalogue, drawn by this program: a coloured ground made
// from the item's seed with its title on it. Logos are PNG with a transparent margin, the rest
// JPEG. Needs a QGuiApplication (fonts).
class DemoPictures {
public:
    struct Picture {
        std::shared_ptr<const std::string> bytes;
        std::string content_type;
    };

    // The encoded picture for an address path, drawn at the first request and kept. Safe to call
    // from several threads; drawing runs one picture at a time.
    Picture get(const std::string& path, const PictureDescription& description);

    static QImage draw(const PictureDescription& description);

private:
    std::mutex mutex_;
    std::map<std::string, Picture> drawn_;
};

}  // namespace zelvo::demo
