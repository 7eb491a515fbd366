#pragma once

#include "core/picture_fit.h"
#include "ui/widgets/themed_delegate.h"

#include <QFontMetrics>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>

#include <optional>
#include <string>

class QListWidget;

namespace zelvo {

class ImageLoader;

// Paints one catalogue record (the item's user role) as a 160 x 240 poster card: the item's icon or
// a loading placeholder, and the record's name below it. Items carry no text of their own.
//
// Built with a loader, it asks for the picture of every card it paints without one, at every such
// paint: the loader answers a known address from memory and lets a card join a download under way,
// so only what is on screen is fetched. picture_key names the record's member holding the address.
// Pictures are asked for at picture_size, so that the icon draws them as they come.
//
// The hovered card's name, when too wide for its box, runs as a marquee at scroll_offset; whoever
// sets hovered_index drives the offset. Every other name is elided.
class PosterCardPainter : public QStyledItemDelegate, public ThemedDelegate {
public:
    static constexpr int CARD_WIDTH = 160;
    static constexpr int CARD_HEIGHT = 240;

    PosterCardPainter(QListWidget* parent, ImageLoader* image_loader, std::string picture_key);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void set_theme(const QString& theme) override { theme_ = theme; }
    const QString& theme() const override { return theme_; }

    const QPersistentModelIndex& hovered_index() const { return hovered_index_; }
    void set_hovered_index(const QModelIndex& index) { hovered_index_ = index; }
    int scroll_offset() const { return scroll_offset_; }
    void set_scroll_offset(int offset) { scroll_offset_ = offset; }

    ImageLoader* image_loader() const;
    QListWidget* list_widget() const { return list_widget_; }

    // The area a card's poster is drawn in, for the card's rectangle.
    static QRect poster_rect(const QRect& card);
    // The size a card's poster is shown at on a screen of this pixel ratio: fitted in the poster
    // area with its aspect kept, as the icon paints itself there.
    static PictureSize picture_size(qreal pixel_ratio, const QSize& card = QSize(CARD_WIDTH, CARD_HEIGHT));

    // The title font: Arial, 10 points, bold.
    static QFont title_font();
    // The box a card's name is drawn in, for the card's rectangle.
    static QRect name_rect(const QRect& card);
    // Where a marquee title starts at this offset: it enters at the box's right edge, moves left and
    // leaves the box 20 px behind its left edge before coming round again.
    static int marquee_x(int box_right, int box_width, int text_width, int offset);

private:
    // A title as the card draws it: its width and its elided form for a box width. Worked out once
    // per title, not at every paint: measuring and eliding shape the text each time.
    struct TitleLayout {
        int box_width = -1;
        int text_width = 0;
        QString elided;
    };
    const TitleLayout& title_layout(const QString& title, int box_width) const;

    mutable QHash<QString, TitleLayout> title_layouts_;
    mutable std::optional<QFontMetrics> title_metrics_;
    QPersistentModelIndex hovered_index_;
    int scroll_offset_ = 0;
    QPointer<ImageLoader> image_loader_;
    QListWidget* list_widget_;
    QString theme_ = QStringLiteral("dark");
    std::string picture_key_;
};

}  // namespace zelvo
