#pragma once

#include "core/browse_query.h"
#include "core/browse_worker.h"
#include "core/catalogue_record.h"
#include "core/category_id.h"
#include "core/film_catalogue.h"
#include "ui/films/movie_delegate.h"
#include "ui/shell/browse_page.h"
#include "ui/widgets/category_list.h"
#include "ui/widgets/image_loader_host.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <QPersistentModelIndex>
#include <QPointer>
#include <QPixmap>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QStyledItemDelegate;
class QTimer;
class QVBoxLayout;

namespace zelvo {

class ImageLoader;
class PlayerWindow;
class WaitingClick;

// The films of the signed-in account: a search box and a sort box over a category list (ALL, RECENTLY
// WATCHED, FAVORITES, RECENTLY ADDED and the provider's categories with their counts) and two views:
// strips of all films by category, or a grid of one category's films. The catalogue comes from the
// data manager; a page that holds no films when asked to show some fetches the whole list itself.
// What a catalogue gives (counts, orders, groups) and every search is worked out on the page's
// worker; the GUI thread shows what is ready, a batch at a time.
class MoviesPage : public BrowsePage, public ImageLoaderHost {
    Q_OBJECT
public:
    static constexpr int BATCH_SIZE = 50;

    explicit MoviesPage(MainWindow* main_window, std::shared_ptr<DataManager> data_manager = nullptr,
                        std::shared_ptr<WatchHistory> watch_history = nullptr,
                        std::shared_ptr<FavoritesManager> fav_manager = nullptr);
    ~MoviesPage() override;

    // Widgets.
    QLabel* logo() const { return logo_; }
    QLineEdit* mov_search() const { return mov_search_; }
    QComboBox* sort_combo() const { return sort_combo_; }
    QPushButton* home_btn() const { return home_btn_; }
    QLabel* home_label() const { return home_label_; }
    QSplitter* splitter() const { return splitter_; }
    QListWidget* cat_list() const { return cat_list_; }
    QStackedWidget* content_stack() const { return content_stack_; }
    QScrollArea* scroll_area() const { return scroll_area_; }
    QWidget* scroll_content() const { return scroll_content_; }
    QVBoxLayout* scroll_layout() const { return scroll_layout_; }
    QListWidget* mov_list() const { return mov_list_; }
    MovieDelegate* movie_delegate() const { return movie_delegate_; }
    QTimer* search_timer() const { return search_timer_; }
    QTimer* scroll_timer() const { return scroll_timer_; }
    ImageLoader* image_loader() const override { return image_loader_; }

    // State.
    const boost::json::array& categories() const { return categories_; }
    // The film records of the catalogue, in its order (entries that are not objects left out).
    const std::vector<CatalogueRecord>& all_movies() const { return catalogue_->films(); }
    // The catalogue's whole film count, every entry counted.
    std::size_t film_total() const { return catalogue_->total(); }
    // The films the grid lists.
    const FilmSet& movies() const { return movies_; }
    const browse_query::CategoryNames& category_map() const { return category_map_; }
    // The name a card of a film with this category id carries: "Unknown" when the id names no category,
    // an invalid variant when the category has no name.
    QVariant category_display_name(const boost::json::value& category_id) const;
    // Unset until the first load_movies; then the id it was last given (none: ALL).
    const std::optional<CategoryId>& current_category_id() const { return current_category_id_; }
    int loaded_count() const { return loaded_count_; }
    // Whether the page, holding no films, waits for the provider's whole film list.
    bool fetching_all_movies() const { return fetching_all_movies_; }
    // How many entries of categories() the rows view has examined.
    int loaded_row_count() const { return loaded_row_count_; }
    static constexpr int ROW_BATCH_SIZE = 5;
    // A payload or a search is being worked out on the worker and its result is not shown yet.
    bool is_working() const { return catalogue_pending_ || search_pending_; }
    // Whether a batch top-up of the rows or the grid waits in the event queue.
    bool top_up_pending() const { return rows_top_up_pending_ || grid_top_up_pending_; }

    std::optional<CategoryId> shown_category() const override;
    void reload_category(const CategoryId& id) override;

    void load_data() override;
    void apply_theme(const QString& theme_name) override;

    // Category list, selection and sort.
    void on_sort_changed(int index);
    void sort_list(std::vector<CatalogueRecord>& data_list) const;
    void load_categories_direct();
    void update_category_list(const boost::json::array& categories);
    void on_category_clicked(QListWidgetItem* item);
    void load_movies(const CategoryId& cat_id);

    // Rows view, grid and search.
    void load_all_movies_rows();
    void check_row_scroll_position(int value);
    void load_more_rows();
    void update_movie_list(const std::vector<CatalogueRecord>& movies);
    void check_scroll_position(int value);
    void load_more_movies();
    void on_search_text_changed(const QString& text);
    void perform_search();

    // Details and playback.
    // Opens the film's details dialog; its watch button hands the film to a player window.
    void on_movie_clicked(QListWidgetItem* item);
    void play_stream(const std::string& url, const QString& title, const std::string& item_id,
                     std::int64_t resume_position, const boost::json::object& item_metadata);
    // Builds the player window of a hand-over, with the page as its parent (the real one by default).
    using PlayerFactory = std::function<PlayerWindow*(MoviesPage* parent, const std::string& url, const QString& title,
                                                      const std::string& item_id, std::int64_t resume_position,
                                                      WatchHistory* watch_history,
                                                      const boost::json::object& item_metadata)>;
    void set_player_factory(PlayerFactory factory) { player_factory_ = std::move(factory); }
    // The player window opened last; null before the first hand-over and once it closed.
    PlayerWindow* player_window() const;

    // Title marquee of the grid card under the pointer.
    void on_movie_entered(const QModelIndex& index);
    void update_scroll();
    // The card whose title runs (invalid when none) and how far it has moved.
    QModelIndex hovered_index() const;
    int scroll_offset() const;

    void on_image_loaded(QListWidgetItem* item, const QPixmap& pixmap);

protected:
    void on_first_show() override;
    void on_data_loaded(const QString& data_type, const CataloguePayload& data) override;
    // Works the payload out on the worker; taken_in shows it.
    void process_data(const CataloguePayload& data) override;
    void rebuild_category_list() override;
    void go_quiet() override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Intake;

    void build_top_bar(QVBoxLayout* layout);
    void build_content(QVBoxLayout* layout);
    // The category rows for a category list, counted over the films of the catalogue shown.
    std::vector<CategoryRow> category_rows(const boost::json::array& categories);
    // The last payload asked for, worked out: shown.
    void taken_in(Intake intake);
    // Selects ALL and shows it.
    void show_all_after_rebuild();
    // The whole film list has come: shown unless the page went quiet or holds films by now.
    void take_fetched_films(std::shared_ptr<const FilmCatalogue> fetched);
    std::vector<CatalogueRecord> recently_watched_films();
    std::vector<CatalogueRecord> favourite_films() const;
    std::vector<CatalogueRecord> recently_added_films() const;
    browse_query::SortMode sort_mode() const;
    // Replaces the grid's films and shows the first batch.
    void show_movies(FilmSet movies);
    // A search under way gives way to what is asked after it.
    void supersede_search();
    void end_marquee();
    // Adds one more batch, at the next turn of the event loop, while the view has nothing to scroll or
    // is scrolled near its end.
    void schedule_rows_top_up();
    void schedule_grid_top_up();
    // Asks the provider for the whole film list off the GUI thread, then shows cat_id from it.
    void fetch_all_movies(const CategoryId& cat_id);
    // Runs the details dialog of a copied record and starts the film when it is accepted.
    void open_details(const boost::json::object& record, const QString& category_name);

    QLabel* logo_ = nullptr;
    QLineEdit* mov_search_ = nullptr;
    QComboBox* sort_combo_ = nullptr;
    QPushButton* home_btn_ = nullptr;
    QLabel* home_label_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QListWidget* cat_list_ = nullptr;
    QStackedWidget* content_stack_ = nullptr;
    QWidget* all_movies_page_ = nullptr;
    QScrollArea* scroll_area_ = nullptr;
    QWidget* scroll_content_ = nullptr;
    QVBoxLayout* scroll_layout_ = nullptr;
    QWidget* single_cat_page_ = nullptr;
    QListWidget* mov_list_ = nullptr;
    MovieDelegate* movie_delegate_ = nullptr;
    QTimer* search_timer_ = nullptr;
    QTimer* scroll_timer_ = nullptr;
    ImageLoader* image_loader_ = nullptr;

    boost::json::array categories_;
    // Never null; no films until a payload was taken in.
    std::shared_ptr<const FilmCatalogue> catalogue_;
    FilmSet movies_;
    browse_query::CategoryNames category_map_;
    std::optional<CategoryId> current_category_id_;
    int loaded_count_ = 0;
    int loaded_row_count_ = 0;
    // The order the strips were built in.
    browse_query::SortMode rows_mode_ = browse_query::SortMode::newest_first;

    // Works out what is asked of it in the order asked; a later payload supersedes an earlier one,
    // and a later search or choice of the grid a search.
    BrowseWorker worker_{this};
    bool catalogue_pending_ = false;
    bool search_pending_ = false;
    bool rows_top_up_pending_ = false;
    bool grid_top_up_pending_ = false;

    // The whole film list is being fetched for a page without films, to show this choice from.
    bool fetching_all_movies_ = false;
    std::optional<CategoryId> wanted_category_id_;
    bool taking_fetched_films_ = false;
    // A whole list that came while a payload was being taken in: that payload decides whether it is needed.
    std::shared_ptr<const FilmCatalogue> fetched_meanwhile_;
    std::shared_ptr<WaitingClick> fetch_waiting_;

    QPointer<PlayerWindow> player_window_;
    PlayerFactory player_factory_;
};

}  // namespace zelvo
