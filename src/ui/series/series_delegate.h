#pragma once

#include "ui/widgets/poster_card_painter.h"

namespace zelvo {

// A series' poster card: the grid's delegate (no loader; the page asks for the grid's posters, by
// cover or else stream_icon) and each category strip's (with the page's loader, asking for the cover
// of every card it paints without a picture).
class SeriesDelegate : public PosterCardPainter {
public:
    explicit SeriesDelegate(QListWidget* parent = nullptr, ImageLoader* image_loader = nullptr);
};

}  // namespace zelvo
