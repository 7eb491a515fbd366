#pragma once

#include "core/picture_fit.h"

#include <QMap>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

namespace zelvo {

class FavoritesManager;

// Paints a channel row of the live page (logo, name, favourite star, separator line) from the
// record in the row's user role; the rows carry no text of their own. A release of the left button
// on a row's star goes to star_clicked_callback.
class ChannelDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int ROW_HEIGHT = 40;
    static constexpr int STAR_SIZE = 24;
    static constexpr int LOGO_SIZE = 30;
    // The size a row's logo is shown at on a screen of this pixel ratio: stretched over its square.
    static PictureSize logo_size(qreal pixel_ratio);

    explicit ChannelDelegate(QObject* parent = nullptr, std::shared_ptr<FavoritesManager> fav_manager = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // "light" selects the light colours, any other text the dark ones.
    QString theme = QStringLiteral("dark");
    // The star box of each row as last painted, in viewport coordinates; the page empties it at each
    // rebuild of the list.
    mutable QMap<int, QRect> star_rects;
    std::function<void(const QModelIndex&)> star_clicked_callback;

    const std::shared_ptr<FavoritesManager>& fav_manager() const { return fav_manager_; }

private:
    std::shared_ptr<FavoritesManager> fav_manager_;
};

}  // namespace zelvo
