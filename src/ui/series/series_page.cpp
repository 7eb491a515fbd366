/*
 * Shows a series catalogue in two views: strips of cards per category, and one grid for a chosen
 * category, a special list or a search. A loaded payload goes through process_data, where the
 * worker builds an index of it, to show_catalogue, which fills the category list and selects the
 * full catalogue. From then on a selection, a sort change or a search makes the worker sort
 * positions in that index, and the result comes back to show_rows or update_series_list. Both
 * views add their cards in batches as the end of the scroll range comes near. The raw pointers
 * categories_ and all_series_ point into payload_, so these three change together.
 */
#include "ui/series/series_page.h"

#include "ui/player/player_window.h"
#include "ui/series/series_details_dialog.h"

#include "core/background_request.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/image_loader.h"
#include "core/series_index.h"
#include "core/watch_history.h"
#include "ui/series/series_delegate.h"
#include "ui/shell/styles.h"
#include "ui/widgets/category_row.h"
#include "ui/widgets/category_list.h"
#include "ui/widgets/themed_parts.h"
#include "ui/widgets/waiting_click.h"
#include "utils/language.h"
#include "utils/logger.h"
#include "utils/py_compat.h"
#include "utils/resource.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace zelvo {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = get_logger("ui.series_page");
    return instance;
}

// Stands in for a missing list, so that categories_ and all_series_ are not null before the first
// catalogue or after release_catalogue. It is static, so a pointer to it stays good for the whole
// run.
const boost::json::array& empty_array() {
    static const boost::json::array empty;
    return empty;
}

// A member of the payload that must be a list; anything else counts as an empty one.
const boost::json::array* list_member(const boost::json::object& payload, std::string_view key) {
    // The result points into the payload itself, so the caller must keep the payload alive for as
    // long as it uses the list.
    const auto* value = payload.if_contains(key);
    return value && value->is_array() ? &value->get_array() : &empty_array();
}

bool is_light(const QString& theme) { return theme == QLatin1String("light"); }

// Each of these three is a category id in the list and also the language key of its label, so
// changing one changes both.
constexpr std::string_view RECENTLY_WATCHED = "recently_watched";
constexpr std::string_view RECENTLY_ADDED = "recently_added";
constexpr std::string_view FAVORITES = "favorites";
constexpr int HISTORY_LIMIT = 30;
constexpr std::size_t RECENTLY_ADDED_LIMIT = SeriesIndex::RECENTLY_ADDED;

// The worker's lanes: a new catalogue's index, the rows view, the grid's list.
constexpr std::size_t CATALOGUE_LANE = 0;
// Rows and grid have a lane each, so dropping a pending grid list leaves a pending rows view
// alone.
constexpr std::size_t ROWS_LANE = 1;
constexpr std::size_t GRID_LANE = 2;

}  // namespace

// Both list pointers start at the shared empty array, so a sort change or a search before the
// first catalogue finds no series and stops there.
SeriesPage::SeriesPage(MainWindow* main_window, std::shared_ptr<DataManager> data_manager,
                       std::shared_ptr<WatchHistory> watch_history, std::shared_ptr<FavoritesManager> fav_manager)
    : BrowsePage(QStringLiteral("series"), main_window, std::move(data_manager), std::move(watch_history),
                 std::move(fav_manager)),
      image_loader_(new ImageLoader(this)),
      categories_(&empty_array()),
      all_series_(&empty_array()) {
    // The sheet selects the page by class; the object name the base gives is not used by it.
    setObjectName(QString());
    connect(image_loader_, &ImageLoader::finished, this, &SeriesPage::on_image_loaded);
    // A card removed by a rebuild while its picture was on the way: the picture is reported, not set.
    connect(image_loader_, &ImageLoader::answer_dropped, this, [this] { on_image_loaded(nullptr, QPixmap()); });
    ZLOG_DEBUG(logger(), "Initializing SeriesPage");
    build_widgets();
    // Must follow build_widgets: apply_theme uses the widgets without a null check. Without a
    // stored theme the page is dark.
    apply_theme(QString::fromStdString(this->main_window()->db().setting_or_last_known("theme", "dark").value_or("dark")));
}

SeriesPage::~SeriesPage() = default;

// Builds the top bar, and below it the category list beside a stack of two pages. The order of the
// stack matters: load_series and perform_search switch by number, 0 for the strips and 1 for the
// grid.
void SeriesPage::build_widgets() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    top_bar_widget_ = new QWidget;
    auto* top_bar = new QHBoxLayout(top_bar_widget_);
    top_bar->setContentsMargins(10, 10, 10, 0);
    logo_label_ = new_logo_label(QString());
    top_bar->addWidget(logo_label_);
    top_bar->addStretch();

    ser_search_ = new QLineEdit;
    ser_search_->setFixedWidth(200);
    ser_search_->setPlaceholderText(lang_->get("search_series"));
    connect(ser_search_, &QLineEdit::textChanged, this, [this] { on_search_text_changed(); });
    top_bar->addWidget(ser_search_);

    sort_combo_ = new QComboBox;
    sort_combo_->setFixedWidth(120);
    const QString default_text = lang_->get("default");
    sort_combo_->addItem(default_text.isEmpty() ? QStringLiteral("Varsayılan") : default_text);
    // sort_mode compares these two texts as they stand, so they must stay untranslated and the
    // same there. The first item may have any text, because whatever is neither of the two means
    // newest first.
    sort_combo_->addItem(QStringLiteral("A-Z"));
    sort_combo_->addItem(QStringLiteral("Z-A"));
    // Connected after the items are added: the first item of an empty combo box moves the current
    // index from -1 to 0, which would already call on_sort_changed.
    connect(sort_combo_, &QComboBox::currentIndexChanged, this, [this] { on_sort_changed(); });
    top_bar->addWidget(sort_combo_);

    auto* home_btn = new QPushButton;
    home_btn->setFixedSize(40, 40);
    home_btn->setCursor(Qt::PointingHandCursor);
    QString home_picture = resource_qpath("images/home.png");
    // A backslash is an escape character in a style sheet, so a Windows path needs forward slashes
    // inside url().
    home_picture.replace(QLatin1Char('\\'), QLatin1Char('/'));
    home_btn->setStyleSheet(QStringLiteral("QPushButton { border-image: url('%1'); background: transparent; }"
                                           " QPushButton:hover { background: rgba(255, 255, 255, 0.1); border-radius: 20px; }")
                                .arg(home_picture));
    connect(home_btn, &QPushButton::clicked, this, [this] { main_window()->switch_page(QStringLiteral("home")); });
    top_bar->addWidget(home_btn);
    home_label_ = new QLabel(lang_->get("main_menu"));
    top_bar->addWidget(home_label_);
    layout->addWidget(top_bar_widget_, 0);

    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setHandleWidth(0);
    auto* cat_pane = new QWidget;
    auto* cat_layout = new QVBoxLayout(cat_pane);
    cat_layout->setContentsMargins(0, 0, 0, 0);
    cat_list_ = new QListWidget;
    // Only a click selects: a row made current from the keyboard or by program loads nothing.
    connect(cat_list_, &QListWidget::itemClicked, this, &SeriesPage::on_category_clicked);
    cat_layout->addWidget(cat_list_);
    splitter_->addWidget(cat_pane);

    content_stack_ = new QStackedWidget;
    all_series_page_ = new QWidget;
    all_series_layout_ = new QVBoxLayout(all_series_page_);
    all_series_layout_->setContentsMargins(0, 0, 0, 0);
    scroll_area_ = new QScrollArea;
    scroll_area_->setWidgetResizable(true);
    scroll_content_ = new QWidget;
    scroll_layout_ = new QVBoxLayout(scroll_content_);
    scroll_layout_->setAlignment(Qt::AlignTop);
    scroll_area_->setWidget(scroll_content_);
    connect(scroll_area_->verticalScrollBar(), &QScrollBar::valueChanged, this, &SeriesPage::check_row_scroll_position);
    // The range changes when new strips are laid out. If they do not fill the view, no scrolling
    // will ask for more, so the change itself queues a check.
    connect(scroll_area_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { schedule_rows_top_up(); });
    scroll_area_->viewport()->installEventFilter(this);
    all_series_layout_->addWidget(scroll_area_);
    content_stack_->addWidget(all_series_page_);

    single_cat_page_ = new QWidget;
    single_cat_layout_ = new QVBoxLayout(single_cat_page_);
    single_cat_layout_->setContentsMargins(0, 0, 0, 0);
    ser_list_ = new QListWidget;
    ser_list_->setViewMode(QListView::IconMode);
    ser_list_->setResizeMode(QListView::Adjust);
    ser_list_->setSpacing(15);
    series_delegate_ = new SeriesDelegate(ser_list_);
    ser_list_->setItemDelegate(series_delegate_);
    // Qt emits entered only while mouse tracking is on; without it no title would start to run
    // under the pointer.
    ser_list_->setMouseTracking(true);
    connect(ser_list_, &QListWidget::itemClicked, this, &SeriesPage::on_series_clicked);
    connect(ser_list_, &QListWidget::entered, this, &SeriesPage::on_series_entered);
    connect(ser_list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &SeriesPage::check_scroll_position);
    connect(ser_list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { schedule_grid_top_up(); });
    ser_list_->viewport()->installEventFilter(this);
    single_cat_layout_->addWidget(ser_list_);
    content_stack_->addWidget(single_cat_page_);
    splitter_->addWidget(content_stack_);
    splitter_->setSizes({250, 800});
    layout->addWidget(splitter_, 1);

    search_timer_ = new QTimer(this);
    // Each change of the text restarts the timer, so the search runs once, 500 ms after the last
    // one.
    search_timer_->setSingleShot(true);
    search_timer_->setInterval(500);
    connect(search_timer_, &QTimer::timeout, this, &SeriesPage::perform_search);
    scroll_timer_ = new QTimer(this);
    // One step per 30 ms, and update_scroll moves 2 px a step, so a title runs at about 67 px per
    // second.
    scroll_timer_->setInterval(30);
    connect(scroll_timer_, &QTimer::timeout, this, &SeriesPage::update_scroll);
}

// ---- Catalogue ----

void SeriesPage::on_first_show() { ZLOG_INFO(logger(), "SeriesPage shown for the first time, loading data..."); }

void SeriesPage::load_data() {
    ZLOG_DEBUG(logger(), "load_data called");
    BrowsePage::load_data();
}

// Ignores other kinds of data and anything that arrives once the page is deactivated. An unusable
// catalogue leaves the page as it is and asks the data manager for an update.
void SeriesPage::on_data_loaded(const QString& data_type, const CataloguePayload& data) {
    if (data_type != this->data_type() || is_deactivated()) return;
    const boost::json::object* catalogue = usable_catalogue(data);
    if (!catalogue) {
        ZLOG_WARNING(logger(), "Series data loaded but empty, requesting update...");
        if (data_manager()) data_manager()->update_data(this->data_type());
        return;
    }
    ZLOG_INFO(logger(), "Series data loaded. Streams count: {}", list_member(*catalogue, "streams")->size());
    process_data(data);
    // Set while the index may still be in the making: process_data only starts the work, and
    // show_catalogue puts the result on show later.
    is_data_loaded_ = true;
}

// Runs on the GUI thread and only hands out the work. The closure holds data next to the raw
// pointer series, which points into it, so the list outlives any replacement of payload_ while the
// worker reads it.
void SeriesPage::process_data(const CataloguePayload& data) {
    try {
        const auto& catalogue = data->get_object();
        const boost::json::array* series = list_member(catalogue, "streams");
        ZLOG_DEBUG(logger(), "Processing data. Categories: {}, Series: {}", list_member(catalogue, "categories")->size(),
                   series->size());
        // Nothing worked out for the catalogue shown so far is shown from now on.
        worker_.drop(ROWS_LANE);
        worker_.drop(GRID_LANE);
        // The payload never changes, so the worker may read it while the page goes on; a later
        // catalogue supersedes this one before it shows.
        worker_.run<std::shared_ptr<const SeriesIndex>>(
            CATALOGUE_LANE, [data, series] { return std::make_shared<const SeriesIndex>(*series); },
            [this, data](std::shared_ptr<const SeriesIndex>&& index) { show_catalogue(data, std::move(index)); });
    } catch (const std::exception& error) {
        ZLOG_ERROR(logger(), "Error processing series data: {}", error.what());
    }
}

void SeriesPage::show_catalogue(const CataloguePayload& data, std::shared_ptr<const SeriesIndex> index) {
    try {
        const auto& catalogue = data->get_object();
        // The old payload is kept, not let go: the strips on show still hold handles into it.
        // show_rows passes it to the worker once strips of the new catalogue have taken their
        // place.
        if (payload_ && payload_ != data) retired_.push_back(std::move(payload_));
        payload_ = data;
        // Both pointers still lead into the former payload here, so they are set anew before
        // anything below reads them.
        categories_ = list_member(catalogue, "categories");
        all_series_ = list_member(catalogue, "streams");
        index_ = std::move(index);
        // The hidden grid would keep the replaced catalogue alive: the next selection fills it anew.
        // A catalogue without series leaves both views as they are.
        if (!all_series_->empty() && !series_.empty()) update_series_list(RecordList());
        rebuild_category_list();
    } catch (const std::exception& error) {
        ZLOG_ERROR(logger(), "Error processing series data: {}", error.what());
    }
}

void SeriesPage::on_image_loaded(QListWidgetItem* item, const QPixmap& pixmap) {
    // The loader gives only items that still exist; one that is gone comes as none.
    try {
        // Thrown only to reach the handler below, so that a missing card and a failure to set the
        // icon end in the same log line.
        if (!item) throw std::runtime_error("the card is gone");
        item->setIcon(QIcon(pixmap));
    } catch (const std::exception& error) {
        ZLOG_ERROR(logger(), "Error setting series icon: {}", error.what());
    }
}

// ---- Category list ----

void SeriesPage::rebuild_category_list() {
    update_category_list();
    if (cat_list_->count() > 0) {
        // Making the row current loads nothing, since only itemClicked is connected, so the load
        // is called for explicitly. A new catalogue thus puts the selection back on the first row,
        // the one for all series.
        cat_list_->setCurrentRow(0);
        load_series(CategoryId());
    }
}

// Rebuilds the list from the start: four special rows, then the catalogue's categories less the
// hidden ones. The counts are those of this moment; a later change to favourites or history shows
// at the next rebuild.
void SeriesPage::update_category_list() {
    cat_list_->clear();
    const auto hidden = hidden_categories();
    static const std::unordered_map<std::string, long long> no_counts;
    const auto& counts = index_ ? index_->counts() : no_counts;

    long long favorite_count = 0;
    for (const auto& entry : fav_manager()->get_favorites()) {
        if (FavoritesManager::is_of_kind(entry, FavoritesManager::Kind::series)) ++favorite_count;
    }
    long long history_count = 0;
    // The limit comes before the test of the type, as it does in recently_watched, so label and
    // grid agree: if 18 of the last 30 watches are not series, both have 12.
    for (const auto& watch : watch_history()->get_recent_watches(HISTORY_LIMIT)) {
        const auto* type = watch.entry.if_contains("type");
        if (type && type->is_string() && type->get_string() == "series") ++history_count;
    }

    const auto total = static_cast<long long>(all_series_->size());
    const auto special = [this](std::string_view key) { return lang_->get(key).toStdString(); };
    // The row for all series carries the empty CategoryId, which load_series tells from the others
    // with is_none. The newest row counts the limit or the whole catalogue, whichever is smaller:
    // 20 series give 20.
    std::vector<CategoryRow> rows{
        {category_row_label(special("all"), total), CategoryId()},
        {category_row_label(special(RECENTLY_WATCHED), history_count), CategoryId(RECENTLY_WATCHED)},
        {category_row_label(special(RECENTLY_ADDED), std::min<long long>(RECENTLY_ADDED_LIMIT, total)),
         CategoryId(RECENTLY_ADDED)},
        {category_row_label(special(FAVORITES), favorite_count), CategoryId(FAVORITES)},
    };
    // Series are filed under the text of their category id, so the rows carry that text.
    append_category_rows(rows, *categories_, hidden, counts, CategoryKeying::by_text);
    fill_category_list(cat_list_, rows, cat_list_->font());
}

void SeriesPage::on_category_clicked(QListWidgetItem* item) { load_series(category_id_of(item)); }

// Tells no selection yet from the row for all series: both have an empty current_category_id_, and
// only has_selection_ sets them apart.
std::optional<CategoryId> SeriesPage::shown_category() const {
    if (!has_selection_) return std::nullopt;
    return current_category_id_;
}

// Notes the selection and then takes one of three ways: strips for all series, a worker job for a
// catalogue category, or a short list made here for a special one. The selection is noted before
// the test for an empty catalogue, so shown_category reports it even then.
void SeriesPage::load_series(const CategoryId& cat_id) {
    current_category_id_ = cat_id;
    has_selection_ = true;
    // Also guards index_, which is null until a catalogue is shown and after release_catalogue:
    // the code below uses it without a check of its own.
    if (all_series_->empty()) return;
    if (cat_id.is_none()) {
        content_stack_->setCurrentIndex(0);
        load_all_series_rows();
        return;
    }
    content_stack_->setCurrentIndex(1);
    const std::string key = cat_id.text_form();
    if (key != RECENTLY_WATCHED && key != RECENTLY_ADDED && key != FAVORITES) {
        // Runs on the worker, so it captures the key by value and touches nothing of the page. A
        // category without a group gives an empty list, which clears the grid.
        show_in_grid([key](const SeriesIndex& index) {
            const auto* group = index.group(key);
            return group ? *group : std::vector<std::uint32_t>();
        });
        return;
    }
    // A history of thirty, fifty newest or the favourites: short lists, sorted here and shown at once.
    std::vector<CatalogueRecord> list;
    if (key == RECENTLY_WATCHED) {
        list = recently_watched();
    } else if (key == RECENTLY_ADDED) {
        list = recently_added();
    } else {
        list = favorites();
    }
    // The combo box orders these lists too, so the grid follows the chosen sort and not the order
    // in which the history, the index or the favourites gave the entries.
    sort_list(list);
    // A category or search list still being worked out would otherwise arrive later and replace
    // this one.
    worker_.drop(GRID_LANE);
    update_series_list(RecordList(std::move(list)));
}

// Runs select on the worker, sorts the positions it returns and puts the list in the grid. Since
// select runs on another thread, it must own what it captures and read only the index it is given.
void SeriesPage::show_in_grid(std::function<std::vector<std::uint32_t>(const SeriesIndex&)> select) {
    worker_.run<RecordList>(
        GRID_LANE,
        [payload = payload_, index = index_, select = std::move(select), mode = sort_mode()] {
            std::vector<std::uint32_t> positions = select(*index);
            index->sort(positions, mode);
            return RecordList(payload, &index->items(), nullptr, std::move(positions));
        },
        [this](RecordList&& list) { update_series_list(std::move(list)); });
}

// Turns watches into cards in one of two ways. A watch whose id the index knows becomes a handle
// to the catalogue's series; an episode, or a series no longer in the catalogue, becomes a card of
// its own metadata, or of an empty object if it has none.
std::vector<CatalogueRecord> SeriesPage::recently_watched() const {
    std::vector<CatalogueRecord> list;
    for (const auto& watch : watch_history()->get_recent_watches(HISTORY_LIMIT)) {
        const auto* type = watch.entry.if_contains("type");
        if (!type || !type->is_string() || type->get_string() != "series") continue;
        const auto* metadata_value = watch.entry.if_contains("metadata");
        const auto* metadata = metadata_value ? metadata_value->if_object() : nullptr;
        // An episode's id can equal another series' id: its own metadata stands for it, never that series.
        if (!(metadata && metadata->contains("episode_id"))) {
            // The result is tested as an optional before its value is used, so the series at
            // position 0 counts as found.
            if (const auto found = index_->with_history_id(watch.item_id)) {
                if (auto record = CatalogueRecord::of(payload_, (*all_series_)[*found])) {
                    list.push_back(std::move(*record));
                    continue;
                }
            }
        }
        list.push_back(CatalogueRecord::owned(metadata ? boost::json::object(*metadata, {}) : boost::json::object()));
    }
    return list;
}

std::vector<CatalogueRecord> SeriesPage::recently_added() const {
    std::vector<CatalogueRecord> list;
    for (std::uint32_t position : index_->newest()) {
        // Positions from the index count in all_series_, the list it was built from, so the two
        // must belong to the same catalogue. A record for which no handle can be made is left out.
        if (auto record = CatalogueRecord::of(payload_, (*all_series_)[position])) list.push_back(std::move(*record));
    }
    return list;
}

std::vector<CatalogueRecord> SeriesPage::favorites() const {
    std::vector<CatalogueRecord> list;
    for (const auto& entry : fav_manager()->get_favorites()) {
        // The test of the kind must come first, because get_object needs an entry that is an
        // object. The card owns a copy, so a favourite shows even if the catalogue does not have
        // it.
        if (FavoritesManager::is_of_kind(entry, FavoritesManager::Kind::series))
            list.push_back(CatalogueRecord::owned(entry.get_object()));
    }
    return list;
}

// ---- Sort and search ----

browse_query::SortMode SeriesPage::sort_mode() const {
    const QString mode = sort_combo_->currentText();
    if (mode == QLatin1String("A-Z")) return browse_query::SortMode::name_ascending;
    if (mode == QLatin1String("Z-A")) return browse_query::SortMode::name_descending;
    return browse_query::SortMode::newest_first;
}

void SeriesPage::sort_list(std::vector<CatalogueRecord>& data_list) const {
    browse_query::sort_records(data_list, sort_mode());
}

// A text in the search field wins over the selected category, so sorting during a search sorts its
// matches.
void SeriesPage::on_sort_changed() {
    if (!ser_search_->text().isEmpty()) {
        perform_search();
    } else {
        load_series(current_category_id_);
    }
}

void SeriesPage::on_search_text_changed() { search_timer_->start(); }

// Searches the whole catalogue, not just the selected category. The selection stays as it was, so
// emptying the field brings back the category that was on show before the search.
void SeriesPage::perform_search() {
    const QString text = ser_search_->text();
    if (text.isEmpty()) {
        load_series(current_category_id_);
        return;
    }
    content_stack_->setCurrentIndex(1);
    if (all_series_->empty()) return;
    show_in_grid([needle = browse_query::search_needle(text.toStdString())](const SeriesIndex& index) {
        return index.matches(needle);
    });
}

// ---- Views ----

void SeriesPage::load_all_series_rows() {
    // Sorts the groups of all categories in one job, so that load_more_rows only has to build
    // widgets. The sort works on the view's own copy of the groups, because the index is shared
    // and const.
    worker_.run<RowsView>(
        ROWS_LANE,
        [payload = payload_, categories = categories_, index = index_, mode = sort_mode()] {
            RowsView rows{payload, categories, index, index->groups()};
            for (auto& group : rows.groups) index->sort(group.second, mode);
            return rows;
        },
        [this](RowsView&& rows) { show_rows(std::move(rows)); });
}

// Replaces all strips with the first batch of a new view. The old ones must leave the layout
// before rows_ is replaced and the count goes back to 0, or old and new strips would stand
// together.
void SeriesPage::show_rows(RowsView rows) {
    while (QLayoutItem* item = scroll_layout_->takeAt(0)) {
        // takeAt hands over the layout item, which is deleted at once; the strip itself goes when
        // control is back in the event loop.
        if (QWidget* row = item->widget()) row->deleteLater();
        delete item;
    }
    // A top-up queued before the rebuild would run before the new rows are shown, find nothing laid
    // out and add a second batch: it is dropped, and the first batch queues its own.
    ++rows_generation_;
    rows_top_up_pending_ = false;
    rows_ = std::move(rows);
    ZLOG_INFO(logger(), "Series grouped by category. Total categories with series: {}", rows_.groups.size());
    loaded_row_count_ = 0;
    start_at_top(scroll_area_);
    load_more_rows();
    // Only strips of the current catalogue free the older ones. If this view was worked out for an
    // earlier payload, the retired ones wait for the next view.
    if (!retired_.empty() && rows_.payload == payload_) {
        // Queued behind the old strips' deletion, so that the worker is most likely their last owner.
        QMetaObject::invokeMethod(
            this,
            [this, retired = std::move(retired_)]() mutable { worker_.release(std::move(retired)); },
            Qt::QueuedConnection);
        // A moved-from vector is valid but its content is unspecified, so it is emptied explicitly
        // before the next payload is retired into it.
        retired_.clear();
    }
}

// Takes the next batch of categories and adds a strip for each that has series. The batch counts
// categories looked at, not strips: if only one of its categories has series, one strip is added,
// and it may be none at all.
void SeriesPage::load_more_rows() {
    // There is no list to read before the first view arrives or after release_catalogue has
    // emptied rows_.
    if (!rows_.categories) return;
    const boost::json::array& categories = *rows_.categories;
    const auto [begin, end] = take_batch(loaded_row_count_, ROW_BATCH_SIZE, categories.size());
    if (begin == end) return;
    for (std::size_t i = begin; i < end; ++i) {
        const auto entry = browse_query::category_entry(categories[i], "Unknown");
        if (!entry) continue;
        const std::string id = py::str(entry->id);
        const Groups& groups = rows_.groups;
        // Groups are filed under the text of the category id, so the entry's id is turned into
        // text before the comparison; a numeric 12 finds the group "12".
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == id; });
        if (group == groups.end()) {
            // Only for the log line: up to five of the known keys, to compare with the id that was
            // not found.
            std::string keys = "[";
            for (std::size_t k = 0; k < std::min<std::size_t>(5, groups.size()); ++k) {
                if (k) keys += ", ";
                keys += py::repr_text(groups[k].first);
            }
            keys += "]";
            ZLOG_DEBUG(logger(), "Category ID {} not in series_by_cat_data keys: {}...", id, keys);
            continue;
        }
        ZLOG_DEBUG(logger(), "Adding row for category: {} with {} series", entry->name, group->second.size());
        // The strip's records: handles into the catalogue the rows were worked out for.
        std::vector<CatalogueRecord> records;
        records.reserve(group->second.size());
        const boost::json::array& items = rows_.index->items();
        for (std::uint32_t position : group->second) records.push_back(*CatalogueRecord::of(rows_.payload, items[position]));
        auto* row = new SharedCategoryRowWidget(
            QString::fromStdString(entry->name), records, this,
            [](QListWidget* list, ImageLoader* loader) { return new SeriesDelegate(list, loader); },
            [this](QListWidgetItem* item) { on_series_clicked(item); });
        // A new strip takes the theme now in force; apply_theme reaches only strips already in the
        // layout.
        row->apply_theme(current_theme_);
        scroll_layout_->addWidget(row);
    }
    // This batch may have added too little to fill the view, or nothing, so a check for another
    // one is queued.
    schedule_rows_top_up();
}

void SeriesPage::check_row_scroll_position(int value) {
    // With a maximum of 1200, the next batch comes from 1150 on. Moves made while start_at_top is
    // sending the view to its top do not count as the user's scrolling.
    if (!starting_at_top() && value >= scroll_area_->verticalScrollBar()->maximum() - 50) load_more_rows();
}

// Puts a new list in the grid. series_ and loaded_count_ change before the first batch, because
// load_more_series reads its range from them.
void SeriesPage::update_series_list(RecordList series) {
    series_ = std::move(series);
    ser_list_->clear();
    loaded_count_ = 0;
    start_at_top(ser_list_);
    load_more_series();
}

void SeriesPage::load_more_series() {
    const auto [begin, end] = take_batch(loaded_count_, BATCH_SIZE, series_.size());
    if (begin == end) return;
    // Pictures are sized for the pixel density of the screen the list is on, so they need no
    // further scaling up on a high-density display.
    const PictureSize card = PosterCardPainter::picture_size(ser_list_->devicePixelRatioF());
    for (std::size_t i = begin; i < end; ++i) {
        const CatalogueRecord record = series_[i];
        auto* item = new QListWidgetItem;
        item->setData(Qt::UserRole, QVariant::fromValue(record));
        ser_list_->addItem(item);
        std::string address = browse_query::shown_text(record.object(), "cover");
        // Catalogue series have their picture under cover; a card made from history metadata has
        // stream_icon instead. A card with neither keeps no picture and asks for none.
        if (address.empty()) address = browse_query::shown_text(record.object(), "stream_icon");
        if (!address.empty()) image_loader_->load_image(QString::fromStdString(address), item, card);
    }
    schedule_grid_top_up();
}

void SeriesPage::check_scroll_position(int value) {
    if (!starting_at_top() && value >= ser_list_->verticalScrollBar()->maximum() - 20) load_more_series();
}

// A view that cannot scroll yet (a tall window, empty leading categories) would never see the scroll
// bar move, so the page keeps adding batches while the view is shown and its end is in sight. One
// batch per turn of the event loop: the layout catches up in between, and a huge list never holds
// the interface in one go.
void SeriesPage::schedule_rows_top_up() {
    // The flag merges the many signals of one layout pass into a single queued check.
    if (rows_top_up_pending_ || loaded_row_count_ >= row_categories()) return;
    rows_top_up_pending_ = true;
    // The number is captured when the check is queued. If the strips were rebuilt since, it
    // differs, and the check leaves without clearing the flag, which by then belongs to the new
    // strips.
    QMetaObject::invokeMethod(this, [this, generation = rows_generation_] {
        if (generation != rows_generation_) return;
        rows_top_up_pending_ = false;
        // Hidden strips stop the chain of batches here; the Show event caught in eventFilter
        // starts it again.
        if (!scroll_area_->isVisible() || loaded_row_count_ >= row_categories()) return;
        // The range must be that of the rows already added, whose layout may still be pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QScrollBar* bar = scroll_area_->verticalScrollBar();
        // load_more_rows queues the next check itself, so batches follow one another until more
        // than 50 px lie below the view or the categories run out.
        if (bar->value() >= bar->maximum() - 50) load_more_rows();
    }, Qt::QueuedConnection);
}

// Works like schedule_rows_top_up but needs no generation: a check left over from a former list
// reads the present series_ and lays out the present cards before it looks at the range.
void SeriesPage::schedule_grid_top_up() {
    if (grid_top_up_pending_ || loaded_count_ >= series_.size()) return;
    grid_top_up_pending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        grid_top_up_pending_ = false;
        if (!ser_list_->isVisible() || loaded_count_ >= series_.size()) return;
        // The list lays its items out late; the range must be that of the cards already added.
        ser_list_->doItemsLayout();
        const QScrollBar* bar = ser_list_->verticalScrollBar();
        if (bar->value() >= bar->maximum() - 20) load_more_series();
    }, Qt::QueuedConnection);
}

// Showing or enlarging a view can bring its end into sight without any scrolling, so both events
// queue a check. The event is then passed on to the base class as usual.
bool SeriesPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize) {
        if (watched == scroll_area_->viewport()) schedule_rows_top_up();
        if (watched == ser_list_->viewport()) schedule_grid_top_up();
    }
    return BrowsePage::eventFilter(watched, event);
}

// ---- Running title of the grid ----

void SeriesPage::on_series_entered(const QModelIndex& index) {
    series_delegate_->set_hovered_index(index);
    // The offset belongs to the delegate, not to a card, so it goes back to 0 or the new card's
    // title would start where the last one stopped.
    series_delegate_->set_scroll_offset(0);
    scroll_timer_->start();
}

void SeriesPage::update_scroll() {
    // The index dies with its card, so a cleared grid stops the timer.
    if (series_delegate_->hovered_index().isValid()) {
        series_delegate_->set_scroll_offset(series_delegate_->scroll_offset() + 2);
        // The view does not notice a change inside its delegate, so the repaint has to be asked
        // for.
        ser_list_->viewport()->update();
        return;
    }
    scroll_timer_->stop();
    series_delegate_->set_hovered_index(QModelIndex());
}

// ---- Theme and quiet ----

void SeriesPage::apply_theme(const QString& theme_name) {
    current_theme_ = theme_name;
    const bool light = is_light(theme_name);
    // Qt style sheets write the :: of a namespace as two hyphens, so this selector means
    // zelvo::SeriesPage and must follow a renaming of the class.
    setStyleSheet(light ? QStringLiteral("zelvo--SeriesPage { background-color: #F8F8F8; }")
                        : QStringLiteral("zelvo--SeriesPage { background-color: #000000; }"));
    scroll_area_->setStyleSheet(light ? QStringLiteral("background-color: #F8F8F8; border: none;")
                                      : QStringLiteral("background-color: #121212; border: none;"));
    scroll_content_->setStyleSheet(light ? QStringLiteral("background-color: #F8F8F8;")
                                         : QStringLiteral("background-color: #121212;"));
    home_label_->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold; font-size: 14px; margin-left: 5px;")
            .arg(light ? QStringLiteral("#333") : QStringLiteral("white")));
    ser_search_->setStyleSheet(Styles::get_input_style(theme_name) + QStringLiteral("QLineEdit { height: 40px; }"));
    sort_combo_->setStyleSheet(Styles::get_combo_style(theme_name));
    set_combo_popup_style(sort_combo_, Styles::get_combo_popup_style(theme_name));
    cat_list_->setStyleSheet(Styles::get_list_style(theme_name));
    ser_list_->setStyleSheet(Styles::get_list_style(theme_name));
    set_scroll_bar_style(scroll_area_, Styles::get_scroll_bar_style(theme_name));
    series_delegate_->set_theme(theme_name);
    ser_list_->viewport()->update();
    for (int i = 0; i < scroll_layout_->count(); ++i) {
        if (auto* row = qobject_cast<SharedCategoryRowWidget*>(scroll_layout_->itemAt(i)->widget())) {
            row->apply_theme(theme_name);
        }
    }
}

// Timers and worker stop before the catalogue goes, so no search and no late result can fill the
// page again after release_catalogue.
void SeriesPage::go_quiet() {
    search_timer_->stop();
    scroll_timer_->stop();
    worker_.stop();
    BrowsePage::go_quiet();
    release_catalogue();
}

// Brings the page back to its state before the first catalogue: views empty, counts at 0, pointers
// at the shared empty array.
void SeriesPage::release_catalogue() {
    // The strips and cards point into the catalogue: they go first, here and now (no click of theirs
    // is running), so that the worker is its last owner.
    while (QLayoutItem* item = scroll_layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Makes a strip check that is still queued do nothing when its turn comes.
    ++rows_generation_;
    rows_top_up_pending_ = false;
    loaded_row_count_ = 0;
    ser_list_->clear();
    loaded_count_ = 0;
    cat_list_->clear();
    image_loader_->clear();
    // Set before payload_ is given away, so the pointers do not lead into a payload that the
    // worker may already be freeing.
    categories_ = &empty_array();
    all_series_ = &empty_array();
    // Each exchange leaves an empty value in the member and hands the old one to the worker, so
    // taking a large catalogue apart does not hold up the interface.
    worker_.release(std::exchange(payload_, nullptr), std::exchange(index_, nullptr),
                    std::exchange(series_, RecordList()), std::exchange(rows_, RowsView()),
                    std::exchange(retired_, {}));
}

// ---- Card clicks and playback ----

void SeriesPage::on_series_clicked(QListWidgetItem* item) {
    // Opens a card on the next turn of the event loop. A record with an episode_id, as a watched
    // episode has, goes to resume_episode; one where it is missing, null or empty text goes
    // straight to the details.
    if (!item) return;
    const auto record = item->data(Qt::UserRole).value<CatalogueRecord>();
    if (!record.valid()) return;
    // The dialog and the resume request run from a queued call on a copy: a refresh while they run
    // may delete the item and the payload it points into.
    CatalogueRecord copy = CatalogueRecord::owned(record.own_copy());
    QMetaObject::invokeMethod(
        this,
        [this, copy] {
            // Tested when the queued call runs, not at the click: two quick clicks queue two
            // calls, and the second finds the first one's request under way and ends.
            if (resume_waiting_) return;
            static const boost::json::value empty_text = "";
            const boost::json::value& episode_id = py::get(copy.object(), "episode_id", py::none());
            if (!episode_id.is_null() && !py::equals(episode_id, empty_text)) resume_episode(copy);
            else open_details(copy.object());
        },
        Qt::QueuedConnection);
}

// Looks up the watched episode in the background and plays it, or opens the details if none is
// found. Until the answer comes, resume_waiting_ keeps other card clicks from doing anything.
void SeriesPage::resume_episode(const CatalogueRecord& meta_data) {
    if (resume_waiting_) return;
    resume_waiting_ = true;
    auto wait = std::make_shared<WaitingClick>(this, WaitingClick::Control::left_enabled);
    background_request::run(
        this,
        [client = api(), meta = boost::json::object(meta_data.object(), {})] {
            return episode_playback::find_watched_episode(client.get(), meta);
        },
        [this, meta_data, wait](std::optional<boost::json::object> episode) mutable {
            // The wait ends before the player or the dialog, which runs its own loop.
            wait.reset();
            resume_waiting_ = false;
            if (episode) play_series_episode(meta_data, *episode);
            else open_details(meta_data.object());
        });
}

// Runs the dialog in its own event loop, during which the catalogue may be replaced. The record
// must therefore not point into the page's payload; both callers pass one they own. Closing the
// dialog without choosing an episode plays nothing.
void SeriesPage::open_details(const boost::json::object& record) {
    SeriesDetailsDialog dialog(this, boost::json::object(record, {}), api(), fav_manager());
    if (dialog.exec() != QDialog::Accepted || !dialog.selected_episode()) return;
    const boost::json::object episode = *dialog.selected_episode();
    play_series_episode(CatalogueRecord::owned(boost::json::object(record, {})), episode);
}

// Both ways to play end here: a resumed episode and one chosen in the dialog. The series record
// and the episode together give the start that play_stream receives.
void SeriesPage::play_series_episode(const CatalogueRecord& ser_data, const boost::json::object& ep) {
    const episode_playback::EpisodeStart start =
        episode_playback::episode_start(api().get(), watch_history().get(), ser_data.object(), ep);
    player_ = episode_playback::play_stream(this, start, watch_history().get(), engine_factory_);
}

}  // namespace zelvo
