/*
 * Builds one home tile and runs its loading look. A click on the refresh button goes out as
 * update_clicked, then start_loading disables the button, starts the spin timer and fades in the
 * blur and the overlay text; stop_loading, called from outside, undoes this. The overlay lies over
 * the picture without being in a layout, so an event filter on the picture button keeps the two
 * aligned. Whether the refresh picture loaded decides, in the constructor, the theme and the
 * spinner alike, between an icon and plain text.
 */
#include "ui/home/category_widget.h"

#include "ui/home/home_button.h"
#include "utils/language.h"
#include "utils/logger.h"
#include "utils/resource.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace zelvo {
namespace {

const auto logger = get_logger("ui.home_page");

const QString NEVER = QStringLiteral("Hiçbir zaman");
const QString REFRESH_GLYPH = QStringLiteral("↻");

// Turned about its centre on a canvas of its own size, so that the icon keeps its size while it
// spins (a plain rotated copy grows at the diagonals and the button would shrink it to fit).
QPixmap rotated(const QPixmap& picture, int angle) {
    // The canvas has the picture's raw pixel size and its pixel ratio, so the painter works in
    // device-independent units: an 80x80 picture at ratio 2 is 40x40 here, is drawn from (-20,
    // -20), turned about the origin and moved by (20, 20). Corners that turn past the edge are cut
    // off.
    QPixmap canvas(picture.size());
    canvas.setDevicePixelRatio(picture.devicePixelRatio());
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QSizeF size = picture.deviceIndependentSize();
    painter.translate(size.width() / 2, size.height() / 2);
    painter.rotate(angle);
    painter.drawPixmap(QPointF(-size.width() / 2, -size.height() / 2), picture);
    return canvas;
}

}  // namespace

// Keeps lang as a reference, so the language manager must outlive the tile. The containers are
// created without a parent and get one when they are added to the layout.
CategoryWidget::CategoryWidget(const QString& title, const QString& image_path, LastUpdateReader last_updated,
                               const QString& data_type, const LanguageManager& lang, const QString& refresh_image)
    : last_updated_(std::move(last_updated)), data_type_(data_type), lang_(lang) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    btn_container_ = new QWidget;
    btn_container_->setObjectName(QStringLiteral("btn_container"));
    btn_container_->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    auto* container_layout = new QVBoxLayout(btn_container_);
    container_layout->setContentsMargins(0, 0, 0, 0);
    btn_ = new HomeButton(title, image_path);
    btn_->setObjectName(QStringLiteral("btn"));
    container_layout->addWidget(btn_);
    connect(btn_, &QPushButton::clicked, this, &CategoryWidget::clicked);

    blur_effect_ = new QGraphicsBlurEffect(btn_);
    blur_effect_->setBlurRadius(0);
    btn_->setGraphicsEffect(blur_effect_);

    QString overlay_text = lang_.get("updating");
    if (overlay_text.isEmpty()) overlay_text = QStringLiteral("GÜNCELLENİYOR...");
    // A child of the container, not of the button: the blur effect set on the button also covers
    // the button's children and would smear the text.
    overlay_lbl_ = new QLabel(overlay_text, btn_container_);
    overlay_lbl_->setObjectName(QStringLiteral("overlay_lbl"));
    overlay_lbl_->setTextFormat(Qt::PlainText);
    overlay_lbl_->setAlignment(Qt::AlignCenter);
    overlay_lbl_->setStyleSheet(
        QStringLiteral("color: white; font-size: 24px; font-weight: bold; background-color: transparent;"));
    overlay_opacity_ = new QGraphicsOpacityEffect(overlay_lbl_);
    overlay_opacity_->setOpacity(0);
    overlay_lbl_->setGraphicsEffect(overlay_opacity_);
    // The overlay is in no layout, so nothing else moves it when the button is laid out. The size
    // set on the next line holds just until the first resize or move event.
    btn_->installEventFilter(this);
    overlay_lbl_->setGeometry(0, 0, btn_->width(), btn_->height());
    overlay_lbl_->raise();
    // Opacity 0 is not enough: a visible label on top of the button would still receive the mouse
    // and keep clicks and hovering from the picture.
    overlay_lbl_->hide();
    layout->addWidget(btn_container_);

    update_container_ = new QWidget;
    update_container_->setObjectName(QStringLiteral("update_container"));
    update_layout_ = new QHBoxLayout(update_container_);
    update_layout_->setContentsMargins(10, 5, 10, 5);
    last_update_lbl_ = new QLabel(lang_.get("last_update") + QStringLiteral(": ..."));
    last_update_lbl_->setObjectName(QStringLiteral("last_update_lbl"));
    last_update_lbl_->setTextFormat(Qt::PlainText);
    update_layout_->addWidget(last_update_lbl_);

    update_btn_ = new QPushButton;
    update_btn_->setObjectName(QStringLiteral("update_btn"));
    update_btn_->setFixedSize(55, 55);
    update_btn_->setCursor(Qt::PointingHandCursor);
    update_icon_ = QPixmap(resource_qpath(refresh_image.toStdString()));
    if (!update_icon_.isNull()) {
        update_btn_->setIcon(QIcon(update_icon_));
        update_btn_->setIconSize(QSize(40, 40));
    } else {
        update_btn_->setText(REFRESH_GLYPH);
    }
    connect(update_btn_, &QPushButton::clicked, this, &CategoryWidget::on_update_click);
    update_layout_->addWidget(update_btn_);
    layout->addWidget(update_container_, 0, Qt::AlignHCenter);

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &CategoryWidget::rotate_icon);

    update_label();
    // Comes after all the widgets exist, since it styles each of them, and after update_icon_ is
    // loaded, which glyph_style tests.
    apply_theme(QStringLiteral("dark"));
}

void CategoryWidget::apply_theme(const QString& theme_name) {
    // Set before the sheets are built, because glyph_style reads theme_. A name other than "light"
    // gives the dark look.
    theme_ = theme_name;
    const bool light = theme_name == QLatin1String("light");
    if (light) {
        update_container_->setStyleSheet(QStringLiteral(
            "background-color: rgba(230, 230, 230, 0.8); border-radius: 10px; padding: 5px; border: none;"));
        last_update_lbl_->setStyleSheet(
            QStringLiteral("color: #333; font-size: 14px; border: none; background: transparent;"));
        update_btn_->setStyleSheet(
            QStringLiteral("QPushButton { background-color: transparent; border-radius: 5px; border: none; } "
                           "QPushButton:hover { background-color: rgba(0, 0, 0, 0.1); }") +
            glyph_style());
        btn_->set_text_color(QColor(QStringLiteral("#333")));
    } else {
        update_container_->setStyleSheet(
            QStringLiteral("background-color: rgba(30, 30, 30, 0.8); border-radius: 10px; padding: 5px;"));
        last_update_lbl_->setStyleSheet(QStringLiteral("color: #aaa; font-size: 14px;"));
        update_btn_->setStyleSheet(
            QStringLiteral("QPushButton { background-color: transparent; border-radius: 5px; border: none; } "
                           "QPushButton:hover { background-color: rgba(255, 255, 255, 0.1); }") +
            glyph_style());
        btn_->set_text_color(Qt::white);
    }
    btn_->setStyleSheet(QStringLiteral("background-color: transparent; border: none;"));
}

// Without its picture the button shows a glyph, drawn in the colour of the bar's label.
QString CategoryWidget::glyph_style() const {
    // With a picture there is nothing to add. Otherwise the extra rule is appended to the button's
    // sheet and sets just colour and font, leaving its background and hover rules in force.
    if (!update_icon_.isNull()) return {};
    return QStringLiteral(" QPushButton { color: %1; font-size: 24px; font-weight: bold; }")
        .arg(theme_ == QLatin1String("light") ? QStringLiteral("#333") : QStringLiteral("#aaa"));
}

void CategoryWidget::on_update_click() {
    Q_EMIT update_clicked();
    start_loading();
}

void CategoryWidget::start_loading() {
    // Stays disabled until stop_loading, so that a second click cannot ask for the same update
    // while the tile is loading.
    update_btn_->setEnabled(false);
    timer_->start(SPIN_INTERVAL_MS);
    animate_blur(true);
}

void CategoryWidget::stop_loading() {
    timer_->stop();
    update_btn_->setEnabled(true);
    // Back to the upright start: the timer may have stopped at any step, with the icon tilted or
    // some dots written instead of the glyph.
    angle_ = 0;
    if (!update_icon_.isNull())
        update_btn_->setIcon(QIcon(update_icon_));
    else
        update_btn_->setText(REFRESH_GLYPH);
    animate_blur(false);
}

void CategoryWidget::rotate_icon() {
    // Twelve steps make a turn, 600 ms at one step every 50 ms. Each step turns the untouched
    // update_icon_ rather than the icon shown, so the picture does not blur from repeated turning.
    // Without a picture the steps write 1, 2, 3 and then 0 dots: 90 gives three, 120 gives none,
    // and the wrap from 330 to 0 continues the same cycle.
    angle_ = (angle_ + 30) % 360;
    if (!update_icon_.isNull())
        update_btn_->setIcon(QIcon(rotated(update_icon_, angle_)));
    else
        update_btn_->setText(QStringLiteral(".").repeated((angle_ / 30) % 4));
}

void CategoryWidget::update_label() {
    // Calling an empty reader would throw and end up as "never" below; returning here leaves the
    // text the constructor set.
    if (!last_updated_) return;
    QString when;
    try {
        when = last_updated_(data_type_);
    } catch (const std::exception& error) {
        ZLOG_WARNING(logger, "Could not read the last update time of {}: {}", data_type_, error.what());
        when = NEVER;
    }
    last_update_lbl_->setText(lang_.get("last_update") + QStringLiteral(": ") + when);
}

void CategoryWidget::animate_blur(bool start) {
    // A QPointer, so it is null if the group is already gone. A group that ran to its end is kept
    // until the next call replaces it, as start() does not delete it.
    if (anim_group_) {
        // Dropped whether it still runs or not; a stopped group never reports finished.
        anim_group_->stop();
        anim_group_->deleteLater();
    }
    // The tile owns the group, and addAnimation hands both animations to the group, so deleting
    // the group removes all three. The effects they drive belong to the button and the overlay.
    auto* group = new QParallelAnimationGroup(this);
    auto* blur = new QPropertyAnimation(blur_effect_, "blurRadius");
    auto* fade = new QPropertyAnimation(overlay_opacity_, "opacity");
    for (QPropertyAnimation* animation : {blur, fade}) {
        animation->setDuration(ANIMATION_MS);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    if (start) {
        overlay_lbl_->show();
        blur->setStartValue(0.0);
        blur->setEndValue(BLUR_RADIUS);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
    } else {
        blur->setStartValue(BLUR_RADIUS);
        blur->setEndValue(0.0);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        // Hidden at the end and not at once, so that the fade-out can be seen. If a new loading
        // display interrupts it, the stopped group does not hide the overlay that was just shown
        // again.
        connect(group, &QAbstractAnimation::finished, overlay_lbl_, &QWidget::hide);
    }
    group->addAnimation(blur);
    group->addAnimation(fade);
    anim_group_ = group;
    group->start();
}

// The button and the overlay share the container as parent, so the button's geometry can be copied
// without mapping. The event is passed on and not swallowed; the button still handles it.
bool CategoryWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == btn_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        overlay_lbl_->setGeometry(btn_->geometry());
    return QWidget::eventFilter(watched, event);
}

}  // namespace zelvo
