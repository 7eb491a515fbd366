/*
 * Sets up the shared poster card painter for films, whose records keep the poster address under
 * "stream_icon".
 */
#include "ui/films/movie_delegate.h"

namespace zelvo {

MovieDelegate::MovieDelegate(QListWidget* parent, ImageLoader* image_loader)
    : PosterCardPainter(parent, image_loader, "stream_icon") {}

}  // namespace zelvo
