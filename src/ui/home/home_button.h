#pragma once

#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QString>

class QEnterEvent;

namespace zelvo {

// The picture of a home tile: a circular picture that grows a little under the mouse, with its
// caption below. Painted by hand; the push button's own face is never drawn.
class HomeButton : public QPushButton {
    Q_OBJECT
public:
    // The caption strip at the bottom of the tile.
    static constexpr int CAPTION_HEIGHT = 40;

    // image_path is relative to the program's folder (or absolute); a picture that does not load
    // leaves the circle empty.
    HomeButton(const QString& title, const QString& image_path, QWidget* parent = nullptr);

    // Where a tile of this size paints, in whole pixels.
    struct Geometry {
        QRect image;    // the circle's bounding square
        QRect caption;  // the caption strip
        int caption_point_size;
    };
    static Geometry geometry_for(const QSize& size, bool hovered);

    const QString& title() const { return title_; }
    const QString& image_path() const { return image_path_; }
    const QPixmap& pixmap() const { return pixmap_; }
    bool is_hovered() const { return is_hovered_; }
    const QColor& text_color() const { return text_color_; }

    void set_text_color(const QColor& color);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString image_path_;
    QPixmap pixmap_;
    bool is_hovered_ = false;
    QColor text_color_ = Qt::white;
};

}  // namespace zelvo
