/*
 * Draws one list row at a time from the record in its user role and turns a click on the star into
 * a callback. The two halves meet in star_rects: paint stores where each row's star was drawn, and
 * editorEvent tests the mouse position against that box, so a row must have been painted before
 * its star can be hit. Nothing here changes a favourite; paint only asks the manager for the
 * current state.
 */
#include "ui/live/channel_delegate.h"

#include "core/browse_query.h"
#include "core/catalogue_record.h"
#include "core/favorites_manager.h"
#include "utils/py_compat.h"

#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

namespace zelvo {
namespace {

struct Colours {
    QColor hover;
    QColor selected;
    QColor text;
    QColor star_normal;
    QColor separator;
};

// Both palettes are built once, on first use, and live until the program ends, so the returned
// reference stays valid.
const Colours& colours_for(const QString& theme) {
    static const Colours light{QColor("#E0E0E0"), QColor("#D0D0D0"), QColor("#333333"), QColor("#888888"),
                               QColor("#DDDDDD")};
    static const Colours dark{QColor("#2A2A2A"), QColor("#333333"), QColor("white"), QColor("white"),
                              QColor("#3d3d3d")};
    return theme == QLatin1String("light") ? light : dark;
}

// The type must match exactly, so a row holding other data gives none instead of a default record
// made by a failed conversion. An invalid or empty record counts as none too.
std::optional<CatalogueRecord> record_of(const QModelIndex& index) {
    const QVariant data = index.data(Qt::UserRole);
    if (data.metaType() != QMetaType::fromType<CatalogueRecord>()) return std::nullopt;
    auto record = data.value<CatalogueRecord>();
    if (!record.valid() || record.object().empty()) return std::nullopt;
    return record;
}

}  // namespace

ChannelDelegate::ChannelDelegate(QObject* parent, std::shared_ptr<FavoritesManager> fav_manager)
    : QStyledItemDelegate(parent), fav_manager_(std::move(fav_manager)) {}

PictureSize ChannelDelegate::logo_size(qreal pixel_ratio) {
    return {QSize(LOGO_SIZE, LOGO_SIZE), pixel_ratio, PictureSize::Fit::fill};
}

void ChannelDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A row without a record is left blank and stores no star box. The early return needs its own
    // restore to balance the save above.
    const auto record = record_of(index);
    if (!record) {
        painter->restore();
        return;
    }
    const boost::json::object& channel = record->object();
    // A channel without an id is looked up as none, and without a manager no row counts as a
    // favourite.
    const auto* stream_id = channel.if_contains("stream_id");
    const bool is_fav =
        fav_manager_ && fav_manager_->is_favorite(stream_id ? *stream_id : py::none(), FavoritesManager::Kind::live);
    const Colours& colours = colours_for(theme);
    const QRect r = option.rect;

    // Selection is tested first, so a selected row under the mouse keeps the selected colour.
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(r, colours.selected);
    } else if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(r, colours.hover);
    }

    const QRect icon_rect(r.left() + 5, r.top() + 5, LOGO_SIZE, LOGO_SIZE);
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QIcon>()) {
        const QIcon icon = decoration.value<QIcon>();
        // drawPixmap scales into the box, so a wide logo fills the square as a square one does; a
        // logo delivered at logo_size is drawn as it is.
        if (!icon.isNull()) painter->drawPixmap(icon_rect, icon.pixmap(icon_rect.size()));
    }

    // The 80 pixels keep the name clear of the star. In a row 300 wide starting at 0, the logo
    // covers 5 to 34, the text 44 to 263, and the star begins at 265.
    const QRect text_rect(icon_rect.right() + 10, r.top(), r.width() - 80, r.height());
    painter->setPen(colours.text);
    painter->setFont(QFont(QStringLiteral("Segoe UI"), 12));
    painter->drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(browse_query::shown_text(channel, "name", "Unknown")));

    const int star_x = r.right() - STAR_SIZE - 10;
    const int star_y = r.top() + (r.height() - STAR_SIZE) / 2;
    const QRect star_rect(star_x, star_y, STAR_SIZE, STAR_SIZE);
    // paint is const, hence the mutable map. Painting a row again replaces its box, which follows
    // the star when the list scrolls or is resized.
    star_rects.insert(index.row(), star_rect);
    painter->setFont(QFont(QStringLiteral("Segoe UI"), 18));
    painter->setPen(is_fav ? QColor("gold") : colours.star_normal);
    painter->drawText(star_rect, Qt::AlignCenter, QStringLiteral("★"));

    painter->setPen(colours.separator);
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    painter->restore();
}

QSize ChannelDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), ROW_HEIGHT};
}

bool ChannelDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    // The cast below relies on this check. A left release inside the star is consumed even with no
    // callback set; every other event goes on to the base class.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto it = star_rects.constFind(index.row());
        if (mouse->button() == Qt::LeftButton && it != star_rects.constEnd() &&
            it->contains(mouse->position().toPoint())) {
            if (star_clicked_callback) star_clicked_callback(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace zelvo
