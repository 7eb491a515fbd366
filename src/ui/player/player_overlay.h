#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace zelvo {

// The control bar at the bottom of a video area. It holds no engine: every action leaves as a signal,
// and the host pushes the playing state and the times back in. Its own behaviours are muting with a
// remembered volume, the time label that floats over the seek handle while it is dragged, and hiding
// 3 s after the cursor last moved while its window is in full screen.
class PlayerOverlay : public QWidget {
    Q_OBJECT
public:
    explicit PlayerOverlay(QWidget* parent = nullptr);

    void set_playing_state(bool is_playing);
    // Ignored while the seek handle is held, so that the handle stays under the pointer.
    void update_time(std::int64_t current_ms, std::int64_t total_ms);
    // Shows the bar (reporting it when it was not visible) and, in full screen, restarts the hide delay.
    void show_controls();
    // Only in full screen; outside it the bar never hides.
    void hide_controls();
    // One cursor sample; a move shows the bar in full screen.
    void check_mouse_movement();
    // "light" in any letter case and with surrounding blanks gives the light look, anything else dark.
    void apply_theme(const QString& theme_name);
    // Stops both timers; safe to call more than once.
    void cleanup();

    // "HH:MM:SS", rounded down; hours take as many digits as they need.
    static QString format_time(std::int64_t ms);

    QFrame* controls_container() const { return controls_container_; }
    QLabel* current_time_label() const { return current_time_label_; }
    QLabel* total_time_label() const { return total_time_label_; }
    QLabel* seek_time_label() const { return seek_time_label_; }
    QSlider* seek_slider() const { return seek_slider_; }
    QSlider* volume_slider() const { return volume_slider_; }
    QPushButton* rewind_btn() const { return rewind_btn_; }
    QPushButton* play_btn() const { return play_btn_; }
    QPushButton* pause_btn() const { return pause_btn_; }
    QPushButton* forward_btn() const { return forward_btn_; }
    QPushButton* stop_btn() const { return stop_btn_; }
    QPushButton* mute_btn() const { return mute_btn_; }
    QPushButton* sub_btn() const { return sub_btn_; }
    QPushButton* lang_btn() const { return lang_btn_; }
    QPushButton* fullscreen_btn() const { return fullscreen_btn_; }
    QTimer* hide_timer() const { return hide_timer_; }
    QTimer* mouse_check_timer() const { return mouse_check_timer_; }

    bool is_seeking() const { return is_seeking_; }
    bool is_muted() const { return is_muted_; }
    int last_volume() const { return last_volume_; }
    const QString& img_path() const { return img_path_; }

Q_SIGNALS:
    void play_clicked();
    void pause_clicked();
    void stop_clicked();
    void rewind_clicked();
    void forward_clicked();
    void seek_changed(int position_ms);
    void volume_changed(int volume);
    void fullscreen_clicked();
    void subtitle_clicked();
    void audio_language_clicked();
    void visibility_changed(bool visible);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPushButton* create_button(const QString& icon_name, const std::function<void()>& callback);
    void update_icons(bool is_light);
    void set_button_icon(QPushButton* btn, const QString& icon_name, bool is_light);
    void toggle_mute();
    void on_volume_changed(int value);
    void update_mute_icon(bool is_muted);
    void on_seek_pressed();
    void on_seek_moved(int position);
    void on_seek_released();
    void auto_hide();
    bool in_full_screen() const;
    QString picture_file(const QString& icon_name) const;

    QFrame* controls_container_ = nullptr;
    QLabel* current_time_label_ = nullptr;
    QLabel* total_time_label_ = nullptr;
    QLabel* seek_time_label_ = nullptr;
    QSlider* seek_slider_ = nullptr;
    QSlider* volume_slider_ = nullptr;
    QPushButton* rewind_btn_ = nullptr;
    QPushButton* play_btn_ = nullptr;
    QPushButton* pause_btn_ = nullptr;
    QPushButton* forward_btn_ = nullptr;
    QPushButton* stop_btn_ = nullptr;
    QPushButton* mute_btn_ = nullptr;
    QPushButton* sub_btn_ = nullptr;
    QPushButton* lang_btn_ = nullptr;
    QPushButton* fullscreen_btn_ = nullptr;
    QTimer* hide_timer_ = nullptr;
    QTimer* mouse_check_timer_ = nullptr;

    bool is_seeking_ = false;
    bool is_muted_ = false;
    int last_volume_ = 100;  // what unmuting restores; not the slider's start value
    bool is_light_ = false;  // the mute picture follows the theme too
    QString img_path_;
    QPoint last_mouse_pos_;
};

}  // namespace zelvo
