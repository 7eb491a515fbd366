#pragma once

#include "ui/widgets/poster_card_painter.h"

namespace zelvo {

// A film's poster card: the grid's delegate (no loader; the page asks for the grid's posters) and
// each category strip's (with the page's loader, asking for the posters of the cards it paints).
class MovieDelegate : public PosterCardPainter {
public:
    explicit MovieDelegate(QListWidget* parent = nullptr, ImageLoader* image_loader = nullptr);
};

}  // namespace zelvo
