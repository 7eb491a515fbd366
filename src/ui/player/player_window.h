#pragma once

#include "core/media_engine.h"
#include "core/watch_history.h"

#include <boost/json/object.hpp>

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QPushButton;
class QTimer;

namespace zelvo {

class Database;
class PlayerOverlay;

// What the opening page knows of the theme, from itself and from its application context.
struct PlayerThemeSources {
    std::optional<QString> own_theme;      // the page's own current_theme
    std::optional<QString> context_theme;  // the application context's current_theme
    // The application context's database: its setting "theme" counts when the context keeps no theme.
    Database* context_db = nullptr;

    // What a parent offers through its dialog context: its own theme and its main window's.
    static PlayerThemeSources from_parent(const QWidget* parent);
};

// The stand-alone player of one film or episode: frameless, not modal, deleted when closed. It plays
// at once, seeks to the resume position half a second later, and saves the position into the watch
// history every 10 s and when it goes. Closing it in any way (the stop or close button, Escape, a close
// request) or destroying it without a close runs one finishing step: save, stop the timers, stop the
// engine, so no position is lost and the engine never draws into a window that is gone.
// A stream that fails or plays to its end shows the play button; play then starts it again.
class PlayerWindow : public QDialog {
    Q_OBJECT
public:
    // url and item_id: empty means none. theme_sources: taken from the parent's dialog context when not
    // given. watch_history: the shared store (the window keeps a handle on
    // the same file's history, so it may outlive the caller's object). engine: the real libVLC one unless
    // given.
    explicit PlayerWindow(QWidget* parent = nullptr, std::string url = {}, const QString& title = QStringLiteral("Player"),
                          std::string item_id = {}, std::int64_t resume_position = 0,
                          WatchHistory* watch_history = nullptr, boost::json::object item_metadata = {},
                          std::optional<PlayerThemeSources> theme_sources = std::nullopt,
                          std::unique_ptr<MediaEngine> engine = nullptr);
    ~PlayerWindow() override;

    // "dark" unless a source gives a theme; the application context's theme (or stored setting) wins
    // over the page's own. A database error reaches the caller.
    static QString resolve_theme(const PlayerThemeSources& sources);

    void apply_theme(const QString& theme_name);
    void update_controls_visibility(bool visible);
    void start_playback();
    // Unpauses; starts the address again from the beginning while no length is known, and after the
    // stream has ended or failed.
    void resume_video();
    void on_pause_clicked();
    void rewind_video();
    // Does nothing while the length is unknown: the bound would be 0, a jump back to the start.
    void forward_video();
    // Pushes the time to the bar, and turns the bar to the play button once the stream has ended or
    // failed (a failure is logged once for each start of the address).
    void update_playback_time();
    // Saves the best known position: the engine's time, else the last time it gave, else the resume
    // position (also while the resume seek is still to come: until then the engine plays the start).
    void save_watch_position();
    void show_subtitle_dialog();
    void show_audio_dialog();
    void toggle_fullscreen();

    const QString& current_theme() const { return current_theme_; }
    const std::string& url() const { return url_; }
    const std::string& item_id() const { return item_id_; }
    std::int64_t resume_position() const { return resume_position_; }
    const boost::json::object& item_metadata() const { return item_metadata_; }
    MediaEngine* player() const { return player_.get(); }
    QWidget* video_frame() const { return video_frame_; }
    PlayerOverlay* overlay() const { return overlay_; }
    QWidget* top_bar() const { return top_bar_; }
    QPushButton* close_button() const { return close_button_; }
    QTimer* update_timer() const { return update_timer_; }
    // Null without a watch history or an item id.
    QTimer* save_timer() const { return save_timer_; }

public Q_SLOTS:
    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_top_bar();
    void choose_track(bool subtitles);
    void finish();
    // Plays the address as a new attempt, whose failure is logged anew.
    void play_url();
    // Keeps what the engine reports of time and length, for when it reports none.
    void note_report(std::int64_t time_ms, std::int64_t length_ms);

    QString current_theme_;
    std::string url_;
    std::string item_id_;
    std::int64_t resume_position_ = 0;
    std::optional<WatchHistory> watch_history_;
    boost::json::object item_metadata_;
    // Destroyed before the child widgets, so the engine stops before its video frame goes.
    std::unique_ptr<MediaEngine> player_;

    QWidget* video_frame_ = nullptr;
    PlayerOverlay* overlay_ = nullptr;
    QWidget* top_bar_ = nullptr;
    QPushButton* close_button_ = nullptr;
    QTimer* update_timer_ = nullptr;
    QTimer* save_timer_ = nullptr;
    bool vlc_attached_ = false;
    bool finished_ = false;
    bool failure_logged_ = false;
    // The resume seek has not been made yet: what the engine reports until then is from the start.
    bool resume_pending_ = false;
    std::int64_t known_position_ = 0;
    std::int64_t known_length_ = 0;
};

}  // namespace zelvo
