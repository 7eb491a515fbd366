#pragma once

namespace zelvo {

class ImageLoader;

// A page that owns a poster loader and lends it to the widgets it builds.
class ImageLoaderHost {
public:
    virtual ~ImageLoaderHost() = default;
    virtual ImageLoader* image_loader() = 0;
};

}  // namespace zelvo
