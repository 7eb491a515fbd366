/*
 * Runs a stand-alone video window by joining a control bar, a playback engine and a watch history
 * store. Signals from the bar become engine calls, while a 100 ms poll carries time, length and
 * end states back from the engine to the bar. Time and length also pass through note_report(),
 * whose last known values are what save_watch_position() writes. The bar and the top bar must
 * exist before playback starts, because showing the controls can reach both. Closing, dismissing
 * and destroying the window meet in finish(), which does its work once.
 */
#include "ui/player/player_window.h"

#include "core/database.h"
#include "core/player_engine.h"
#include "ui/shell/dialog_context.h"
#include "ui/player/player_overlay.h"
#include "ui/player/track_selection_dialog.h"
#include "utils/logger.h"
#include "utils/mask.h"
#include "utils/py_compat.h"
#include "utils/resource.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace zelvo {
namespace {

const auto logger = get_logger("ui.player_window");

// The times here are in milliseconds, the bar height in pixels.
constexpr int UPDATE_INTERVAL_MS = 100;
constexpr int SAVE_INTERVAL_MS = 10000;
constexpr int RESUME_DELAY_MS = 500;
constexpr std::int64_t STEP_MS = 10000;
constexpr int TOP_BAR_HEIGHT = 50;

const QString SUBTITLE_TITLE = QString::fromUtf8("Altyazı Seçimi");
const QString AUDIO_TITLE = QString::fromUtf8("Ses Dili Seçimi");

}  // namespace

// The widgets, the signal connections and the top bar come before start_playback(), which calls
// show_controls(); the visibility signal from there ends in update_controls_visibility(), which
// dereferences top_bar_.
PlayerWindow::PlayerWindow(QWidget* parent, std::string url, const QString& title, std::string item_id,
                           std::int64_t resume_position, WatchHistory* watch_history,
                           boost::json::object item_metadata, std::optional<PlayerThemeSources> theme_sources,
                           std::unique_ptr<MediaEngine> engine)
    : QDialog(parent) {
    setWindowTitle(title);
    resize(1000, 600);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);

    current_theme_ = resolve_theme(theme_sources ? *theme_sources : PlayerThemeSources::from_parent(parent));

    url_ = std::move(url);
    item_id_ = std::move(item_id);
    resume_position_ = resume_position;
    // Starting from the resume point means a save made before the engine gives a usable time keeps
    // the old progress. A negative value becomes 0, which save_watch_position() treats as unknown.
    known_position_ = std::max<std::int64_t>(0, resume_position_);
    if (watch_history != nullptr) watch_history_.emplace(*watch_history);
    item_metadata_ = std::move(item_metadata);
    // The address is logged only through mask_stream_url(), here and in the failure message.
    ZLOG_DEBUG(logger, "Initializing PlayerWindow. URL: {}, Item ID: {}", mask_stream_url(url_), item_id_);

    player_ = engine ? std::move(engine) : std::make_unique<PlayerEngine>();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(0);
    video_frame_ = new QWidget(this);
    // Without tracking, Qt sends move events only while a button is held, and the event filter
    // would miss plain cursor movement.
    video_frame_->setMouseTracking(true);
    video_frame_->setAttribute(Qt::WA_OpaquePaintEvent);
    video_frame_->setStyleSheet(QStringLiteral("background-color: black;"));
    // Stretch 1 against 0 gives the video the spare height, while the bar keeps the height it asks
    // for.
    layout->addWidget(video_frame_, 1);
    overlay_ = new PlayerOverlay(this);
    overlay_->setMouseTracking(true);
    layout->addWidget(overlay_, 0);
    video_frame_->installEventFilter(this);

    connect(overlay_, &PlayerOverlay::play_clicked, this, &PlayerWindow::resume_video);
    connect(overlay_, &PlayerOverlay::pause_clicked, this, &PlayerWindow::on_pause_clicked);
    // Stop ends the whole window, not just the stream, so it also saves the position through
    // closeEvent().
    connect(overlay_, &PlayerOverlay::stop_clicked, this, &QWidget::close);
    connect(overlay_, &PlayerOverlay::rewind_clicked, this, &PlayerWindow::rewind_video);
    connect(overlay_, &PlayerOverlay::forward_clicked, this, &PlayerWindow::forward_video);
    connect(overlay_, &PlayerOverlay::seek_changed, this, [this](int position_ms) { player_->set_time(position_ms); });
    connect(overlay_, &PlayerOverlay::volume_changed, this, [this](int volume) { player_->set_volume(volume); });
    connect(overlay_, &PlayerOverlay::subtitle_clicked, this, &PlayerWindow::show_subtitle_dialog);
    connect(overlay_, &PlayerOverlay::audio_language_clicked, this, &PlayerWindow::show_audio_dialog);
    connect(overlay_, &PlayerOverlay::fullscreen_clicked, this, &PlayerWindow::toggle_fullscreen);
    connect(overlay_, &PlayerOverlay::visibility_changed, this, &PlayerWindow::update_controls_visibility);

    apply_theme(current_theme_);
    build_top_bar();

    if (!url_.empty()) start_playback();

    update_timer_ = new QTimer(this);
    update_timer_->setInterval(UPDATE_INTERVAL_MS);
    connect(update_timer_, &QTimer::timeout, this, &PlayerWindow::update_playback_time);
    update_timer_->start();

    // Without a store or an item id there is nothing to save under, and save_timer_ stays null;
    // finish() checks for that.
    if (watch_history_ && !item_id_.empty()) {
        save_timer_ = new QTimer(this);
        save_timer_->setInterval(SAVE_INTERVAL_MS);
        connect(save_timer_, &QTimer::timeout, this, &PlayerWindow::save_watch_position);
        save_timer_->start();
    }
}

// The child widgets still exist at this point, so finish() can use the bar and the timers. After
// an ordinary close it returns at once.
PlayerWindow::~PlayerWindow() { finish(); }

// Leaves context_db null, so themes found this way come from the two contexts alone. A parent
// without a dialog context gives empty sources, which resolve to "dark".
PlayerThemeSources PlayerThemeSources::from_parent(const QWidget* parent) {
    PlayerThemeSources sources;
    if (const DialogContext* context = dialog_context(parent)) {
        sources.own_theme = context->current_theme();
        if (const DialogContext* main = context->main_window()) sources.context_theme = main->current_theme();
    }
    return sources;
}

// Later sources overwrite earlier ones: own "light" with context "dark" gives "dark". The database
// is asked only when the context has no theme, and an empty answer from it gives "dark" even over
// the page's own theme.
QString PlayerWindow::resolve_theme(const PlayerThemeSources& sources) {
    QString theme = QStringLiteral("dark");
    if (sources.own_theme) theme = *sources.own_theme;
    if (sources.context_theme) {
        theme = *sources.context_theme;
    } else if (sources.context_db != nullptr) {
        theme = QString::fromStdString(sources.context_db->setting_or_last_known("theme", "dark").value_or("dark"));
    }
    return theme;
}

void PlayerWindow::build_top_bar() {
    // The top bar stays out of the window's layout and is placed by hand, so it floats over the
    // video instead of taking height from it; resizeEvent() keeps its width right.
    top_bar_ = new QWidget(this);
    top_bar_->setStyleSheet(QStringLiteral("background-color: transparent;"));
    top_bar_->setFixedHeight(TOP_BAR_HEIGHT);
    top_bar_->setGeometry(0, 0, width(), TOP_BAR_HEIGHT);
    auto* layout = new QHBoxLayout(top_bar_);
    layout->setContentsMargins(10, 10, 10, 10);
    // The stretch pushes the close button to the right edge.
    layout->addStretch();

    close_button_ = new QPushButton(top_bar_);
    // The 20 px corner radius in the style sheets is half of this size, which makes the button
    // round.
    close_button_->setFixedSize(40, 40);
    close_button_->setCursor(Qt::PointingHandCursor);
    const QString picture = resource_qpath("images/closed.png");
    if (QFileInfo::exists(picture)) {
        close_button_->setIcon(QIcon(picture));
        close_button_->setIconSize(QSize(30, 30));
        close_button_->setStyleSheet(QStringLiteral(
            "QPushButton { background-color: transparent; border: none; border-radius: 20px; }"
            "QPushButton:hover { background-color: rgba(255, 255, 255, 0.2); }"
            "QPushButton:pressed { background-color: rgba(255, 255, 255, 0.3); }"));
    } else {
        close_button_->setText(QStringLiteral("X"));
        close_button_->setStyleSheet(QStringLiteral(
            "background-color: rgba(255, 0, 0, 0.5); color: white; border: none; border-radius: 20px;"
            " font-weight: bold;"));
    }
    connect(close_button_, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(close_button_);
    // Hidden until the control bar reports that it is visible, so the two bars appear and vanish
    // together.
    top_bar_->hide();
}

// The look depends on the window state as well as the theme, so this must run again after each
// switch to or from full screen.
void PlayerWindow::apply_theme(const QString& theme_name) {
    current_theme_ = theme_name;
    const bool is_light = theme_name == QLatin1String("light");
    if (isFullScreen()) {
        layout()->setContentsMargins(0, 0, 0, 0);
        setStyleSheet(QStringLiteral("QDialog { background-color: black; border: none; }"));
    } else {
        // The margin equals the 3 px border below, so the children do not cover the frame; full
        // screen drops both.
        layout()->setContentsMargins(3, 3, 3, 3);
        setStyleSheet(is_light ? QStringLiteral("QDialog { background-color: white; border: 3px solid #CCC; }")
                               : QStringLiteral("QDialog { background-color: black; border: 3px solid #e0e0e0; }"));
    }
    if (video_frame_ != nullptr) video_frame_->setStyleSheet(QStringLiteral("background-color: black;"));
    if (overlay_ != nullptr) overlay_->apply_theme(theme_name);
}

void PlayerWindow::update_controls_visibility(bool visible) {
    if (visible) {
        top_bar_->show();
        // The top bar overlaps the video frame, a sibling widget, and has to be above it in the
        // stacking order.
        top_bar_->raise();
    } else {
        top_bar_->hide();
    }
}

void PlayerWindow::start_playback() {
    ZLOG_INFO(logger, "Starting playback");
    play_url();
    // The start volume is set only here; a restart through play_url() leaves the engine's volume
    // alone.
    player_->set_volume(50);
    overlay_->set_playing_state(true);
    overlay_->show_controls();
    if (resume_position_ > 0) {
        ZLOG_INFO(logger, "Resuming playback at {}", resume_position_);
        // Set before the delay so that polls in the meantime cannot replace the saved position.
        // With a resume point of 90000, an engine time of 300 is ignored and known_position_ stays
        // 90000.
        resume_pending_ = true;
        // A window closed in the meantime seeks nothing, also while its deletion is still pending.
        QTimer::singleShot(RESUME_DELAY_MS, this, [this] {
            if (finished_) return;
            player_->set_time(resume_position_);
            resume_pending_ = false;
            known_position_ = resume_position_;
        });
    }
}

void PlayerWindow::play_url() {
    failure_logged_ = false;
    player_->play(url_);
}

// Unpausing needs a known length and a stream that is not over. Otherwise the address is played
// afresh, without the resume seek and volume of start_playback().
void PlayerWindow::resume_video() {
    const PlaybackState state = player_->get_state();
    // An ended or failed stream has nothing left to unpause.
    const bool over = state == PlaybackState::ended || state == PlaybackState::error;
    if (player_->get_length() > 0 && !over) player_->set_paused(false);
    else play_url();
    overlay_->set_playing_state(true);
}

void PlayerWindow::on_pause_clicked() {
    player_->set_paused(true);
    overlay_->set_playing_state(false);
}

void PlayerWindow::rewind_video() {
    const std::int64_t time = player_->get_time();
    // Stops at the start: from 4000 the target would be -6000, so it becomes 0.
    player_->set_time(std::max<std::int64_t>(0, time - STEP_MS));
}

void PlayerWindow::forward_video() {
    const std::int64_t length = player_->get_length();
    if (length <= 0) return;
    const std::int64_t time = player_->get_time();
    // Stops at the end: with a length of 60000, a jump from 55000 goes to 60000, not 65000.
    player_->set_time(std::min(length, time + STEP_MS));
}

void PlayerWindow::update_playback_time() {
    const std::int64_t time = player_->get_time();
    const std::int64_t length = player_->get_length();
    // Noted before the state check, so the last usable values are kept even on the poll that finds
    // the stream over.
    note_report(time, length);
    if (length > 0) overlay_->update_time(time, length);

    const PlaybackState state = player_->get_state();
    // In other states the play button is left as the last click set it; the poll only ever turns
    // it back to play.
    if (state != PlaybackState::ended && state != PlaybackState::error) return;
    overlay_->set_playing_state(false);
    // The state persists from poll to poll, so without the flag the same failure would be logged
    // about ten times a second.
    if (state == PlaybackState::error && !failure_logged_) {
        failure_logged_ = true;
        ZLOG_ERROR(logger, "Playback failed: {}", mask_stream_url(url_));
    }
}

// Zero or less counts as "not reported" and leaves the earlier value. If the engine gives 0 and 0
// after 1200000 of 5400000, those two values remain available for saving.
void PlayerWindow::note_report(std::int64_t time_ms, std::int64_t length_ms) {
    if (length_ms > 0) known_length_ = length_ms;
    if (time_ms > 0 && !resume_pending_) known_position_ = time_ms;
}

void PlayerWindow::save_watch_position() {
    if (!watch_history_ || item_id_.empty()) return;
    try {
        // Asks the engine again, since the last poll may be up to one interval old.
        note_report(player_->get_time(), player_->get_length());
        // An entry needs both values; a window closed before the length is known leaves the
        // history untouched.
        if (known_length_ <= 0 || known_position_ <= 0) return;
        static const boost::json::value default_type("movie");
        const boost::json::value& type = py::get(item_metadata_, "type", default_type);
        watch_history_->add_watch_entry(item_id_, py::str(type), known_position_, known_length_, item_metadata_);
    } catch (const std::exception& error) {
        ZLOG_ERROR(logger, "Error saving watch position: {}", error.what());
    }
}

void PlayerWindow::show_subtitle_dialog() { choose_track(true); }

void PlayerWindow::show_audio_dialog() { choose_track(false); }

void PlayerWindow::choose_track(bool subtitles) {
    const TrackList tracks = subtitles ? player_->get_spu_tracks() : player_->get_audio_tracks();
    if (tracks.empty()) return;
    const int current = subtitles ? player_->get_spu() : player_->get_audio_track();

    // exec() runs a nested event loop in which the window can be closed and deleted, so both
    // pointers must be able to turn null.
    QPointer<PlayerWindow> self(this);
    QPointer<TrackSelectionDialog> dialog =
        new TrackSelectionDialog(this, subtitles ? SUBTITLE_TITLE : AUDIO_TITLE, tracks, current);
    const int result = dialog->exec();
    // The window (and the dialog with it) may have been destroyed while the dialog ran.
    if (!self || !dialog) return;
    const int chosen = dialog->get_selected_track();
    // The dialog is a child of the window and would otherwise stay until the window goes. Its
    // choice is read first, and the deletion comes before the result check so that a cancelled
    // dialog is removed too.
    dialog->deleteLater();
    if (result != QDialog::Accepted) return;
    // For subtitles the choice can be -1, the id of the dialog's "off" entry.
    if (subtitles) player_->set_spu_track(chosen);
    else player_->set_audio_track(chosen);
}

void PlayerWindow::toggle_fullscreen() {
    if (isFullScreen()) showNormal();
    else showFullScreen();
    // Comes after the state change because apply_theme() reads isFullScreen() to choose margins
    // and border.
    apply_theme(current_theme_);
}

void PlayerWindow::resizeEvent(QResizeEvent* event) {
    // Qt holds back resize events until a window is shown, so the constructor's resize() does not
    // get here before top_bar_ exists.
    top_bar_->setGeometry(0, 0, width(), TOP_BAR_HEIGHT);
    QDialog::resizeEvent(event);
}

void PlayerWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The video frame's native handle is given to the engine on the first show only; later show
    // events just refresh the look.
    if (!vlc_attached_) {
        player_->set_window(video_frame_->winId());
        vlc_attached_ = true;
    }
    apply_theme(current_theme_);
}

void PlayerWindow::closeEvent(QCloseEvent* event) {
    // Runs before the base class, which may go on to reject() and done(); finish() then finds its
    // flag set.
    finish();
    QDialog::closeEvent(event);
}

// Escape and reject() close a dialog without a close event; they finish the same way.
void PlayerWindow::done(int result) {
    finish();
    QDialog::done(result);
}

bool PlayerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == video_frame_ && event->type() == QEvent::MouseMove) overlay_->show_controls();
    // The move is observed, not consumed, so the video frame still receives it.
    return QDialog::eventFilter(watched, event);
}

void PlayerWindow::finish() {
    if (finished_) return;
    // Set before any work, so a nested or later call cannot save or stop twice. It also disarms a
    // resume seek that is still waiting.
    finished_ = true;
    ZLOG_INFO(logger, "PlayerWindow closing...");
    try {
        if (watch_history_ && !item_id_.empty()) {
            // Before the engine stops: a stopped engine no longer reports time and length.
            save_watch_position();
            if (save_timer_ != nullptr) save_timer_->stop();
        }
        // Polling ends before the engine does, so no timer tick queries a stopped engine.
        update_timer_->stop();
        overlay_->cleanup();
        player_->stop();
    } catch (const std::exception& error) {
        ZLOG_ERROR(logger, "Error during closeEvent: {}", error.what());
    }
}

}  // namespace zelvo
