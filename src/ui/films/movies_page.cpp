/*
 * Builds the film browsing page: a category list on the left, and on the right either one strip of
 * films for each category or a grid of cards for a single category or search. A payload is turned
 * into an immutable catalogue on a worker, then swapped in on the page's own thread, after which
 * the category list and the view are rebuilt from it. Choices, sorting and searches end in
 * load_movies or show_movies, which fill the view in batches as the scroll bar nears its end.
 * Searches run in a worker lane of their own, and a newer choice supersedes them. Large data is
 * handed back to the worker to be destroyed, and once the page is deactivated, late answers are
 * dropped.
 */
#include "ui/films/movies_page.h"

#include "core/background_request.h"
#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/image_loader.h"
#include "core/watch_history.h"
#include "core/xtream_api.h"
#include "ui/films/movie_details_dialog.h"
#include "ui/player/player_window.h"
#include "ui/shell/styles.h"
#include "ui/widgets/category_row.h"
#include "ui/widgets/themed_parts.h"
#include "ui/widgets/waiting_click.h"
#include "utils/language.h"
#include "utils/logger.h"
#include "utils/py_compat.h"
#include "utils/resource.h"

#include <boost/json/value.hpp>

#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

namespace zelvo {
namespace {

std::shared_ptr<spdlog::logger> page_log() { return get_logger("ui.movies_page"); }

bool is_light(const QString& theme) { return theme == QLatin1String("light"); }

// Shared by the row's count and the list behind it, so that the number in the label matches the
// films shown.
constexpr std::size_t RECENT_LIMIT = 30;

// The worker's lanes: a new catalogue taken in, and the grid's search.
constexpr std::size_t CATALOGUE_LANE = 0;
// A lane of its own lets supersede_search drop a search without touching a catalogue that is being
// taken in.
constexpr std::size_t SEARCH_LANE = 1;

}  // namespace

// The catalogue starts as an empty object, not as a null pointer, because the methods below read
// catalogue_->total() and its lists without testing the pointer. Whoever replaces it must keep it
// non-null.
MoviesPage::MoviesPage(MainWindow* main_window, std::shared_ptr<DataManager> data_manager,
                       std::shared_ptr<WatchHistory> watch_history, std::shared_ptr<FavoritesManager> fav_manager)
    : BrowsePage(QStringLiteral("movies"), main_window, std::move(data_manager), std::move(watch_history),
                 std::move(fav_manager)),
      catalogue_(std::make_shared<const FilmCatalogue>()) {
    // The page is the loader's parent, so Qt deletes it along with the page. Pictures come back
    // through on_image_loaded.
    image_loader_ = new ImageLoader(this);
    connect(image_loader_, &ImageLoader::finished, this, &MoviesPage::on_image_loaded);
    ZLOG_DEBUG(page_log(), "Initializing MoviesPage");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build_top_bar(layout);
    build_content(layout);
    // Must follow both build calls: it styles the widgets they create and hands the theme to the
    // grid's delegate.
    apply_theme(current_theme_);
}

MoviesPage::~MoviesPage() {
    // The worker's jobs answer to the page: they end while the page is whole.
    worker_.stop();
}

void MoviesPage::build_top_bar(QVBoxLayout* layout) {
    auto* top_bar_widget = new QWidget;
    top_bar_widget->setObjectName(QStringLiteral("top_bar_widget"));
    auto* top_bar = new QHBoxLayout(top_bar_widget);
    top_bar->setContentsMargins(10, 10, 10, 0);

    logo_ = new_logo_label(QStringLiteral("logo"));
    top_bar->addWidget(logo_);
    top_bar->addStretch();

    mov_search_ = new QLineEdit;
    mov_search_->setObjectName(QStringLiteral("mov_search"));
    mov_search_->setPlaceholderText(lang_->get("search_movie"));
    mov_search_->setFixedWidth(200);
    connect(mov_search_, &QLineEdit::textChanged, this, &MoviesPage::on_search_text_changed);
    top_bar->addWidget(mov_search_);

    sort_combo_ = new QComboBox;
    sort_combo_->setObjectName(QStringLiteral("sort_combo"));
    const QString default_label = lang_->get("default");
    // A language without a text for this entry would leave a blank line in the box, so a fixed
    // label takes its place. sort_mode treats whatever stands here as newest first.
    sort_combo_->addItems({default_label.isEmpty() ? QStringLiteral("Varsayılan") : default_label,
                           QStringLiteral("A-Z"), QStringLiteral("Z-A")});
    sort_combo_->setFixedWidth(120);
    // Connected after the entries are in: adding the first one makes it current, and that change
    // would otherwise call on_sort_changed while the page is still being built.
    connect(sort_combo_, &QComboBox::currentIndexChanged, this, &MoviesPage::on_sort_changed);
    top_bar->addWidget(sort_combo_);

    search_timer_ = new QTimer(this);
    search_timer_->setObjectName(QStringLiteral("search_timer"));
    search_timer_->setSingleShot(true);
    // Half a second of rest after the last change to the text before a search runs; see
    // on_search_text_changed.
    search_timer_->setInterval(500);
    connect(search_timer_, &QTimer::timeout, this, &MoviesPage::perform_search);

    home_btn_ = new QPushButton;
    home_btn_->setObjectName(QStringLiteral("home_btn"));
    home_btn_->setFixedSize(40, 40);
    home_btn_->setCursor(Qt::PointingHandCursor);
    // A backslash starts an escape in a style sheet, so a path with Windows separators is
    // rewritten with forward slashes before it goes into url().
    home_btn_->setStyleSheet(
        QStringLiteral("QPushButton { border-image: url(\"%1\"); background: transparent; }"
                       " QPushButton:hover { background: rgba(255, 255, 255, 0.1); border-radius: 20px; }")
            .arg(resource_qpath("images/home.png").replace(QLatin1Char('\\'), QLatin1Char('/'))));
    connect(home_btn_, &QPushButton::clicked, this, [this] { main_window()->switch_page(QStringLiteral("home")); });
    top_bar->addWidget(home_btn_);

    home_label_ = new QLabel(lang_->get("main_menu"));
    home_label_->setObjectName(QStringLiteral("home_label"));
    top_bar->addWidget(home_label_);
    layout->addWidget(top_bar_widget, 0);
}

void MoviesPage::build_content(QVBoxLayout* layout) {
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setObjectName(QStringLiteral("splitter"));
    splitter_->setHandleWidth(0);

    auto* cat_widget = new QWidget;
    auto* cat_layout = new QVBoxLayout(cat_widget);
    cat_layout->setContentsMargins(0, 0, 0, 0);
    cat_list_ = new QListWidget;
    cat_list_->setObjectName(QStringLiteral("cat_list"));
    cat_list_->setFont(QFont(QStringLiteral("Segoe UI"), 12, QFont::Normal));
    connect(cat_list_, &QListWidget::itemClicked, this, &MoviesPage::on_category_clicked);
    cat_layout->addWidget(cat_list_);
    splitter_->addWidget(cat_widget);

    content_stack_ = new QStackedWidget;
    content_stack_->setObjectName(QStringLiteral("content_stack"));

    all_movies_page_ = new QWidget;
    auto* all_movies_layout = new QVBoxLayout(all_movies_page_);
    all_movies_layout->setContentsMargins(0, 0, 0, 0);
    scroll_area_ = new QScrollArea;
    scroll_area_->setObjectName(QStringLiteral("scroll_area"));
    // Lets the content widget follow the viewport's width; its height comes from the strips in the
    // layout.
    scroll_area_->setWidgetResizable(true);
    scroll_content_ = new QWidget;
    scroll_content_->setObjectName(QStringLiteral("scroll_content"));
    scroll_layout_ = new QVBoxLayout(scroll_content_);
    scroll_layout_->setAlignment(Qt::AlignTop);
    scroll_area_->setWidget(scroll_content_);
    all_movies_layout->addWidget(scroll_area_);
    // The order of insertion fixes the indexes used elsewhere: 0 is this page of strips, 1 is the
    // grid added further down. load_movies and perform_search switch by these numbers.
    content_stack_->addWidget(all_movies_page_);

    single_cat_page_ = new QWidget;
    auto* single_cat_layout = new QVBoxLayout(single_cat_page_);
    single_cat_layout->setContentsMargins(0, 0, 0, 0);
    mov_list_ = new QListWidget;
    mov_list_->setObjectName(QStringLiteral("mov_list"));
    mov_list_->setViewMode(QListView::IconMode);
    mov_list_->setResizeMode(QListView::Adjust);
    mov_list_->setSpacing(15);
    // Without tracking, the view reports a card as entered only while a mouse button is held, and
    // the marquee would not start on a plain hover.
    mov_list_->setMouseTracking(true);
    movie_delegate_ = new MovieDelegate(mov_list_);
    mov_list_->setItemDelegate(movie_delegate_);
    connect(mov_list_, &QListWidget::itemClicked, this, &MoviesPage::on_movie_clicked);
    connect(mov_list_, &QListWidget::entered, this, &MoviesPage::on_movie_entered);
    // The pointer leaving the grid ends the marquee (nothing else would); a resize may leave room for
    // more cards.
    mov_list_->viewport()->installEventFilter(this);
    // The range changes once new cards are laid out, which is the moment to check whether the
    // viewport is full.
    connect(mov_list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &MoviesPage::schedule_grid_top_up);
    single_cat_layout->addWidget(mov_list_);

    scroll_timer_ = new QTimer(this);
    scroll_timer_->setObjectName(QStringLiteral("scroll_timer"));
    // One marquee step every 30 ms. The timer is started by on_movie_entered and stopped by
    // end_marquee, update_scroll or go_quiet.
    scroll_timer_->setInterval(30);
    connect(scroll_timer_, &QTimer::timeout, this, &MoviesPage::update_scroll);
    connect(scroll_area_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MoviesPage::check_row_scroll_position);
    connect(scroll_area_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &MoviesPage::schedule_rows_top_up);
    scroll_area_->viewport()->installEventFilter(this);
    loaded_count_ = 0;
    connect(mov_list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &MoviesPage::check_scroll_position);
    content_stack_->addWidget(single_cat_page_);

    splitter_->addWidget(content_stack_);
    splitter_->setSizes({250, 800});
    layout->addWidget(splitter_, 1);
}

// Has three outcomes: "Unknown" when the id gives no key or the key is not in the map, an empty
// QVariant when the category is there without a name, and otherwise the name.
QVariant MoviesPage::category_display_name(const boost::json::value& category_id) const {
    const auto key = category_key(category_id);
    const auto found = key ? category_map_.find(*key) : category_map_.end();
    if (found == category_map_.end()) return QStringLiteral("Unknown");
    if (!found->second) return {};
    return QString::fromStdString(*found->second);
}

// Empty until load_movies has accepted a first choice. A search leaves it as it was, so clearing
// the search text can return to that category.
std::optional<CategoryId> MoviesPage::shown_category() const { return current_category_id_; }

void MoviesPage::reload_category(const CategoryId& id) { load_movies(id); }

// ---- Catalogue flow ----

void MoviesPage::on_first_show() { ZLOG_INFO(page_log(), "MoviesPage shown, loading data..."); }

// With a data manager the base class does the loading, and the payload comes back through
// on_data_loaded. Without one, the page asks the API for the categories itself, and the films
// follow from load_movies when it finds the catalogue empty.
void MoviesPage::load_data() {
    if (is_deactivated()) return;
    if (data_manager()) {
        BrowsePage::load_data();
    } else if (api()) {
        ZLOG_WARNING(page_log(), "Loading movies directly from API (no data manager)");
        load_categories_direct();
    }
}

void MoviesPage::on_data_loaded(const QString& data_type, const CataloguePayload& data) {
    if (data_type == this->data_type() && !is_deactivated()) {
        if (const auto* payload = usable_catalogue(data)) {
            // The count serves the log line alone. The base class gets the payload in every case,
            // whether or not it was usable here.
            std::size_t count = 0;
            if (const auto* streams = payload->if_contains("streams"); streams && streams->is_array()) {
                count = streams->get_array().size();
            }
            ZLOG_DEBUG(page_log(), "Movies data loaded. Count: {}", count);
        }
    }
    BrowsePage::on_data_loaded(data_type, data);
}

// What a payload gives the page, worked out on the worker.
struct MoviesPage::Intake {
    // The worker fills this and the page takes it over whole, so no member of the page is written
    // from the worker's thread. The names are worked out from the filtered list, which keeps the
    // two in step.
    boost::json::array categories;
    browse_query::CategoryNames category_map;
    std::shared_ptr<const FilmCatalogue> catalogue;
    std::string error;  // why the payload could not be taken in, when it could not
};

void MoviesPage::process_data(const CataloguePayload& data) {
    // Stays set until taken_in or go_quiet clears it. Meanwhile an answer from fetch_all_movies is
    // put aside, because this payload may bring films of its own.
    catalogue_pending_ = true;
    // A search still under way searched the catalogue this one replaces.
    supersede_search();
    // The payload never changes, so the worker may read it while the page goes on showing the last
    // one; a later payload supersedes this one before it shows.
    worker_.run<Intake>(
        CATALOGUE_LANE,
        [data] {
            Intake intake;
            try {
                // Throws when the payload is not an object. The handler below turns that into an
                // error text.
                const boost::json::object& payload = data->as_object();
                if (const auto* list = payload.if_contains("categories"); list && list->is_array()) {
                    for (const auto& element : list->get_array()) {
                        // Only texts and records are categories; anything else is skipped.
                        if (element.is_string() || element.is_object()) intake.categories.push_back(element);
                    }
                }
                intake.category_map = browse_query::category_names(intake.categories);
                const auto* streams = payload.if_contains("streams");
                const boost::json::array* stream_list = streams ? streams->if_array() : nullptr;
                // The catalogue gets the payload along with the list, since its records refer to
                // films inside that payload. A missing or unsuitable "streams" gives an empty
                // catalogue, which later makes load_movies ask the API.
                intake.catalogue = stream_list ? std::make_shared<const FilmCatalogue>(data, *stream_list)
                                               : std::make_shared<const FilmCatalogue>();
            } catch (const std::exception& error) {
                // The failure travels as text so that taken_in still runs and clears
                // catalogue_pending_. An empty text would read as success there, hence the
                // fallback wording.
                intake.error = error.what();
                if (intake.error.empty()) intake.error = "unknown error";
            }
            return intake;
        },
        [this](Intake&& intake) { taken_in(std::move(intake)); });
}

// Runs once the worker's job is done. It swaps the new catalogue in, empties the views of the old
// one, rebuilds the category list and finally settles a fetched list that had to wait.
void MoviesPage::taken_in(Intake intake) {
    if (is_deactivated()) {
        worker_.release(std::move(intake.catalogue));
        return;
    }
    catalogue_pending_ = false;
    try {
        // Thrown before any member is changed: after a failed payload the page goes on with the
        // categories and films it had.
        if (!intake.error.empty()) throw std::runtime_error(intake.error);
        categories_ = std::move(intake.categories);
        // The old catalogue is kept in a local until the rebuild is over, because strips and cards
        // still refer to it up to then.
        std::shared_ptr<const FilmCatalogue> replaced = std::exchange(catalogue_, std::move(intake.catalogue));
        category_map_ = std::move(intake.category_map);
        // The grid's cards are films of the replaced catalogue: they go, and the payload with them
        // once the strips rebuilt below are deleted.
        end_marquee();
        movies_ = FilmSet();
        mov_list_->clear();
        loaded_count_ = 0;
        rebuild_category_list();
        // Taking a whole catalogue apart is long work too: the worker does it.
        worker_.release(std::move(replaced));
    } catch (const std::exception& error) {
        ZLOG_ERROR(page_log(), "Error processing movies data: {}", error.what());
    }
    // Comes last because take_fetched_films decides by the catalogue now in place. If the payload
    // brought 500 films, the fetched list is released; if it brought none, the fetched list
    // becomes the catalogue.
    if (fetched_meanwhile_) take_fetched_films(std::exchange(fetched_meanwhile_, nullptr));
}

void MoviesPage::on_image_loaded(QListWidgetItem* item, const QPixmap& pixmap) {
    // The loader answers only items that are still in their list.
    if (!item || !item->listWidget() || pixmap.isNull()) return;
    item->setIcon(QIcon(pixmap));
}

void MoviesPage::go_quiet() {
    // Comes first, so that no worker job is left to refill the page while it is being emptied.
    worker_.stop();
    search_timer_->stop();
    scroll_timer_->stop();
    // Answers already on their way find the page quiet and are dropped.
    catalogue_pending_ = false;
    search_pending_ = false;
    // taken_in will not come any more to settle a list that was put aside, so it is settled here.
    // This also clears the fetching flag and the wanted category.
    if (fetched_meanwhile_) take_fetched_films(std::exchange(fetched_meanwhile_, nullptr));
    BrowsePage::go_quiet();

    // A replaced page is never shown again. Its strips and cards point into the catalogue: they go
    // first, here and now (no click of theirs is running), so that the worker is its last owner.
    end_marquee();
    while (QLayoutItem* item = scroll_layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    loaded_row_count_ = 0;
    mov_list_->clear();
    loaded_count_ = 0;
    cat_list_->clear();
    image_loader_->clear();
    fetch_waiting_.reset();
    categories_.clear();
    category_map_.clear();
    // Both are swapped for empty objects, not just moved from, so catalogue_ stays non-null for
    // any method still called on the quiet page.
    worker_.release(std::exchange(movies_, FilmSet()),
                    std::exchange(catalogue_, std::make_shared<const FilmCatalogue>()));
}

// Any name other than "light" gives the dark colours. The name is kept because strips built later,
// in load_more_rows, need it too.
void MoviesPage::apply_theme(const QString& theme_name) {
    current_theme_ = theme_name;
    const bool light = is_light(theme_name);
    setStyleSheet(light ? QStringLiteral("background-color: #F8F8F8;") : QStringLiteral("background-color: #000000;"));
    scroll_area_->setStyleSheet(light ? QStringLiteral("background-color: #F8F8F8; border: none;")
                                      : QStringLiteral("background-color: #121212; border: none;"));
    scroll_content_->setStyleSheet(light ? QStringLiteral("background-color: #F8F8F8;")
                                         : QStringLiteral("background-color: #121212;"));
    mov_search_->setStyleSheet(Styles::get_input_style(theme_name) + QStringLiteral("QLineEdit { height: 40px; }"));
    sort_combo_->setStyleSheet(Styles::get_combo_style(theme_name));
    set_combo_popup_style(sort_combo_, Styles::get_combo_popup_style(theme_name));
    home_label_->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold; font-size: 14px; margin-left: 5px;")
            .arg(light ? QStringLiteral("#333") : QStringLiteral("white")));
    cat_list_->setStyleSheet(Styles::get_list_style(theme_name));
    mov_list_->setStyleSheet(light ? QStringLiteral("background-color: #F8F8F8; border: none;")
                                   : QStringLiteral("background-color: #000000; border: none;"));
    set_scroll_bar_style(scroll_area_, Styles::get_scroll_bar_style(theme_name));
    set_scroll_bar_style(mov_list_, Styles::get_scroll_bar_style(theme_name));
    // This merely queues a repaint, so the cards are drawn after the delegate has received the new
    // theme in the next line.
    mov_list_->viewport()->update();
    movie_delegate_->set_theme(theme_name);
    // Strips are separate widgets with delegates of their own, so each one on show has to be told.
    for (int i = 0; i < scroll_layout_->count(); ++i) {
        if (auto* strip = qobject_cast<SharedCategoryRowWidget*>(scroll_layout_->itemAt(i)->widget())) {
            strip->apply_theme(theme_name);
        }
    }
}

// ---- Category list, selection and sort ----

void MoviesPage::on_sort_changed(int index) {
    (void)index;
    // A search text outranks the category: the search is run again in the new order at once,
    // without the typing delay. With neither a text nor a chosen category there is nothing to
    // reorder.
    if (!mov_search_->text().isEmpty()) {
        perform_search();
    } else if (current_category_id_) {
        load_movies(*current_category_id_);
    }
}

// Needed for the lists put together on the spot, such as favourites. Category groups and search
// results already come from the catalogue in the chosen order.
void MoviesPage::sort_list(std::vector<CatalogueRecord>& data_list) const {
    browse_query::sort_records(data_list, sort_mode());
}

void MoviesPage::load_categories_direct() {
    if (!api()) return;
    // The answer's callback shares ownership, so the waiting state outlasts this method and ends
    // once the callback is gone.
    auto waiting = std::make_shared<WaitingClick>(cat_list_, WaitingClick::Control::left_enabled);
    background_request::run(
        this,
        [api = api()] {
            const boost::json::value answer = api->get_vod_categories();
            boost::json::array categories;
            if (const auto* list = answer.if_array()) {
                for (const auto& element : *list) {
                    // Stricter than process_data, which also accepts plain texts as categories;
                    // here anything but an object is skipped.
                    if (element.is_object()) categories.push_back(element);
                }
            }
            return categories;
        },
        [this, waiting](boost::json::array categories) {
            // The page may have been deactivated while the request was under way.
            if (is_deactivated()) return;
            categories_ = std::move(categories);
            category_map_ = browse_query::category_names(categories_);
            // Selects the first row and calls load_movies, which finds the catalogue still empty
            // and so requests the films.
            rebuild_category_list();
        });
}

// Puts four fixed rows first, then the provider's categories. The ids given to the fixed rows are
// the texts load_movies tests for, so both places must change together.
std::vector<CategoryRow> MoviesPage::category_rows(const boost::json::array& categories) {
    const std::size_t total = catalogue_->total();
    const auto hidden = hidden_categories();
    const auto& favourites = fav_manager()->get_favorites();
    const auto favourite_count =
        std::count_if(favourites.begin(), favourites.end(), [](const boost::json::value& entry) {
            return FavoritesManager::is_of_kind(entry, FavoritesManager::Kind::movie);
        });
    // Counts with the same limit and the same type test as recently_watched_films. If 30 entries
    // come back and 12 of them are films, the label says 12, not 30.
    long long watched_count = 0;
    const boost::json::value movie("movie");
    for (const RecentWatch& watch : watch_history()->get_recent_watches(static_cast<int>(RECENT_LIMIT))) {
        if (const auto* type = watch.entry.if_contains("type"); type && py::equals(*type, movie)) ++watched_count;
    }
    const auto label = [this](const char* key, long long count) {
        return category_row_label(lang_->get(key).toStdString(), count);
    };
    std::vector<CategoryRow> rows;
    // The 4 stands for the fixed rows pushed below.
    rows.reserve(categories.size() + 4);
    // The empty id marks the row for all films; load_movies answers it with the strips view
    // instead of the grid.
    rows.push_back({label("all", static_cast<long long>(total)), CategoryId()});
    rows.push_back({label("recently_watched", watched_count), CategoryId(std::string_view("recently_watched"))});
    rows.push_back({label("favorites", favourite_count), CategoryId(std::string_view("favorites"))});
    // A catalogue smaller than RECENTLY_ADDED shows its own total, so the label does not promise
    // more films than there are.
    rows.push_back({label("recently_added", static_cast<long long>(std::min(FilmCatalogue::RECENTLY_ADDED, total))),
                    CategoryId(std::string_view("recent"))});
    append_category_rows(rows, categories, hidden, catalogue_->counts(), CategoryKeying::by_value);
    return rows;
}

void MoviesPage::update_category_list(const boost::json::array& categories) {
    fill_category_list(cat_list_, category_rows(categories), cat_list_->font());
}

void MoviesPage::rebuild_category_list() {
    update_category_list(categories_);
    show_all_after_rebuild();
}

void MoviesPage::show_all_after_rebuild() {
    if (cat_list_->count() == 0) return;
    // Setting the current row from code does not emit itemClicked, so the films have to be loaded
    // by the explicit call that follows.
    cat_list_->setCurrentRow(0);
    load_movies(CategoryId());
}

void MoviesPage::on_category_clicked(QListWidgetItem* item) { load_movies(category_id_of(item)); }

// Walks the history and prefers the catalogue's current record of each film, found by its stream
// id. Entries of another type are passed over, and load_movies sorts the result afterwards.
std::vector<CatalogueRecord> MoviesPage::recently_watched_films() {
    std::vector<CatalogueRecord> films;
    const boost::json::value movie("movie");
    for (const RecentWatch& watch : watch_history()->get_recent_watches(static_cast<int>(RECENT_LIMIT))) {
        const auto* type = watch.entry.if_contains("type");
        if (!type || !py::equals(*type, movie)) continue;
        if (const auto position = catalogue_->find_stream(watch.item_id)) {
            films.push_back(catalogue_->films()[*position]);
            continue;
        }
        // A film the catalogue no longer lists shows from what the history kept of it.
        const auto* metadata = watch.entry.if_contains("metadata");
        // An entry without usable metadata still gets a record, an empty one, so the list stays as
        // long as the count in the row's label.
        films.push_back(CatalogueRecord::owned(metadata && metadata->is_object() ? metadata->get_object()
                                                                                  : boost::json::object()));
    }
    return films;
}

std::vector<CatalogueRecord> MoviesPage::favourite_films() const {
    std::vector<CatalogueRecord> films;
    for (const auto& entry : fav_manager()->get_favorites()) {
        // get_object does not check the kind of value itself, so the test has to come first. The
        // records own their data and do not depend on the catalogue.
        if (FavoritesManager::is_of_kind(entry, FavoritesManager::Kind::movie))
            films.push_back(CatalogueRecord::owned(entry.get_object()));
    }
    return films;
}

std::vector<CatalogueRecord> MoviesPage::recently_added_films() const {
    std::vector<CatalogueRecord> films;
    // The catalogue hands out positions into films(), so they are valid with this very catalogue
    // and no other.
    for (std::uint32_t position : catalogue_->recently_added()) films.push_back(catalogue_->films()[position]);
    return films;
}

// Goes by the text shown in the box. Only the two fixed labels are compared; the first entry is
// translated and therefore falls through to newest first.
browse_query::SortMode MoviesPage::sort_mode() const {
    const QString mode = sort_combo_->currentText();
    if (mode == QLatin1String("A-Z")) return browse_query::SortMode::name_ascending;
    if (mode == QLatin1String("Z-A")) return browse_query::SortMode::name_descending;
    return browse_query::SortMode::newest_first;
}

// Every choice of a category passes through here. It shows the strips for the empty id and the
// grid for the rest, or first requests the films when the catalogue has none.
void MoviesPage::load_movies(const CategoryId& cat_id) {
    // Otherwise a search finishing later would replace the films chosen now.
    supersede_search();
    // The flag breaks a loop: when the fetched list is empty as well, take_fetched_films calls
    // back in here with a total of 0 and would start the same request again and again.
    if (catalogue_->total() == 0 && api() && !taking_fetched_films_) {
        fetch_all_movies(cat_id);
        return;
    }
    // Set after the fetch branch, so while a request is under way the category shown before
    // remains the current one.
    current_category_id_ = cat_id;

    if (cat_id.is_none()) {
        content_stack_->setCurrentIndex(0);
        load_all_movies_rows();
        return;
    }
    content_stack_->setCurrentIndex(1);
    // The special rows are texts; a provider category with the same text is taken for them.
    const std::optional<std::string> text = cat_id.text();
    // An id that is not a text leaves the optional empty. That equals none of the three words, so
    // it goes to the last branch as a provider category.
    std::vector<CatalogueRecord> chosen;
    if (text == "recently_watched") {
        chosen = recently_watched_films();
    } else if (text == "favorites") {
        chosen = favourite_films();
    } else if (text == "recent") {
        chosen = recently_added_films();
    } else {
        // Ready in every order: nothing to sort.
        const FilmCatalogue::Positions& films = catalogue_->in_category(cat_id.value(), sort_mode());
        // The second pointer points at the group but shares ownership of the whole catalogue. The
        // group therefore needs no copy and stays alive as long as the grid uses it, even after
        // catalogue_ is replaced.
        show_movies(FilmSet(catalogue_, std::shared_ptr<const FilmCatalogue::Positions>(catalogue_, &films)));
        return;
    }
    // These three lists are freshly built and in no particular order as far as the sort box goes.
    sort_list(chosen);
    show_movies(FilmSet(std::move(chosen)));
}

void MoviesPage::fetch_all_movies(const CategoryId& cat_id) {
    // One request serves every choice made while it waits; the latest is shown when it answers.
    wanted_category_id_ = cat_id;
    // Tested after the wish is stored: clicking one category and then another while waiting sends
    // one request and shows the second.
    if (fetching_all_movies_) return;
    fetching_all_movies_ = true;
    auto waiting = std::make_shared<WaitingClick>(cat_list_, WaitingClick::Control::left_enabled);
    background_request::run(
        this,
        [api = api()] {
            // Into an arena that the film records keep alive; the catalogue is worked out here too.
            boost::json::storage_ptr arena = catalogue_payload::make_arena();
            boost::json::value answer = api->get_vod_streams(nullptr, arena);
            // An answer of another kind becomes an empty list, so get_array below has an array to
            // work on and the page ends up with an empty catalogue rather than a failure.
            if (!answer.is_array()) answer = boost::json::array(arena);
            const CataloguePayload owner = catalogue_payload::share(std::move(answer));
            return std::make_shared<const FilmCatalogue>(owner, owner->get_array());
        },
        [this, waiting](std::shared_ptr<const FilmCatalogue> fetched) mutable {
            // The payload being taken in goes first. The list and its waiting state are held until
            // taken_in or go_quiet passes them on to take_fetched_films.
            if (catalogue_pending_) {
                fetched_meanwhile_ = std::move(fetched);
                fetch_waiting_ = std::move(waiting);
                return;
            }
            take_fetched_films(std::move(fetched));
        });
}

void MoviesPage::take_fetched_films(std::shared_ptr<const FilmCatalogue> fetched) {
    fetching_all_movies_ = false;
    fetch_waiting_.reset();
    // Relies on fetch_all_movies having stored a wish, which it does before each request. Taking
    // it out here means one call per request; a second would find the optional empty.
    const CategoryId cat_id = *std::exchange(wanted_category_id_, std::nullopt);
    // A page that went quiet, or took in films meanwhile, keeps what it has. A catalogue without
    // films asked for this list again.
    if (is_deactivated() || catalogue_->total() != 0) {
        worker_.release(std::move(fetched));
        return;
    }
    catalogue_ = std::move(fetched);
    // Set just around this call; see the condition at the start of load_movies.
    taking_fetched_films_ = true;
    load_movies(cat_id);
    taking_fetched_films_ = false;
}

// ---- Rows view, grid and search ----

void MoviesPage::load_all_movies_rows() {
    // Out of the layout at once; destroyed when control is back in the event loop.
    while (QLayoutItem* item = scroll_layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // The groups are ready in every order; a batch takes its strips' films from them.
    rows_mode_ = sort_mode();
    // Counts categories gone through, not strips shown, since some categories give no strip.
    loaded_row_count_ = 0;
    // While the view is being sent to the top, check_row_scroll_position ignores the scroll bar,
    // so leftovers of the old position do not load further batches.
    start_at_top(scroll_area_);
    load_more_rows();
}

void MoviesPage::check_row_scroll_position(int value) {
    // Loads ahead of the end: with a maximum of 2000, the next batch starts from 1950. An empty
    // view would pass as well, as 0 is above -50, which is why the first test is needed.
    if (!starting_at_top() && value >= scroll_area_->verticalScrollBar()->maximum() - 50) load_more_rows();
}

// Builds strips for the next ROW_BATCH_SIZE categories. Entries without a usable id or without
// films are skipped but still use up their place in the batch.
void MoviesPage::load_more_rows() {
    const auto [begin, end] = take_batch(loaded_row_count_, ROW_BATCH_SIZE, static_cast<int>(categories_.size()));
    // An empty range means that the categories are used up. Returning before the top-up request
    // ends the chain of batches.
    if (begin == end) return;
    for (int i = begin; i < end; ++i) {
        // Named as the provider has it; hidden categories keep their strips.
        const auto entry = browse_query::category_entry(categories_[static_cast<std::size_t>(i)], "Unknown");
        if (!entry) continue;
        const auto key = category_key(entry->id);
        if (!key) continue;
        const FilmCatalogue::Positions& group = catalogue_->filed_under(*key, rows_mode_);
        if (group.empty()) continue;
        std::vector<CatalogueRecord> films;
        films.reserve(group.size());
        for (std::uint32_t position : group) films.push_back(catalogue_->films()[position]);
        auto* strip = new SharedCategoryRowWidget(
            QString::fromStdString(entry->name), films, this,
            [](QListWidget* list, ImageLoader* loader) { return new MovieDelegate(list, loader); },
            [this](QListWidgetItem* item) { on_movie_clicked(item); });
        // apply_theme reaches the strips that exist when it is called; new ones have to get the
        // current theme here.
        strip->apply_theme(current_theme_);
        scroll_layout_->addWidget(strip);
    }
    // Asked for even if this batch added no strip. A run of empty categories changes no scroll
    // range, so nothing else would bring the next batch.
    schedule_rows_top_up();
}

// Shows a given list in the order it comes in, without sorting it. A running search is dropped
// first, so that its result cannot replace the list.
void MoviesPage::update_movie_list(const std::vector<CatalogueRecord>& movies) {
    supersede_search();
    show_movies(FilmSet(std::vector<CatalogueRecord>(movies.begin(), movies.end())));
}

void MoviesPage::supersede_search() {
    // Drops the search lane alone; a catalogue on its way in is not disturbed.
    worker_.drop(SEARCH_LANE);
    search_pending_ = false;
}

// The common way into the grid for categories, special rows, searches and update_movie_list. It
// replaces the set of films and makes cards for the first batch; scrolling and top-ups bring the
// rest.
void MoviesPage::show_movies(FilmSet movies) {
    movies_ = std::move(movies);
    // Before the list is cleared, while the hovered index still names an existing card.
    end_marquee();
    mov_list_->clear();
    loaded_count_ = 0;
    start_at_top(mov_list_);
    load_more_movies();
}

void MoviesPage::check_scroll_position(int value) {
    // The grid's counterpart of the strips check, with a margin of 20: a maximum of 1000 loads
    // more from 980 on.
    if (!starting_at_top() && value >= mov_list_->verticalScrollBar()->maximum() - 20) load_more_movies();
}

void MoviesPage::load_more_movies() {
    const auto [begin, end] = take_batch(loaded_count_, BATCH_SIZE, static_cast<int>(movies_.size()));
    if (begin == end) return;
    // Sized for the screen's pixel ratio and worked out once, as it is the same for the whole
    // batch.
    const PictureSize card = PosterCardPainter::picture_size(mov_list_->devicePixelRatioF());
    for (int i = begin; i < end; ++i) {
        const CatalogueRecord film = movies_[static_cast<std::size_t>(i)];
        auto* item = new QListWidgetItem;
        // The record and the category's name travel with the card; on_movie_clicked reads both
        // roles back, so the numbers must agree.
        item->setData(Qt::UserRole, QVariant::fromValue(film));
        const auto* category = film->if_contains("category_id");
        item->setData(Qt::UserRole + 1, category_display_name(category ? *category : py::none()));
        // Added before its picture is requested: on_image_loaded ignores an item that belongs to
        // no list.
        mov_list_->addItem(item);
        if (const auto* icon = film->if_contains("stream_icon"); icon && icon->is_string() && !icon->get_string().empty()) {
            image_loader_->load_image(QString::fromStdString(std::string(icon->get_string())), item, card);
        }
    }
    schedule_grid_top_up();
}

// Fills the viewport when a batch was too short for it, for without a scroll range the user could
// not scroll for more. The flag merges several requests into one queued check, made after the
// current event is done.
void MoviesPage::schedule_rows_top_up() {
    if (rows_top_up_pending_) return;
    rows_top_up_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before anything is loaded: load_more_rows asks for another check, and with
            // the flag still set that request would be swallowed and the filling would stop early.
            rows_top_up_pending_ = false;
            // Hidden, the view has no size to judge by; showing it resizes the viewport, which asks again.
            if (loaded_row_count_ >= static_cast<int>(categories_.size()) || !scroll_area_->isVisible()) return;
            // The strips of the last batch must have their place before the scroll bar can tell.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QScrollBar* bar = scroll_area_->verticalScrollBar();
            // A maximum of 0 means that the strips do not fill the view yet, say 600 pixels of
            // strips in a viewport of 900. Each batch leads to a new check until the view is full
            // or the categories run out.
            if (bar->maximum() == 0 || bar->value() >= bar->maximum() - 50) load_more_rows();
        },
        Qt::QueuedConnection);
}

// Does for the grid what schedule_rows_top_up does for the strips, with a flag of its own, since
// both views may be waiting for a check.
void MoviesPage::schedule_grid_top_up() {
    if (grid_top_up_pending_) return;
    grid_top_up_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Must come before load_more_movies, which schedules the next check itself.
            grid_top_up_pending_ = false;
            if (loaded_count_ >= static_cast<int>(movies_.size()) || !mov_list_->isVisible()) return;
            // The list lays its cards out late; the scroll bar tells only after that.
            mov_list_->doItemsLayout();
            const QScrollBar* bar = mov_list_->verticalScrollBar();
            if (bar->maximum() == 0 || bar->value() >= bar->maximum() - 20) load_more_movies();
        },
        Qt::QueuedConnection);
}

void MoviesPage::on_search_text_changed(const QString& text) {
    (void)text;
    // Starting a running timer begins its wait anew: three letters typed 200 ms apart lead to one
    // search, 500 ms after the third.
    search_timer_->start();
}

// Searches the whole catalogue, not just the chosen category. The work is done on the worker, and
// the result goes to the grid through show_movies.
void MoviesPage::perform_search() {
    supersede_search();
    // As typed: blanks count.
    const QString text = mov_search_->text();
    // Clearing the text goes back to the category shown before the search, or to all films if none
    // was chosen yet.
    if (text.isEmpty()) {
        load_movies(current_category_id_.value_or(CategoryId()));
        return;
    }
    content_stack_->setCurrentIndex(1);
    if (catalogue_->total() == 0) return;
    search_pending_ = true;
    // Something asked after it supersedes it.
    worker_.run<std::shared_ptr<const FilmCatalogue::Positions>>(
        SEARCH_LANE,
        [catalogue = catalogue_, text = text.toStdString(), mode = sort_mode()] {
            // The job works on its own copies of the pointer, the text and the order. It reads
            // nothing from the page, and its catalogue stays alive even if the page swaps in
            // another one meanwhile.
            return std::make_shared<const FilmCatalogue::Positions>(catalogue->name_matches(text, mode));
        },
        [this, catalogue = catalogue_](std::shared_ptr<const FilmCatalogue::Positions>&& found) mutable {
            // The catalogue it searched has been replaced.
            if (catalogue != catalogue_ || is_deactivated()) {
                // This callback may hold the last reference to the replaced catalogue, so both
                // objects go to the worker instead of being destroyed on the page's thread.
                worker_.release(std::move(catalogue), std::move(found));
                return;
            }
            search_pending_ = false;
            // The found positions make sense only together with the catalogue that was searched,
            // so the set receives both.
            show_movies(FilmSet(catalogue, std::move(found)));
        });
}

// ---- Details and playback ----

void MoviesPage::on_movie_clicked(QListWidgetItem* item) {
    // Serves the grid's cards and those of the strips, which call it through the callback given in
    // load_more_rows.
    if (!item) return;
    const auto record = item->data(Qt::UserRole).value<CatalogueRecord>();
    // An item that carries no film yields a default record, which is not valid.
    if (!record.valid()) return;
    // The dialog runs from a queued call on a copy: a refresh during it deletes the strips and the
    // payload, and a strip must not be deleted inside its own click handler.
    QMetaObject::invokeMethod(
        this,
        [this, copy = record.own_copy(), category_name = item->data(Qt::UserRole + 1).toString()] {
            open_details(copy, category_name);
        },
        Qt::QueuedConnection);
}

void MoviesPage::open_details(const boost::json::object& record, const QString& category_name) {
    // exec runs an event loop of its own, so the page can be refreshed while the dialog is open.
    // The record is therefore the queued call's copy, not a reference into the catalogue.
    MovieDetailsDialog dialog(this, record, category_name, api(), fav_manager());
    // Accepted stands for the wish to play; closing the dialog in another way ends here.
    if (dialog.exec() != QDialog::Accepted) return;

    const boost::json::value& stream_id = py::get(record, "stream_id", py::none());
    const std::string url =
        api() ? api()->get_stream_url(stream_id, browse_query::stream_extension(record), "movie") : std::string();
    const std::string item_id = history_item_id(stream_id);
    // Looked up under the same id that is passed to the player. Without a history, playback starts
    // at 0.
    const std::int64_t resume_position = watch_history() ? watch_history()->get_watch_position(item_id) : 0;

    static const boost::json::value unknown = "Unknown";
    static const boost::json::value no_icon = "";
    boost::json::object item_metadata;
    // The same word that category_rows and recently_watched_films compare with to tell films from
    // other entries.
    item_metadata["type"] = "movie";
    item_metadata["name"] = py::get(record, "name", unknown);
    item_metadata["stream_icon"] = py::get(record, "stream_icon", no_icon);
    item_metadata["stream_id"] = stream_id;
    // The title is the name made fit for display, while the metadata above keeps the record's
    // value as it is.
    play_stream(url, QString::fromStdString(browse_query::shown_text(record, "name")), item_id, resume_position,
                item_metadata);
}

PlayerWindow* MoviesPage::player_window() const { return player_window_; }

// A player_factory_, when set, creates the window in place of PlayerWindow and receives the same
// arguments.
void MoviesPage::play_stream(const std::string& url, const QString& title, const std::string& item_id,
                             std::int64_t resume_position, const boost::json::object& item_metadata) {
    // The window before stays open and playing; it deletes itself when closed.
    player_window_ = player_factory_
                         ? player_factory_(this, url, title, item_id, resume_position, watch_history().get(),
                                           item_metadata)
                         : new PlayerWindow(this, url, title, item_id, resume_position, watch_history().get(),
                                            item_metadata);
    // The factory's result may be null, so it is tested before use.
    if (player_window_) player_window_->show();
}

// ---- Title marquee ----

void MoviesPage::on_movie_entered(const QModelIndex& index) {
    // Copied into an index of its own, because the next line overwrites the one the delegate
    // holds.
    const QModelIndex previous = movie_delegate_->hovered_index();
    movie_delegate_->set_hovered_index(index);
    // Each newly entered card starts its title from the beginning.
    movie_delegate_->set_scroll_offset(0);
    scroll_timer_->start();
    // The card left behind shows its title still again.
    if (previous.isValid() && previous != index) mov_list_->viewport()->update(mov_list_->visualRect(previous));
}

void MoviesPage::update_scroll() {
    const QPersistentModelIndex& hovered = movie_delegate_->hovered_index();
    if (hovered.isValid()) {
        // Two units per tick of 30 ms, which makes about 67 a second.
        movie_delegate_->set_scroll_offset(movie_delegate_->scroll_offset() + 2);
        // Only the running card changes.
        mov_list_->viewport()->update(mov_list_->visualRect(hovered));
        return;
    }
    // The card under the pointer no longer exists, for example because the list was cleared, so
    // the timer has nothing left to move.
    scroll_timer_->stop();
    movie_delegate_->set_hovered_index(QModelIndex());
}

QModelIndex MoviesPage::hovered_index() const { return movie_delegate_->hovered_index(); }

int MoviesPage::scroll_offset() const { return movie_delegate_->scroll_offset(); }

// Stops the title that is running and puts it back to its start. It can be called at any time:
// with no card hovered it just stops the timer and clears the index.
void MoviesPage::end_marquee() {
    scroll_timer_->stop();
    // Kept as a copy, since the delegate's own index is reset in the next line and the card is
    // still needed for the repaint.
    const QPersistentModelIndex hovered = movie_delegate_->hovered_index();
    movie_delegate_->set_hovered_index(QModelIndex());
    if (!hovered.isValid()) return;
    movie_delegate_->set_scroll_offset(0);
    mov_list_->viewport()->update(mov_list_->visualRect(hovered));
}

void MoviesPage::hideEvent(QHideEvent* event) {
    // A hidden page would otherwise go on ticking for a card nobody sees.
    end_marquee();
    BrowsePage::hideEvent(event);
}

// Watches the viewports of the grid and of the strips. A resize may open up room without the user
// scrolling, so each viewport asks for a top-up of its own view.
bool MoviesPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mov_list_->viewport() && event->type() == QEvent::Leave) end_marquee();
    if (event->type() == QEvent::Resize) {
        if (watched == mov_list_->viewport()) schedule_grid_top_up();
        if (watched == scroll_area_->viewport()) schedule_rows_top_up();
    }
    // The events are observed, not consumed; the base class decides whether they go further.
    return BrowsePage::eventFilter(watched, event);
}

}  // namespace zelvo
