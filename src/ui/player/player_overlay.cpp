/*
 * Draws the control bar that lies over a video and turns clicks and drags into signals; it never
 * touches a media engine itself. The host listens to those signals and reports back through
 * set_playing_state and update_time, which move the widgets. In full screen a cursor poll and
 * mouse events show the bar, and a one-shot timer hides it again; in an ordinary window the bar is
 * not hidden. Button pictures are looked up by a file name kept on each button, so a theme change
 * can load them again in the right colours. The mute state is shared between the mute button and
 * the volume slider, which update each other.
 */
#include "ui/player/player_overlay.h"

#include "utils/resource.h"

#include <QCursor>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <limits>

namespace zelvo {
namespace {

// Counted from the last show_controls call in full screen, since each call starts the countdown
// afresh.
constexpr int HIDE_DELAY_MS = 3000;
constexpr int MOUSE_CHECK_MS = 100;
constexpr int FLOATING_LABEL_GAP = 10;

// One colour set for the style sheets below. The sets are filled by position and every member has
// the same type, so a new or moved member must be matched in all three sets; the compiler does not
// notice a swap.
struct Colours {
    const char* bg;
    const char* text;
    const char* hover;
    const char* pressed;
    const char* seek_groove;
    const char* volume_groove;
    const char* handle_bg;
    // The sub-page is the part of the volume groove before the handle and the add-page the part
    // after it; the seek slider styles neither.
    const char* sub_page;
    const char* add_page;
};

// Until the first apply_theme the bar has the first set; the live page never applies a theme.
constexpr Colours CONSTRUCTION{"rgba(0, 0, 0, 0.7)", "white", "rgba(255, 255, 255, 0.2)", "rgba(255, 255, 255, 0.3)",
                               "#444", "#555", "transparent", "white", "#555"};
// Differs from the construction set only in the seek groove, so the first dark theme applied
// changes little on the bar.
constexpr Colours DARK{"rgba(0, 0, 0, 0.7)", "white", "rgba(255, 255, 255, 0.2)", "rgba(255, 255, 255, 0.3)",
                       "#555", "#555", "transparent", "white", "#555"};
constexpr Colours LIGHT{"#F0F0F0", "#333", "rgba(0, 0, 0, 0.1)", "rgba(0, 0, 0, 0.2)",
                        "#CCC", "#AAA", "transparent", "#555", "#CCC"};

// Key of the dynamic property that holds a button's picture file name: create_button writes it,
// update_mute_icon changes it and update_icons reads it.
const char* const ICON_NAME = "icon_name";
const char* const SOUND_PICTURE = "Player_button_sound.png";
const char* const MUTE_PICTURE = "Player_button_mute.png";

QString container_sheet(const Colours& c) {
    return QStringLiteral("background-color: %1; border-radius: 0px;").arg(QLatin1String(c.bg));
}

QString label_sheet(const Colours& c) {
    return QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(c.text));
}

QString button_sheet(const Colours& c) {
    return QStringLiteral("QPushButton { background-color: transparent; border: none; border-radius: 5px; }"
                          "QPushButton:hover { background-color: %1; }"
                          "QPushButton:pressed { background-color: %2; }")
        .arg(QLatin1String(c.hover), QLatin1String(c.pressed));
}

// Style sheets want forward slashes; the path goes in whether or not the file is there.
QString handle_image() { return resource_qpath("images/Player.png").replace(QLatin1Char('\\'), QLatin1Char('/')); }

// Both values go into one arg call, which replaces the markers in a single pass, so a percent sign
// in the picture's path is not taken for another marker.
QString seek_sheet(const Colours& c) {
    return QStringLiteral(
               "QSlider::groove:horizontal { border: 1px solid #999999; height: 8px; background: %1;"
               " margin: 2px 0; border-radius: 4px; }"
               "QSlider::handle:horizontal { background: transparent; border-image: url(%2);"
               " width: 18px; height: 18px; margin: -6px 0; }")
        .arg(QLatin1String(c.seek_groove), handle_image());
}

QString volume_sheet(const Colours& c) {
    return QStringLiteral(
               "QSlider::groove:horizontal { border: none; height: 1px; background: %1; margin: 2px 0;"
               " border-radius: 1px; }"
               "QSlider::handle:horizontal { background: %2; border-image: url(%3);"
               " width: 14px; height: 14px; margin: -6px 0; }"
               "QSlider::sub-page:horizontal { background: %4; border-radius: 2px; }"
               "QSlider::add-page:horizontal { background: %5; border-radius: 2px; }")
        .arg(QLatin1String(c.volume_groove), QLatin1String(c.handle_bg), handle_image(), QLatin1String(c.sub_page),
             QLatin1String(c.add_page));
}

// "left_forward.png" -> "forward": what a button shows when its picture is missing.
QString fallback_text(const QString& icon_name) {
    // Without an underscore lastIndexOf gives -1, so the cut starts at 0 and keeps the whole name;
    // without a dot, left(-1) keeps the whole text too.
    QString text = icon_name.mid(icon_name.lastIndexOf(QLatin1Char('_')) + 1);
    return text.left(text.indexOf(QLatin1Char('.')));
}

// QSlider counts in int while times are 64-bit milliseconds. Clamping pins anything past
// 2147483647 ms, about 24.8 days, to that end instead of letting it wrap to a negative value.
int to_slider_value(std::int64_t ms) {
    return static_cast<int>(std::clamp<std::int64_t>(ms, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

PlayerOverlay::PlayerOverlay(QWidget* parent)
    : QWidget(parent), img_path_(resource_qpath("images")), last_mouse_pos_(QCursor::pos()) {
    // Without tracking, move events would arrive only while a button is held down.
    setMouseTracking(true);

    auto* main_layout = new QVBoxLayout(this);
    main_layout->setContentsMargins(0, 0, 0, 0);
    // The stretch takes all spare height and so keeps the bar at the bottom edge.
    main_layout->addStretch();

    // Made before the buttons, because create_button uses it as their parent.
    controls_container_ = new QFrame(this);
    controls_container_->setProperty("class", QStringLiteral("controls-container"));
    controls_container_->setAttribute(Qt::WA_StyledBackground);
    controls_container_->setStyleSheet(container_sheet(CONSTRUCTION));
    auto* controls_layout = new QVBoxLayout(controls_container_);
    controls_layout->setContentsMargins(20, 10, 20, 10);

    auto* seek_layout = new QHBoxLayout();
    current_time_label_ = new QLabel(QStringLiteral("00:00:00"), controls_container_);
    current_time_label_->setStyleSheet(label_sheet(CONSTRUCTION));
    seek_slider_ = new QSlider(Qt::Horizontal, controls_container_);
    seek_slider_->setStyleSheet(seek_sheet(CONSTRUCTION));
    total_time_label_ = new QLabel(QStringLiteral("00:00:00"), controls_container_);
    total_time_label_->setStyleSheet(label_sheet(CONSTRUCTION));
    seek_layout->addWidget(current_time_label_);
    seek_layout->addWidget(seek_slider_);
    seek_layout->addWidget(total_time_label_);
    // Value changes are not listened to: only a drag that ends in a release seeks.
    connect(seek_slider_, &QSlider::sliderPressed, this, &PlayerOverlay::on_seek_pressed);
    connect(seek_slider_, &QSlider::sliderMoved, this, &PlayerOverlay::on_seek_moved);
    connect(seek_slider_, &QSlider::sliderReleased, this, &PlayerOverlay::on_seek_released);

    auto* btns_layout = new QHBoxLayout();
    btns_layout->setSpacing(10);
    rewind_btn_ = create_button(QStringLiteral("left_forward.png"), [this] { Q_EMIT rewind_clicked(); });
    play_btn_ = create_button(QStringLiteral("Player_button_play.png"), [this] { Q_EMIT play_clicked(); });
    pause_btn_ = create_button(QStringLiteral("Player_button_pause.png"), [this] { Q_EMIT pause_clicked(); });
    // Play and pause take turns in one place on the bar; play shows first, as nothing is playing
    // yet.
    pause_btn_->hide();
    forward_btn_ = create_button(QStringLiteral("right_forward.png"), [this] { Q_EMIT forward_clicked(); });
    stop_btn_ = create_button(QStringLiteral("Player_button_stop.png"), [this] { Q_EMIT stop_clicked(); });
    mute_btn_ = create_button(QString::fromLatin1(SOUND_PICTURE), [this] { toggle_mute(); });

    volume_slider_ = new QSlider(Qt::Horizontal, controls_container_);
    volume_slider_->setRange(0, 100);
    // Set before the connection: building the bar emits nothing.
    volume_slider_->setValue(50);
    volume_slider_->setFixedWidth(100);
    volume_slider_->setStyleSheet(volume_sheet(CONSTRUCTION));
    // on_volume_changed may repaint the mute button, so that button has to exist before this
    // connection can fire.
    connect(volume_slider_, &QSlider::valueChanged, this, &PlayerOverlay::on_volume_changed);

    sub_btn_ = create_button(QStringLiteral("Player_button_subtitle.png"), [this] { Q_EMIT subtitle_clicked(); });
    lang_btn_ = create_button(QStringLiteral("Player_button_language.png"), [this] { Q_EMIT audio_language_clicked(); });
    fullscreen_btn_ =
        create_button(QStringLiteral("Player_button_fullscreen1.png"), [this] { Q_EMIT fullscreen_clicked(); });

    for (QWidget* widget : std::initializer_list<QWidget*>{rewind_btn_, play_btn_, pause_btn_, forward_btn_, stop_btn_,
                                                         mute_btn_, volume_slider_}) {
        btns_layout->addWidget(widget);
    }
    btns_layout->addStretch();
    btns_layout->addWidget(sub_btn_);
    btns_layout->addWidget(lang_btn_);
    btns_layout->addWidget(fullscreen_btn_);

    controls_layout->addLayout(seek_layout);
    controls_layout->addLayout(btns_layout);
    main_layout->addWidget(controls_container_);

    // In no layout: it floats over the bar, above the handle being dragged.
    seek_time_label_ = new QLabel(QStringLiteral("00:00:00"), this);
    seek_time_label_->setAlignment(Qt::AlignCenter);
    seek_time_label_->setStyleSheet(QStringLiteral(
        "background-color: rgba(0, 0, 0, 200); color: white; padding: 5px 10px; border-radius: 5px;"
        " font-size: 14px; font-weight: bold;"));
    seek_time_label_->hide();

    hide_timer_ = new QTimer(this);
    hide_timer_->setInterval(HIDE_DELAY_MS);
    // Fires once per countdown; show_controls and the end of a drag start it again.
    hide_timer_->setSingleShot(true);
    connect(hide_timer_, &QTimer::timeout, this, &PlayerOverlay::auto_hide);

    mouse_check_timer_ = new QTimer(this);
    mouse_check_timer_->setInterval(MOUSE_CHECK_MS);
    connect(mouse_check_timer_, &QTimer::timeout, this, &PlayerOverlay::check_mouse_movement);
    // Runs from construction until cleanup, also while the window is not in full screen.
    mouse_check_timer_->start();
}

QString PlayerOverlay::picture_file(const QString& icon_name) const { return img_path_ + QLatin1Char('/') + icon_name; }

// The button is styled with the construction colours and its picture is used as it is; apply_theme
// recolours both later. The file name is stored even when the picture is missing, in which case
// the button shows a word taken from that name.
QPushButton* PlayerOverlay::create_button(const QString& icon_name, const std::function<void()>& callback) {
    auto* btn = new QPushButton(controls_container_);
    btn->setProperty(ICON_NAME, icon_name);
    btn->setFixedSize(60, 60);
    btn->setCursor(Qt::PointingHandCursor);
    const QString file = picture_file(icon_name);
    if (QFileInfo::exists(file)) {
        btn->setIcon(QIcon(file));
        btn->setIconSize(QSize(36, 36));
    } else {
        btn->setText(fallback_text(icon_name));
    }
    // With this overlay as context object, the connection ends when the overlay is destroyed, so a
    // callback that captured it cannot run afterwards.
    connect(btn, &QPushButton::clicked, this, callback);
    btn->setStyleSheet(button_sheet(CONSTRUCTION));
    return btn;
}

// The host calls this to report the real state. Clicking play or pause only emits a signal and
// does not swap the buttons.
void PlayerOverlay::set_playing_state(bool is_playing) {
    play_btn_->setVisible(!is_playing);
    pause_btn_->setVisible(is_playing);
}

void PlayerOverlay::update_time(std::int64_t current_ms, std::int64_t total_ms) {
    // During a drag the handle belongs to the user; an update from the host would pull it back to
    // the playing position.
    if (is_seeking_) return;
    // The maximum goes first because setValue clamps to the current range: with an old maximum of
    // 99, a position of 60000 would land on 99.
    seek_slider_->setMaximum(to_slider_value(total_ms));
    seek_slider_->setValue(to_slider_value(current_ms));
    current_time_label_->setText(format_time(current_ms));
    total_time_label_->setText(format_time(total_ms));
}

// Whole units are cut, not rounded: 3725000 ms gives 1 hour, 62 % 60 = 2 minutes and 3725 % 60 = 5
// seconds, shown as 01:02:05. Hours are not wrapped, so 100 hours or more simply take a third
// digit.
QString PlayerOverlay::format_time(std::int64_t ms) {
    const std::int64_t hours = ms / 3600000;
    const std::int64_t minutes = (ms / 60000) % 60;
    const std::int64_t seconds = (ms / 1000) % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

// Asks the top-level window at each call, so the answer stays right when the overlay is moved to
// another window.
bool PlayerOverlay::in_full_screen() const { return window()->isFullScreen(); }

// The signal goes out only when the bar was not visible, yet the countdown restarts on every call,
// so in full screen steady movement keeps the bar up without repeated signals.
void PlayerOverlay::show_controls() {
    // A bar in a window not shown yet counts as not visible, so a host hears about it before the first show.
    if (!controls_container_->isVisible()) {
        controls_container_->show();
        controls_container_->raise();
        Q_EMIT visibility_changed(true);
    }
    if (in_full_screen()) hide_timer_->start();
}

void PlayerOverlay::hide_controls() {
    // Also covers a countdown begun in full screen that runs out after the window has left it: the
    // bar then stays.
    if (!in_full_screen()) return;
    controls_container_->hide();
    Q_EMIT visibility_changed(false);
}

void PlayerOverlay::auto_hide() { hide_controls(); }

// Polling notices movement even when no mouse event reaches this widget, for example when another
// window takes them.
void PlayerOverlay::check_mouse_movement() {
    const QPoint pos = QCursor::pos();
    if (pos == last_mouse_pos_) return;
    // Remembered outside full screen as well, so that movement made before entering it does not
    // count as new on the first poll there.
    last_mouse_pos_ = pos;
    if (in_full_screen()) show_controls();
}

void PlayerOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (in_full_screen()) show_controls();
    // The base class ignores the event, which lets it travel on to the parent widget.
    QWidget::mouseMoveEvent(event);
}

// Only "light", in any letter case and with spaces around it allowed, picks the light set; every
// other name, an empty one included, gives the dark one. The floating seek label keeps its own
// fixed colours.
void PlayerOverlay::apply_theme(const QString& theme_name) {
    // Kept as a member because update_mute_icon needs it when the picture changes between two
    // theme changes.
    is_light_ = theme_name.trimmed().toLower() == QLatin1String("light");
    const Colours& c = is_light_ ? LIGHT : DARK;

    controls_container_->setStyleSheet(container_sheet(c));
    // Unpolish and polish make the style work out its rules for the frame again.
    controls_container_->style()->unpolish(controls_container_);
    controls_container_->style()->polish(controls_container_);
    controls_container_->update();

    current_time_label_->setStyleSheet(label_sheet(c));
    total_time_label_->setStyleSheet(label_sheet(c));
    update_icons(is_light_);
    volume_slider_->setStyleSheet(volume_sheet(c));
    seek_slider_->setStyleSheet(seek_sheet(c));
}

void PlayerOverlay::update_icons(bool is_light) {
    const QString sheet = button_sheet(is_light ? LIGHT : DARK);
    // The search goes through all levels below the overlay, so buttons inside the bar are found
    // although they are not direct children.
    for (QPushButton* btn : findChildren<QPushButton*>()) {
        btn->setStyleSheet(sheet);
        const QString icon_name = btn->property(ICON_NAME).toString();
        if (!icon_name.isEmpty()) set_button_icon(btn, icon_name, is_light);
    }
}

void PlayerOverlay::set_button_icon(QPushButton* btn, const QString& icon_name, bool is_light) {
    const QString file = picture_file(icon_name);
    // Leaves the button as it is, so one that shows a word instead of a picture keeps it.
    if (!QFileInfo::exists(file)) return;
    const QPixmap pixmap(file);
    if (!is_light) {
        btn->setIcon(QIcon(pixmap));
        return;
    }
    // The pictures are white glyphs; on the light bar they turn dark, their transparency kept.
    QImage image = pixmap.toImage();
    // InvertRgb turns each colour value v into 255 - v, so white becomes black, and leaves alpha
    // alone.
    image.invertPixels(QImage::InvertRgb);
    btn->setIcon(QIcon(QPixmap::fromImage(image)));
}

// Muting at volume 50 stores 50 and moves the slider to 0, which tells the host through
// on_volume_changed; the next press moves it back to 50 and the host hears 50.
void PlayerOverlay::toggle_mute() {
    is_muted_ = !is_muted_;
    if (is_muted_) {
        // Must be read before the slider is set to 0, or there would be nothing to go back to.
        last_volume_ = volume_slider_->value();
        volume_slider_->setValue(0);
        // Needed when the slider already stood at 0: setValue then changes nothing, no signal
        // comes and on_volume_changed does not run.
        update_mute_icon(true);
    } else {
        volume_slider_->setValue(last_volume_);
        update_mute_icon(false);
    }
}

// Runs for drags and for toggle_mute alike. Reaching 0 counts as muted, and dragging from 0 to 30
// clears the mute and brings the sound picture back; moving from 30 to 40 leaves the picture
// alone.
void PlayerOverlay::on_volume_changed(int value) {
    Q_EMIT volume_changed(value);
    if (value == 0) {
        is_muted_ = true;
        update_mute_icon(true);
    } else if (is_muted_) {
        is_muted_ = false;
        update_mute_icon(false);
    }
}

void PlayerOverlay::update_mute_icon(bool is_muted) {
    const QString icon_name = QString::fromLatin1(is_muted ? MUTE_PICTURE : SOUND_PICTURE);
    // Returning before the property is set keeps the stored name in step with the picture that
    // shows.
    if (!QFileInfo::exists(picture_file(icon_name))) return;
    // Named on the button so that a later theme change re-reads the picture that shows.
    mute_btn_->setProperty(ICON_NAME, icon_name);
    set_button_icon(mute_btn_, icon_name, is_light_);
}

void PlayerOverlay::on_seek_pressed() {
    // From here until the release, update_time does nothing.
    is_seeking_ = true;
    hide_timer_->stop();
    seek_time_label_->show();
    seek_time_label_->raise();
}

void PlayerOverlay::on_seek_moved(int position) {
    // The slider's position is in milliseconds, because update_time sets its range in them.
    seek_time_label_->setText(format_time(position));
    // No layout sizes this label, so it must be fitted to its new text before its width is used
    // below.
    seek_time_label_->adjustSize();
    const int maximum = seek_slider_->maximum();
    // A stream without a known length has a maximum of 0, which would divide by zero; the text is
    // updated but the label stays put.
    if (maximum <= 0) return;
    // Dividing as double keeps the fraction that int division would drop to 0: position 900000 of
    // 3600000 on a slider 400 wide gives 100.
    const int handle_pos = static_cast<int>(static_cast<double>(position) / maximum * seek_slider_->width());
    const QPoint origin = seek_slider_->mapTo(this, QPoint(0, 0));
    const int label_width = seek_time_label_->width();
    // Centres the label on the handle: with the slider starting at 100, the handle at 100 and a
    // label 80 wide, x is 160. In an overlay 800 wide, x is then held between 10 and 710.
    int label_x = origin.x() + handle_pos - label_width / 2;
    int label_y = origin.y() - 35;
    // Kept inside the overlay, also when it is narrower than the label.
    label_x = std::max(FLOATING_LABEL_GAP, std::min(label_x, width() - label_width - FLOATING_LABEL_GAP));
    label_y = std::max(FLOATING_LABEL_GAP, label_y);
    seek_time_label_->move(label_x, label_y);
}

void PlayerOverlay::on_seek_released() {
    // Cleared before the signal, so a host that answers seek_changed with update_time is not
    // turned away.
    is_seeking_ = false;
    seek_time_label_->hide();
    Q_EMIT seek_changed(seek_slider_->value());
    // Gives the bar a full delay after the drag before it hides.
    if (in_full_screen()) hide_timer_->start();
}

// Ends the background work of the overlay. Nothing in this class starts the cursor poll again,
// while show_controls in full screen can still start the hide countdown.
void PlayerOverlay::cleanup() {
    if (mouse_check_timer_->isActive()) mouse_check_timer_->stop();
    if (hide_timer_->isActive()) hide_timer_->stop();
}

}  // namespace zelvo
