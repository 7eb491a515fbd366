#pragma once

#include "core/browse_query.h"
#include "core/browse_worker.h"
#include "core/catalogue_record.h"
#include "core/category_id.h"
#include "core/record_list.h"
#include "ui/player/player_window.h"
#include "ui/series/episode_playback.h"
#include "ui/shell/browse_page.h"
#include "ui/widgets/image_loader_host.h"

#include <boost/json/array.hpp>

#include <QPixmap>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QModelIndex;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace zelvo {

class ImageLoader;
class SeriesDelegate;
class SeriesIndex;

// The series of the signed-in account: a category list with four special lists (all, recently
// watched, recently added, favourites) on the left; on the right the rows view (one strip per
// provider category) and the grid of one selection or of a search.
class SeriesPage : public BrowsePage, public ImageLoaderHost {
    Q_OBJECT
public:
    static constexpr int BATCH_SIZE = 50;
    static constexpr int ROW_BATCH_SIZE = 5;

    explicit SeriesPage(MainWindow* main_window, std::shared_ptr<DataManager> data_manager = nullptr,
                        std::shared_ptr<WatchHistory> watch_history = nullptr,
                        std::shared_ptr<FavoritesManager> fav_manager = nullptr);
    ~SeriesPage() override;

    void load_data() override;
    void apply_theme(const QString& theme_name) override;

    // What the settings page reads and reloads after clearing the history or the favourites.
    std::optional<CategoryId> shown_category() const override;
    void reload_category(const CategoryId& id) override { load_series(id); }

    // Rebuilds the category list from the catalogue, the hidden ids, the history and the favourites.
    void update_category_list();
    // Shows one selection: none (ALL) is the rows view, every other key a grid.
    void load_series(const CategoryId& cat_id);
    // Orders the list in place by the sort selector's mode.
    void sort_list(std::vector<CatalogueRecord>& data_list) const;
    void perform_search();

    // The selection last passed to load_series (none before the first).
    const CategoryId& current_category_id() const { return current_category_id_; }
    // The catalogue shown: a new one shows once its index has been worked out off the GUI thread.
    const boost::json::array& all_series() const { return *all_series_; }
    const boost::json::array& categories() const { return *categories_; }
    // The list the grid shows.
    const RecordList& series() const { return series_; }
    ImageLoader* image_loader() const override { return image_loader_; }
    // Series per filing key, keys in order of first appearance in the catalogue, each group sorted
    // and held as positions in the catalogue the rows view shows.
    using Groups = std::vector<std::pair<std::string, std::vector<std::uint32_t>>>;
    const Groups& series_by_cat_data() const { return rows_.groups; }
    std::size_t loaded_row_count() const { return loaded_row_count_; }
    std::size_t loaded_count() const { return loaded_count_; }
    // Whether a batch top-up of the rows or the grid waits in the event queue.
    bool top_up_pending() const { return rows_top_up_pending_ || grid_top_up_pending_; }
    // True while a catalogue, the rows view or a grid list is being worked out off the GUI thread.
    bool busy() const { return worker_.busy(); }

    QWidget* top_bar_widget() const { return top_bar_widget_; }
    QLabel* logo_label() const { return logo_label_; }
    QLineEdit* ser_search() const { return ser_search_; }
    QComboBox* sort_combo() const { return sort_combo_; }
    QLabel* home_label() const { return home_label_; }
    QSplitter* splitter() const { return splitter_; }
    QListWidget* cat_list() const { return cat_list_; }
    QStackedWidget* content_stack() const { return content_stack_; }
    QScrollArea* scroll_area() const { return scroll_area_; }
    QWidget* scroll_content() const { return scroll_content_; }
    QVBoxLayout* scroll_layout() const { return scroll_layout_; }
    QListWidget* ser_list() const { return ser_list_; }
    SeriesDelegate* series_delegate() const { return series_delegate_; }
    QTimer* search_timer() const { return search_timer_; }
    QTimer* scroll_timer() const { return scroll_timer_; }

    // The last player window opened, null once it closed.
    PlayerWindow* player() const { return player_; }
    // Where player windows get their media engine (tests give a fake one).
    void set_engine_factory(episode_playback::EngineFactory factory) { engine_factory_ = std::move(factory); }

protected:
    void on_first_show() override;
    void on_data_loaded(const QString& data_type, const CataloguePayload& data) override;
    void process_data(const CataloguePayload& data) override;
    void rebuild_category_list() override;
    void go_quiet() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_widgets();
    void on_category_clicked(QListWidgetItem* item);
    void on_sort_changed();
    void on_search_text_changed();
    void on_image_loaded(QListWidgetItem* item, const QPixmap& pixmap);

    // A catalogue whose index has been worked out: the page shows it from its first step on.
    void show_catalogue(const CataloguePayload& data, std::shared_ptr<const SeriesIndex> index);
    browse_query::SortMode sort_mode() const;

    std::vector<CatalogueRecord> recently_watched() const;
    std::vector<CatalogueRecord> recently_added() const;
    std::vector<CatalogueRecord> favorites() const;
    // Works out the grid's list of a category or a search off the GUI thread, then shows it.
    void show_in_grid(std::function<std::vector<std::uint32_t>(const SeriesIndex&)> select);

    // The views. Each adds batches as the user scrolls near its end and, while it has nothing to
    // scroll and batches remain, one more batch per turn of the event loop.
    void load_all_series_rows();
    // The rows view's groups, worked out for one catalogue and sort order. Its strips come from that
    // catalogue's own categories, so a newer catalogue shown meanwhile never mixes into them.
    struct RowsView {
        CataloguePayload payload;
        const boost::json::array* categories = nullptr;
        std::shared_ptr<const SeriesIndex> index;
        Groups groups;
    };
    void show_rows(RowsView rows);
    std::size_t row_categories() const { return rows_.categories ? rows_.categories->size() : 0; }
    void load_more_rows();
    void check_row_scroll_position(int value);
    void update_series_list(RecordList series);
    void load_more_series();
    void check_scroll_position(int value);
    void schedule_rows_top_up();
    void schedule_grid_top_up();
    // A replaced page's strips, cards, posters, catalogue and indexes go; the worker takes the
    // catalogue apart.
    void release_catalogue();

    // The grid's running title.
    void on_series_entered(const QModelIndex& index);
    void update_scroll();

    // Card clicks and playback.
    void on_series_clicked(QListWidgetItem* item);
    void resume_episode(const CatalogueRecord& meta_data);
    void play_series_episode(const CatalogueRecord& ser_data, const boost::json::object& ep);
    // Runs the details dialog of the record and plays the episode chosen there.
    void open_details(const boost::json::object& record);

    QPointer<PlayerWindow> player_;
    episode_playback::EngineFactory engine_factory_;
    // A history card's episode is being looked up: card clicks start nothing meanwhile.
    bool resume_waiting_ = false;

    ImageLoader* image_loader_;

    // The catalogue shown and its index, worked out on worker_.
    CataloguePayload payload_;
    const boost::json::array* categories_;
    const boost::json::array* all_series_;
    std::shared_ptr<const SeriesIndex> index_;
    RecordList series_;
    // Catalogues replaced since the rows view was last rebuilt, released off the GUI thread then.
    std::vector<CataloguePayload> retired_;
    CategoryId current_category_id_;
    bool has_selection_ = false;
    RowsView rows_;
    std::size_t loaded_row_count_ = 0;
    std::size_t loaded_count_ = 0;
    bool rows_top_up_pending_ = false;
    bool grid_top_up_pending_ = false;
    // Tells a rows top-up queued before the latest rebuild from one queued after it.
    std::uint64_t rows_generation_ = 0;

    QWidget* top_bar_widget_ = nullptr;
    QLabel* logo_label_ = nullptr;
    QLineEdit* ser_search_ = nullptr;
    QComboBox* sort_combo_ = nullptr;
    QLabel* home_label_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QListWidget* cat_list_ = nullptr;
    QStackedWidget* content_stack_ = nullptr;
    QWidget* all_series_page_ = nullptr;
    QVBoxLayout* all_series_layout_ = nullptr;
    QScrollArea* scroll_area_ = nullptr;
    QWidget* scroll_content_ = nullptr;
    QVBoxLayout* scroll_layout_ = nullptr;
    QWidget* single_cat_page_ = nullptr;
    QVBoxLayout* single_cat_layout_ = nullptr;
    QListWidget* ser_list_ = nullptr;
    SeriesDelegate* series_delegate_ = nullptr;
    QTimer* search_timer_ = nullptr;
    QTimer* scroll_timer_ = nullptr;
    // Last, so that it stops first: its answers reach the members above.
    BrowseWorker worker_{this};
};

}  // namespace zelvo
