/*
 * Adds nothing to the shared poster card painter but the "cover" argument.
 */
#include "ui/series/series_delegate.h"

namespace zelvo {

SeriesDelegate::SeriesDelegate(QListWidget* parent, ImageLoader* image_loader)
    : PosterCardPainter(parent, image_loader, "cover") {}

}  // namespace zelvo
