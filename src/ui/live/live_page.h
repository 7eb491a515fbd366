#pragma once

#include "core/browse_worker.h"
#include "core/catalogue_record.h"
#include "core/category_id.h"
#include "core/channel_set.h"
#include "core/media_engine.h"
#include "core/record_list.h"
#include "ui/live/live_engine_worker.h"
#include "ui/shell/browse_page.h"

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPixmap;
class QPushButton;
class QTableWidget;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace zelvo {

namespace epg {
struct GuideRow;
}

class ChannelDelegate;
class HttpAbort;
class ImageLoader;
class PlayerOverlay;
class SearchIndex;
class WaitingClick;

// The live channels of the signed-in account: the category list, the channel list with its search
// box, sort box and favourite stars, and a column with the embedded player above the programme
// guide. The page fills itself only from the data manager's answers for "live" and writes no log
// line of its own.
class LivePage : public BrowsePage {
    Q_OBJECT
public:
    static constexpr int BATCH_SIZE = 50;

    explicit LivePage(MainWindow* main_window, std::shared_ptr<DataManager> data_manager = nullptr,
                      std::shared_ptr<WatchHistory> watch_history = nullptr,
                      std::shared_ptr<FavoritesManager> fav_manager = nullptr);
    ~LivePage() override;

    void apply_theme(const QString& theme_name) override;
    // The current row of the category list: none for ALL, "recently_watched", "favorites" or a
    // provider category id; nullopt when no row is current.
    std::optional<CategoryId> shown_category() const override;
    void reload_category(const CategoryId& id) override;
    void go_home();

    // Category list, choosing a row, search and sort.
    void update_category_list(const boost::json::array& categories);
    void on_category_clicked(QListWidgetItem* item);
    // Computes the set of a row (none: ALL) and shows it searched and sorted.
    void load_channels(const CategoryId& cat_id);
    void apply_filters();

    // Channel list: rows are added in batches as the list is scrolled.
    void update_channel_list();
    void check_scroll_position(int value);
    void load_more_channels();
    void on_image_loaded(QListWidgetItem* item, const QPixmap& pixmap);
    void handle_star_click_delegate(const QModelIndex& index);
    void toggle_favorite(const CatalogueRecord& chan_data, bool add);
    void on_long_press();

    // Player pane and programme guide.
    void on_channel_selected(QListWidgetItem* item);
    void on_channel_double_clicked(QListWidgetItem* item);
    void play_stream(const QString& url, const CatalogueRecord& chan_data);
    void ensure_player();
    void toggle_play();
    void stop_player();
    void set_volume(int vol);
    void show_subtitle_dialog();
    void show_audio_dialog();
    // Mirrors the engine on the bar; a stream that failed is logged once for each play of it.
    void update_ui_state();
    void toggle_fullscreen();
    // Empties the guide and asks for the channel's off the GUI thread; shown when it answers, unless
    // another channel was chosen meanwhile. At most one guide request runs: the one under way is
    // aborted, and the latest channel's is sent once it has ended.
    void load_epg(const boost::json::value& stream_id);

    using EngineFactory = std::function<std::unique_ptr<MediaEngine>()>;
    // Makes the engine at its first use: the libVLC one unless set (tests give a fake).
    void set_engine_factory(EngineFactory factory);
    // Null until the first double click or play/pause.
    MediaEngine* player() const { return player_.get(); }
    // The stream address the play button plays: the channel last clicked; nullopt before any click.
    const std::optional<std::string>& current_url() const { return current_url_; }
    // Runs the engine's stops, and a play that follows them, off the GUI thread.
    LiveEngineWorker& engine_worker() { return engine_worker_; }

    // Widgets and state, under the names the rest of the program uses.
    QComboBox* sort_combo() const { return sort_combo_; }
    QLabel* logo() const { return logo_; }
    QPushButton* home_btn() const { return home_btn_; }
    QLabel* home_label() const { return home_label_; }
    QListWidget* cat_list() const { return cat_list_; }
    QLineEdit* search_input() const { return search_input_; }
    QListWidget* chan_list() const { return chan_list_; }
    ChannelDelegate* chan_delegate() const { return chan_delegate_; }
    QVBoxLayout* right_layout() const { return right_layout_; }
    QWidget* player_container() const { return player_container_; }
    QFrame* video_frame() const { return video_frame_; }
    PlayerOverlay* overlay() const { return overlay_; }
    QLabel* epg_label() const { return epg_label_; }
    QTableWidget* epg_table() const { return epg_table_; }
    QTimer* update_timer() const { return update_timer_; }
    QTimer* long_press_timer() const { return long_press_timer_; }
    ImageLoader* image_loader() const { return image_loader_; }

    // The catalogue shown: a new one shows once its index has been worked out off the GUI thread.
    const boost::json::array& all_streams() const { return *all_streams_; }
    const boost::json::array& categories() const { return *categories_; }
    // The filtered and sorted channels, shown a batch at a time.
    const RecordList& current_channels() const { return current_channels_; }
    int loaded_count() const { return loaded_count_; }
    const std::optional<QPoint>& pressed_pos() const { return pressed_pos_; }
    QListWidgetItem* pressed_item() const;
    // True once the search index of the shown catalogue has arrived from the pool.
    bool has_search_index() const { return search_index_ != nullptr; }
    // True while a catalogue or a channel list is being worked out off the GUI thread.
    bool busy() const { return worker_.busy(); }
    // Whether a batch top-up waits in the event queue.
    bool top_up_pending() const { return top_up_pending_; }

protected:
    void process_data(const CataloguePayload& data) override;
    void rebuild_category_list() override;
    void go_quiet() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    void start_epg(const boost::json::value& stream_id);
    // Aborts the guide request under way, whose answer is no longer wanted (another channel was
    // chosen, the page went quiet or away); a guide request ends at once when aborted.
    void abort_epg();
    void show_epg(const std::vector<epg::GuideRow>& rows);
    void build_top_bar(QVBoxLayout* main_layout);
    QWidget* build_category_pane();
    QWidget* build_channel_pane();
    QWidget* build_right_pane();
    void connect_signals();
    // A catalogue whose index has been worked out: the page shows it from its first step on.
    void show_catalogue(const CataloguePayload& data, std::shared_ptr<const SearchIndex> index);
    void show_channels(RecordList channels);
    // Lazy list top-up: one more batch per event-loop turn while the rows do not fill the list, so
    // that a tall window never shows a stalled list. Near the end, only scrolling adds rows.
    void schedule_top_up();
    void top_up_channels();
    void bind_video_frame();
    // The video frame's native window may be replaced when its top-level window changes.
    void rebind_if_moved();
    void choose_track(bool subtitles);
    // Plays the address on the engine after the queued stops, as a new attempt whose failure is
    // logged anew.
    void play_on_worker(const std::string& url);
    // Puts the detached pane back at the top of the right column.
    void embed_player_container();
    // Stops the engine, waits for the worker and lets the engine go, before the video frame goes.
    void release_player();
    // A replaced page's rows, logos, catalogue and indexes go; the worker takes the catalogue apart.
    void release_catalogue();

    QTimer* update_timer_ = nullptr;
    QTimer* long_press_timer_ = nullptr;
    ImageLoader* image_loader_ = nullptr;

    QLabel* logo_ = nullptr;
    QComboBox* sort_combo_ = nullptr;
    QPushButton* home_btn_ = nullptr;
    QLabel* home_label_ = nullptr;
    QListWidget* cat_list_ = nullptr;
    QLineEdit* search_input_ = nullptr;
    QListWidget* chan_list_ = nullptr;
    ChannelDelegate* chan_delegate_ = nullptr;
    QVBoxLayout* right_layout_ = nullptr;
    QWidget* player_container_ = nullptr;
    QVBoxLayout* player_layout_ = nullptr;
    QFrame* video_frame_ = nullptr;
    PlayerOverlay* overlay_ = nullptr;
    QLabel* epg_label_ = nullptr;
    QTableWidget* epg_table_ = nullptr;
    // The guide request under way (none when none runs) and the channel whose guide is asked for
    // once it has ended.
    std::shared_ptr<HttpAbort> epg_request_;
    std::optional<boost::json::value> epg_next_;
    std::shared_ptr<WaitingClick> epg_wait_;

    int loaded_count_ = 0;
    bool top_up_pending_ = false;
    std::optional<QPoint> pressed_pos_;
    // The row of a pending long press, held so that a rebuilt list cannot leave it dangling.
    QPersistentModelIndex pressed_index_;

    // The catalogue shown and its index, worked out on worker_.
    CataloguePayload payload_;
    const boost::json::array* categories_;
    const boost::json::array* all_streams_;
    std::shared_ptr<const SearchIndex> search_index_;
    // The chosen row's channels, with the catalogue and index they point into.
    std::shared_ptr<const ChannelSet> channel_set_;
    CataloguePayload set_payload_;
    std::shared_ptr<const SearchIndex> set_index_;
    RecordList current_channels_;
    // Catalogues replaced since the channel list was last rebuilt, released off the GUI thread then.
    std::vector<CataloguePayload> retired_;
    // Filter runs asked for and the last one shown: a run dropped for a new catalogue is asked again
    // when that catalogue leaves the list as it was.
    std::uint64_t filters_asked_ = 0;
    std::uint64_t filters_shown_ = 0;

    EngineFactory engine_factory_;
    std::unique_ptr<MediaEngine> player_;
    WId bound_window_ = 0;
    std::optional<std::string> current_url_;
    // The address of the last play asked of the engine, and whether its failure was logged.
    std::string attempted_url_;
    bool failure_logged_ = false;
    LiveEngineWorker engine_worker_;
    // Last, so that it stops first: its answers reach the members above.
    BrowseWorker worker_{this};
};

}  // namespace zelvo
