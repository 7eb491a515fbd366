#pragma once

#include <QParallelAnimationGroup>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QGraphicsBlurEffect;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;

namespace zelvo {

class HomeButton;
class LanguageManager;

// One home tile: the catalogue's picture (a click opens its page) over a bar with the time of its
// last update and a refresh button. A refresh click asks for an update and shows the loading look
// (spinning icon, blurred picture, "updating" fading in) until the page calls stop_loading; the tile
// never stops by itself.
class CategoryWidget : public QWidget {
    Q_OBJECT
public:
    // The data manager's get_formatted_last_updated for one data type; empty when there is no data
    // manager, and the bar keeps its first text.
    using LastUpdateReader = std::function<QString(const QString& data_type)>;

    static constexpr int SPIN_INTERVAL_MS = 50;
    static constexpr int ANIMATION_MS = 700;
    static constexpr qreal BLUR_RADIUS = 18;

    // refresh_image is the refresh button's picture, relative to the program's folder (or absolute);
    // without it the button shows "↻" and the spinner writes dots.
    CategoryWidget(const QString& title, const QString& image_path, LastUpdateReader last_updated,
                   const QString& data_type, const LanguageManager& lang,
                   const QString& refresh_image = QStringLiteral("images/refresh.png"));

    const QString& data_type() const { return data_type_; }
    QWidget* btn_container() const { return btn_container_; }
    HomeButton* btn() const { return btn_; }
    QGraphicsBlurEffect* blur_effect() const { return blur_effect_; }
    QLabel* overlay_lbl() const { return overlay_lbl_; }
    QGraphicsOpacityEffect* overlay_opacity() const { return overlay_opacity_; }
    QWidget* update_container() const { return update_container_; }
    QLabel* last_update_lbl() const { return last_update_lbl_; }
    QPushButton* update_btn() const { return update_btn_; }
    const QPixmap& update_icon() const { return update_icon_; }
    int angle() const { return angle_; }
    QTimer* timer() const { return timer_; }
    // The animation started last; null before the first loading display.
    QParallelAnimationGroup* anim_group() const { return anim_group_; }

    void apply_theme(const QString& theme_name);

    void on_update_click();
    void start_loading();
    void stop_loading();
    void rotate_icon();
    // Reads the last update time again. A time that cannot be read shows as never: a damaged meta
    // file must not stop the page from being built.
    void update_label();
    void animate_blur(bool start = true);

Q_SIGNALS:
    void clicked();
    void update_clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString glyph_style() const;

    LastUpdateReader last_updated_;
    QString data_type_;
    const LanguageManager& lang_;
    QString theme_ = QStringLiteral("dark");

    QWidget* btn_container_;
    HomeButton* btn_;
    QGraphicsBlurEffect* blur_effect_;
    QLabel* overlay_lbl_;
    QGraphicsOpacityEffect* overlay_opacity_;
    QWidget* update_container_;
    QHBoxLayout* update_layout_;
    QLabel* last_update_lbl_;
    QPushButton* update_btn_;
    QPixmap update_icon_;
    int angle_ = 0;
    QTimer* timer_;
    QPointer<QParallelAnimationGroup> anim_group_;
};

}  // namespace zelvo
