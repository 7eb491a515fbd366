/*
 * Draws a list item as a card in a fixed order: background, poster or placeholder, then title. A
 * card without an icon asks the loader for its picture while it is being painted, and a later
 * paint draws the icon once the item has one. The hovered index and scroll offset, set from
 * outside, decide which title moves. Title measurements are kept in mutable members, since paint
 * is const and fills them through title_layout.
 */
#include "ui/widgets/poster_card_painter.h"

#include "core/browse_query.h"
#include "core/catalogue_record.h"
#include "core/image_loader.h"
#include "utils/py_compat.h"

#include <QFontMetrics>
#include <QIcon>
#include <QListWidget>
#include <QPainter>

namespace zelvo {

namespace {

struct CardColours {
    QColor background;
    QColor hover;
    QColor text;
    QColor placeholder;
};

// Any theme name but "light" gets the dark colours, an empty one included. The returned reference
// is to a static and stays valid.
const CardColours& colours_for(const QString& theme) {
    static const CardColours light{QColor(0xF8, 0xF8, 0xF8), QColor(0xE0, 0xE0, 0xE0), QColor(0x33, 0x33, 0x33),
                                   QColor(0xDD, 0xDD, 0xDD)};
    static const CardColours dark{QColor(0x1E, 0x1E, 0x1E), QColor(0x33, 0x33, 0x33), QColor(Qt::white),
                                  QColor(0x11, 0x11, 0x11)};
    return theme == u"light" ? light : dark;
}

const QColor placeholder_text_colour(0x55, 0x55, 0x55);

// The poster as the page put it on the item; a plain picture counts too.
QIcon icon_of(const QModelIndex& index) {
    // The stored type is checked first, so an item with no decoration, or one of another type,
    // gives a null icon, which paint takes as a missing poster.
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.metaType() == QMetaType::fromType<QIcon>()) return decoration.value<QIcon>();
    if (decoration.metaType() == QMetaType::fromType<QPixmap>()) return QIcon(decoration.value<QPixmap>());
    return {};
}

}  // namespace

// The list is the delegate's parent and also the place where paint looks up items. The loader may
// be null or be destroyed earlier: its guarded pointer then reads as null and cards keep their
// placeholder.
PosterCardPainter::PosterCardPainter(QListWidget* parent, ImageLoader* image_loader, std::string picture_key)
    : QStyledItemDelegate(parent),
      image_loader_(image_loader),
      list_widget_(parent),
      picture_key_(std::move(picture_key)) {}

ImageLoader* PosterCardPainter::image_loader() const { return image_loader_; }

QFont PosterCardPainter::title_font() {
    QFont font(QStringLiteral("Arial"), 10);
    font.setWeight(QFont::Bold);
    return font;
}

QRect PosterCardPainter::poster_rect(const QRect& card) {
    // The lower 35 pixels are left for the name: a 160 x 240 card has a 160 x 205 poster.
    return QRect(card.left(), card.top(), card.width(), card.height() - 35);
}

PictureSize PosterCardPainter::picture_size(qreal pixel_ratio, const QSize& card) {
    return {poster_rect(QRect(QPoint(0, 0), card)).size(), pixel_ratio, PictureSize::Fit::inside};
}

QRect PosterCardPainter::name_rect(const QRect& card) {
    // QRect's bottom() is top + height - 1, so a 160 x 240 card at the origin has its name box at
    // x 5, y 204, 150 wide and 30 high.
    return QRect(card.left() + 5, card.bottom() - 35, card.width() - 10, 30);
}

int PosterCardPainter::marquee_x(int box_right, int box_width, int text_width, int offset) {
    // For a title 200 wide in a box 150 wide the cycle is 370. With the box's right edge at 154,
    // offset 0 starts the title at 154, offset 369 at -215, and offset 370 at 154 again. The added
    // 20 keeps the divisor above zero, and the floored remainder keeps negative offsets within the
    // cycle.
    const int cycle = text_width + box_width + 20;
    return box_right - static_cast<int>(py::floor_mod(offset, cycle));
}

QSize PosterCardPainter::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(CARD_WIDTH, CARD_HEIGHT);
}

void PosterCardPainter::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Leaves before save(), so that save and restore stay paired.
    if (!index.isValid()) return;
    painter->save();

    const QVariant data = index.data(Qt::UserRole);
    // An item whose user role holds another type is painted from a default record instead of a
    // converted value.
    const CatalogueRecord record =
        data.metaType() == QMetaType::fromType<CatalogueRecord>() ? data.value<CatalogueRecord>() : CatalogueRecord();
    const QString title = QString::fromStdString(
        record.valid() ? browse_query::shown_text(record.object(), "name", "Unknown") : std::string("Unknown"));
    const QRect card = option.rect;
    const CardColours& colours = colours_for(theme_);

    const bool highlighted = option.state & (QStyle::State_MouseOver | QStyle::State_Selected);
    painter->fillRect(card, highlighted ? colours.hover : colours.background);

    const QIcon icon = icon_of(index);
    const QRect poster = poster_rect(card);
    if (!icon.isNull()) {
        // A picture delivered at picture_size is drawn as it is; the icon scales any other.
        icon.paint(painter, poster, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    } else {
        // Without a loader, or when the index has no item in this list, only the placeholder is
        // drawn.
        if (image_loader_ && list_widget_) {
            if (QListWidgetItem* item = list_widget_->itemFromIndex(index)) {
                const std::string address = record.valid() ? browse_query::shown_text(record.object(), picture_key_) : "";
                // A known picture is answered inside this call; the card shows it at its next paint.
                image_loader_->load_image(QString::fromStdString(address), item,
                                          picture_size(painter->device()->devicePixelRatio(), card.size()));
            }
        }
        painter->setBrush(colours.placeholder);
        painter->setPen(Qt::NoPen);
        painter->drawRect(poster);
        // The list's font, as the painter came in: the title font is set only below.
        painter->setPen(placeholder_text_colour);
        painter->drawText(poster, Qt::AlignCenter, QStringLiteral("Yükleniyor..."));
    }

    const QRect box = name_rect(card);
    // Set again here because the placeholder branch changes the pen.
    painter->setPen(colours.text);
    painter->setFont(title_font());
    const TitleLayout& layout = title_layout(title, box.width());

    if (hovered_index_.isValid() && index == hovered_index_ && layout.text_width > box.width()) {
        // Keeps the moving title inside its box; the restore at the end lifts the clip.
        painter->setClipRect(box);
        const int x = marquee_x(box.right(), box.width(), layout.text_width, scroll_offset_);
        // Drawing at a point takes y as the baseline, so the descent is added to bring the text
        // near the box's middle.
        painter->drawText(QPoint(x, box.center().y() + title_metrics_->descent()), title);
    } else {
        painter->drawText(box, Qt::AlignCenter, layout.elided);
    }

    painter->restore();
}

const PosterCardPainter::TitleLayout& PosterCardPainter::title_layout(const QString& title, int box_width) const {
    if (!title_metrics_) title_metrics_.emplace(title_font());
    // Bounded by what a long scroll can show; starting over costs one measuring per title.
    constexpr qsizetype MOST_TITLES = 4096;
    // Only a title not yet known empties a full table. Clearing or inserting can invalidate
    // references returned earlier, so a caller must finish with one layout before asking for the
    // next.
    if (title_layouts_.size() >= MOST_TITLES && !title_layouts_.contains(title)) title_layouts_.clear();
    TitleLayout& layout = title_layouts_[title];
    // A new entry starts at width -1 and is therefore measured now. There is one entry per title,
    // so another box width overwrites it.
    if (layout.box_width != box_width) {
        layout.box_width = box_width;
        layout.text_width = title_metrics_->horizontalAdvance(title);
        layout.elided = title_metrics_->elidedText(title, Qt::ElideRight, box_width);
    }
    return layout;
}

}  // namespace zelvo
