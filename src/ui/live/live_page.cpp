/*
 * Runs the live TV page: the user picks a category, searches and sorts its channels, plays one and
 * reads its programme guide. A new catalogue is indexed on a worker first; the chosen row then
 * becomes a set of channels, which is filtered, sorted and shown in batches as the list is
 * scrolled. List rows point into the catalogue, so a replaced one is kept until its rows are gone.
 * Engine stops and plays go through one queue so they keep their order, and the engine may be
 * released only after that queue has been waited for.
 */
#include "ui/live/live_page.h"

#include "core/background_request.h"
#include "core/browse_query.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/epg_guide.h"
#include "core/favorites_manager.h"
#include "core/http_client.h"
#include "core/image_loader.h"
#include "core/player_engine.h"
#include "core/search_index.h"
#include "core/watch_history.h"
#include "core/xtream_api.h"
#include "ui/live/channel_delegate.h"
#include "ui/player/player_overlay.h"
#include "ui/player/track_selection_dialog.h"
#include "ui/shell/styles.h"
#include "ui/widgets/category_list.h"
#include "ui/widgets/themed_parts.h"
#include "ui/widgets/waiting_click.h"
#include "utils/language.h"
#include "utils/logger.h"
#include "utils/mask.h"
#include "utils/py_compat.h"
#include "utils/resource.h"

#include <boost/json/object.hpp>

#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace zelvo {
namespace {

// The worker's lanes: a new catalogue's index, and the channels of the chosen row.
constexpr std::size_t CATALOGUE_LANE = 0;
// Kept apart from the catalogue's lane, so that dropping an outdated channel list, as process_data
// and apply_filters do, does not drop an index that is still being built.
constexpr std::size_t LIST_LANE = 1;

// These two texts serve as category ids: update_category_list gives them to the fixed rows and
// load_channels compares the chosen id with them, so both places must keep using the same
// constants.
const QString RECENTLY_WATCHED = QStringLiteral("recently_watched");
const QString FAVORITES = QStringLiteral("favorites");

// A static that outlives every payload. Pointing categories_ and all_streams_ at it instead of at
// null lets the rest of the page dereference them without a check.
const boost::json::array& empty_list() {
    static const boost::json::array empty;
    return empty;
}

// A payload member that should be a list; a missing one, or one of another kind, is an empty list.
const boost::json::array* list_member(const boost::json::object& object, std::string_view key) {
    // The result points into the object and owns nothing, so the caller must keep the payload
    // alive for as long as it uses the list.
    const auto* member = object.if_contains(key);
    return member && member->is_array() ? &member->get_array() : &empty_list();
}

const char* const LIGHT_LIST_SHEET =
    "QListWidget { background-color: #F0F0F0; border: 1px solid #DDD; border-radius: 10px; padding: 5px; "
    "color: #333; }"
    "QListWidget::item { padding: 8px; border-bottom: 1px solid #DDD; color: #333; }"
    "QListWidget::item:selected { background-color: #E0E0E0; color: black; }"
    "QListWidget::item:hover { background-color: #E5E5E5; }";
const char* const DARK_LIST_SHEET =
    "QListWidget { background-color: #1E1E1E; border-radius: 10px; padding: 5px; color: white; }"
    "QListWidget::item { padding: 8px; border-bottom: 1px solid #333; font-weight: normal; font-size: 14px; "
    "font-family: 'Segoe UI', Arial, sans-serif; }"
    "QListWidget::item:selected { background-color: #333; color: white; }"
    "QListWidget::item:hover { background-color: #333; }";
const char* const LIGHT_INPUT_SHEET =
    "background-color: white; color: #333; padding: 5px; border-radius: 5px; border: 1px solid #CCC;";
const char* const DARK_INPUT_SHEET =
    "background-color: #333; color: white; padding: 5px; border-radius: 5px; border: 1px solid #555;";
const char* const LIGHT_COMBO_SHEET =
    "background-color: white; color: #333; padding: 5px; border-radius: 5px; border: 1px solid #CCC;";
const char* const DARK_COMBO_SHEET = "background-color: #333; color: white; padding: 5px; border-radius: 5px;";
const char* const LIGHT_HOME_LABEL_SHEET = "color: #333; font-weight: bold; font-size: 14px; margin-left: 5px;";
const char* const DARK_HOME_LABEL_SHEET = "color: white; font-weight: bold; font-size: 14px; margin-left: 5px;";
const char* const LIGHT_TABLE_SHEET =
    "QTableWidget { background-color: #F0F0F0; border: 1px solid #DDD; color: #333; gridline-color: #DDD; }"
    "QHeaderView::section { background-color: #E0E0E0; color: #333; padding: 5px; border: none; }"
    "QTableWidget::item { border-bottom: 1px solid #DDD; }";
const char* const DARK_TABLE_SHEET =
    "QTableWidget { background-color: #1E1E1E; border: none; color: #ccc; gridline-color: #333; }"
    "QHeaderView::section { background-color: #2b2b2b; color: #ccc; padding: 5px; border: none; }";
// The placeholder takes the heading's colour: white when the pane is built, then the colour that
// apply_theme picks.
const char* const EPG_LABEL_SHEET = "font-size: 14px; font-weight: bold; color: %1; margin-top: 5px;";
const char* const MENU_SHEET =
    "QMenu { background-color: #2b2b2b; border: 1px solid #3d3d3d; color: white; }"
    "QMenu::item { padding: 5px 20px; }"
    "QMenu::item:selected { background-color: #3d3d3d; }";

}  // namespace

// The order of the body matters: the panes are built before connect_signals and the event filters,
// which use their widgets, and apply_theme comes last because it styles widgets from all the
// panes. main_window must not be null, since its database is read here.
LivePage::LivePage(MainWindow* main_window, std::shared_ptr<DataManager> data_manager,
                   std::shared_ptr<WatchHistory> watch_history, std::shared_ptr<FavoritesManager> fav_manager)
    : BrowsePage(QStringLiteral("live"), main_window, std::move(data_manager), std::move(watch_history),
                 std::move(fav_manager)),
      categories_(&empty_list()),
      all_streams_(&empty_list()) {
    CatalogueRecord::register_meta_type();
    CategoryId::register_meta_type();

    image_loader_ = new ImageLoader(this);

    auto* main_layout = new QVBoxLayout(this);
    main_layout->setContentsMargins(10, 10, 10, 10);
    main_layout->setSpacing(10);
    build_top_bar(main_layout);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setHandleWidth(0);
    splitter->addWidget(build_category_pane());
    splitter->addWidget(build_channel_pane());
    splitter->addWidget(build_right_pane());
    splitter->setSizes({350, 400, 400});
    main_layout->addWidget(splitter, 1);

    // One tick a second drives update_ui_state. stop_player halts the timer, and play_stream and
    // toggle_play start it again.
    update_timer_ = new QTimer(this);
    update_timer_->setInterval(1000);
    connect_signals();
    update_timer_->start();

    // Mouse events over a scrolling list go to its viewport and not to the list widget, so the
    // long press has to be watched there. The filter on the container is for the Close event it
    // gets while it is a window of its own.
    chan_list_->viewport()->installEventFilter(this);
    video_frame_->installEventFilter(this);
    player_container_->installEventFilter(this);

    // Without a stored theme the page starts dark, which agrees with the dark sheets the widgets
    // were built with.
    apply_theme(QString::fromStdString(main_window->db().setting_or_last_known("theme", "dark").value_or("dark")));
}

LivePage::~LivePage() {
    // Nobody waits for its answer any more.
    abort_epg();
    // The engine draws into video_frame_, so it is stopped and released here, while that widget
    // still exists; Qt deletes the child widgets only after this destructor's body has run.
    release_player();
    // A running job answers this page: it must end first.
    worker_.stop();
}

void LivePage::build_top_bar(QVBoxLayout* main_layout) {
    auto* top_bar = new QHBoxLayout;
    logo_ = new_logo_label(QStringLiteral("logo"));
    top_bar->addWidget(logo_);
    top_bar->addStretch();

    sort_combo_ = new QComboBox;
    sort_combo_->setObjectName(QStringLiteral("sort_combo"));
    // The order of the entries is part of the logic: apply_filters passes the current index to
    // search_and_sort as the sort mode, so 0 is the default order, 1 is A to Z and 2 is Z to A.
    sort_combo_->addItems({lang_->get("default"), QStringLiteral("A → Z"), QStringLiteral("Z → A")});
    sort_combo_->setFixedWidth(120);
    sort_combo_->setStyleSheet(QString::fromLatin1(DARK_COMBO_SHEET));
    top_bar->addWidget(sort_combo_);

    home_btn_ = new QPushButton;
    home_btn_->setObjectName(QStringLiteral("home_btn"));
    home_btn_->setFixedSize(40, 40);
    home_btn_->setCursor(Qt::PointingHandCursor);
    // A backslash starts an escape in a style sheet, so a Windows path needs forward slashes to
    // work inside url().
    const QString home_picture = resource_qpath("images/home.png").replace(QLatin1Char('\\'), QLatin1Char('/'));
    home_btn_->setStyleSheet(QStringLiteral("QPushButton { border-image: url('%1'); background-color: transparent; "
                                            "border: 2px solid transparent; border-radius: 20px; }"
                                            "QPushButton:hover { background-color: rgba(255, 255, 255, 0.1); "
                                            "border: 2px solid white; }")
                                 .arg(home_picture));
    top_bar->addWidget(home_btn_);

    home_label_ = new QLabel(lang_->get("main_menu"));
    home_label_->setObjectName(QStringLiteral("home_label"));
    home_label_->setStyleSheet(QString::fromLatin1(DARK_HOME_LABEL_SHEET));
    top_bar->addWidget(home_label_);
    main_layout->addLayout(top_bar, 0);
}

QWidget* LivePage::build_category_pane() {
    auto* cat_widget = new QWidget;
    auto* cat_layout = new QVBoxLayout(cat_widget);
    cat_layout->setContentsMargins(0, 0, 0, 0);
    cat_list_ = new QListWidget;
    cat_list_->setObjectName(QStringLiteral("cat_list"));
    cat_list_->setStyleSheet(QString::fromLatin1(DARK_LIST_SHEET));
    cat_layout->addWidget(cat_list_);
    return cat_widget;
}

QWidget* LivePage::build_channel_pane() {
    auto* chan_widget = new QWidget;
    auto* chan_layout = new QVBoxLayout(chan_widget);
    chan_layout->setContentsMargins(0, 0, 0, 0);
    search_input_ = new QLineEdit;
    search_input_->setObjectName(QStringLiteral("search_input"));
    search_input_->setPlaceholderText(lang_->get("search_channel"));
    search_input_->setStyleSheet(QString::fromLatin1(DARK_INPUT_SHEET));
    chan_layout->addWidget(search_input_);

    chan_list_ = new QListWidget;
    chan_list_->setObjectName(QStringLiteral("chan_list"));
    chan_list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // This holds because load_more_channels gives each row the same size hint. Rows of differing
    // height would be laid out wrongly with it.
    chan_list_->setUniformItemSizes(true);
    // One pass: rows of one height cost little to lay out. A batched layout starts again from the
    // first row whenever a row is added or a logo arrives, and until it reaches the end the scroll
    // range is that of the rows laid out so far: the scroll bar's value is cut back to it, the view
    // jumps up, and the cut counts as a scroll near the end, which adds a batch.
    chan_list_->setLayoutMode(QListView::SinglePass);
    chan_list_->setStyleSheet(QString::fromLatin1(DARK_LIST_SHEET));
    chan_delegate_ = new ChannelDelegate(chan_list_, fav_manager());
    chan_list_->setItemDelegate(chan_delegate_);
    // The delegate reports only which row's star was clicked; whether that adds or removes the
    // favourite is decided in the handler from the store.
    chan_delegate_->star_clicked_callback = [this](const QModelIndex& index) { handle_star_click_delegate(index); };
    chan_layout->addWidget(chan_list_);

    long_press_timer_ = new QTimer(this);
    // Started by a press on a row, and stopped by the release or by a move of more than 10 pixels,
    // so on_long_press runs only when the button is held nearly still for 800 ms.
    long_press_timer_->setInterval(800);
    long_press_timer_->setSingleShot(true);
    return chan_widget;
}

// The video and its controls share one container because toggle_fullscreen detaches them together.
// embed_player_container puts the container back at index 0 with stretch 3, so the position and
// stretch used here must stay in step with it.
QWidget* LivePage::build_right_pane() {
    auto* right_panel = new QWidget;
    right_layout_ = new QVBoxLayout(right_panel);
    right_layout_->setContentsMargins(0, 0, 0, 0);

    player_container_ = new QWidget;
    player_container_->setObjectName(QStringLiteral("player_container"));
    player_container_->setStyleSheet(QStringLiteral("background-color: black;"));
    player_container_->setMinimumHeight(300);
    player_layout_ = new QVBoxLayout(player_container_);
    player_layout_->setContentsMargins(0, 0, 0, 0);
    player_layout_->setSpacing(0);
    video_frame_ = new QFrame;
    video_frame_->setObjectName(QStringLiteral("video_frame"));
    video_frame_->setStyleSheet(QStringLiteral("background-color: black; border-radius: 10px;"));
    // Without tracking, Qt sends move events only while a button is held, and eventFilter could
    // not bring the controls back when the pointer merely passes over the video.
    video_frame_->setMouseTracking(true);
    player_layout_->addWidget(video_frame_, 1);
    overlay_ = new PlayerOverlay(player_container_);
    player_layout_->addWidget(overlay_, 0);
    // connect_signals ties no slot to the rewind and forward buttons, so they are not offered on
    // this page.
    overlay_->rewind_btn()->hide();
    overlay_->forward_btn()->hide();
    right_layout_->addWidget(player_container_, 3);

    epg_label_ = new QLabel(lang_->get("epg_title"));
    epg_label_->setObjectName(QStringLiteral("epgLabel"));
    epg_label_->setStyleSheet(QString::fromLatin1(EPG_LABEL_SHEET).arg(QStringLiteral("white")));
    right_layout_->addWidget(epg_label_);

    epg_table_ = new QTableWidget(0, 4);
    epg_table_->setObjectName(QStringLiteral("epg_table"));
    epg_table_->setHorizontalHeaderLabels({lang_->get("date"), lang_->get("start"), lang_->get("end"),
                                           lang_->get("program")});
    QHeaderView* header = epg_table_->horizontalHeader();
    // The date, start and end columns take the width of their text and the programme title gets
    // what is left.
    for (int section = 0; section < 3; ++section) header->setSectionResizeMode(section, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    epg_table_->verticalHeader()->setVisible(false);
    epg_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    epg_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    right_layout_->addWidget(epg_table_, 2);
    return right_panel;
}

void LivePage::connect_signals() {
    connect(image_loader_, &ImageLoader::finished, this, &LivePage::on_image_loaded);
    connect(sort_combo_, &QComboBox::currentIndexChanged, this, [this] { apply_filters(); });
    connect(home_btn_, &QPushButton::clicked, this, &LivePage::go_home);
    connect(cat_list_, &QListWidget::itemClicked, this, &LivePage::on_category_clicked);
    connect(search_input_, &QLineEdit::textChanged, this, [this] { apply_filters(); });
    // The first half of a double click is also reported as a single click, so on_channel_selected
    // has already asked for the guide when this slot runs. load_epg copes by aborting that request
    // and sending the new one afterwards.
    connect(chan_list_, &QListWidget::itemDoubleClicked, this, &LivePage::on_channel_double_clicked);
    connect(chan_list_, &QListWidget::itemClicked, this, &LivePage::on_channel_selected);
    connect(chan_list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &LivePage::check_scroll_position);
    // The range changes when rows are laid out or the view gets another height, which are the
    // moments when the rows may no longer fill it.
    connect(chan_list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { schedule_top_up(); });
    connect(long_press_timer_, &QTimer::timeout, this, &LivePage::on_long_press);
    connect(overlay_, &PlayerOverlay::play_clicked, this, &LivePage::toggle_play);
    connect(overlay_, &PlayerOverlay::pause_clicked, this, &LivePage::toggle_play);
    connect(overlay_, &PlayerOverlay::stop_clicked, this, &LivePage::stop_player);
    connect(overlay_, &PlayerOverlay::volume_changed, this, &LivePage::set_volume);
    connect(overlay_, &PlayerOverlay::fullscreen_clicked, this, &LivePage::toggle_fullscreen);
    connect(overlay_, &PlayerOverlay::subtitle_clicked, this, &LivePage::show_subtitle_dialog);
    connect(overlay_, &PlayerOverlay::audio_language_clicked, this, &LivePage::show_audio_dialog);
    connect(update_timer_, &QTimer::timeout, this, &LivePage::update_ui_state);
}

// ---- Shell: catalogue flow, theme, going home ----------------------------------------------------

void LivePage::process_data(const CataloguePayload& data) {
    // Nothing worked out for the catalogue shown so far is shown from now on.
    worker_.drop(LIST_LANE);
    // streams points into the payload, which is why the job captures data beside it: that
    // reference keeps the records alive while the index is built.
    const boost::json::array* streams = list_member(data->get_object(), "streams");
    // The payload never changes, so the worker may read it while the page goes on; a later
    // catalogue supersedes this one before it shows.
    worker_.run<std::shared_ptr<const SearchIndex>>(
        CATALOGUE_LANE, [data, streams] { return std::make_shared<const SearchIndex>(*streams, "stream_id"); },
        [this, data](std::shared_ptr<const SearchIndex>&& index) { show_catalogue(data, std::move(index)); });
}

// Called once the index is ready, so the payload and its index are swapped in together and the old
// catalogue stays usable until then.
void LivePage::show_catalogue(const CataloguePayload& data, std::shared_ptr<const SearchIndex> index) {
    const boost::json::object& object = data->get_object();
    // Rows on the screen still point into the old payload, so it is parked in retired_ until
    // show_channels has replaced them. The comparison keeps a payload that is delivered a second
    // time from being retired while it is in use.
    if (payload_ && payload_ != data) retired_.push_back(std::move(payload_));
    payload_ = data;
    categories_ = list_member(object, "categories");
    all_streams_ = list_member(object, "streams");
    search_index_ = std::move(index);
    // This has to follow the assignments above: the row labels take their counts from the new list
    // and index, and load_channels does nothing without them.
    rebuild_category_list();
    // An empty catalogue leaves the chosen row's channels as they were, searched as typed.
    if (filters_shown_ != filters_asked_) apply_filters();
}

void LivePage::rebuild_category_list() {
    update_category_list(*categories_);
    if (cat_list_->count() > 0) {
        // Selecting a row from code does not emit itemClicked, so the channels are loaded
        // explicitly. The default CategoryId is the id of the first row, so a new catalogue starts
        // on the row of all channels.
        cat_list_->setCurrentRow(0);
        load_channels(CategoryId());
    }
}

void LivePage::go_quiet() {
    // A replaced page is never shown again: its full-screen pane must not stay on the screen. Put
    // back first, so that what follows leaves it quiet as well.
    if (player_container_ && !player_container_->parentWidget()) embed_player_container();
    // Cleared before the abort: the answer to an aborted request starts whatever waits in
    // epg_next_, and a quiet page must not send another request.
    epg_next_.reset();
    abort_epg();
    epg_wait_.reset();
    worker_.stop();
    update_timer_->stop();
    long_press_timer_->stop();
    overlay_->cleanup();
    stop_player();
    // stop_player only queues the stop. Waiting here means the engine has really ended its stream
    // before the page counts as quiet.
    engine_worker_.wait();
    BrowsePage::go_quiet();
    release_catalogue();
}

void LivePage::release_catalogue() {
    // The rows point into the catalogue: they go first, so that the worker is its last owner.
    pressed_index_ = QPersistentModelIndex();
    chan_list_->clear();
    chan_delegate_->star_rects.clear();
    loaded_count_ = 0;
    cat_list_->clear();
    image_loader_->clear();
    // Both pointers leave the payload before it is handed over below, so neither is left dangling.
    categories_ = &empty_list();
    all_streams_ = &empty_list();
    // std::exchange empties each member in the same step that hands its content over. With the
    // members empty, a later load_channels returns at once and a later apply_filters shows an
    // empty list.
    worker_.release(std::exchange(payload_, nullptr), std::exchange(search_index_, nullptr),
                    std::exchange(channel_set_, nullptr), std::exchange(set_payload_, nullptr),
                    std::exchange(set_index_, nullptr), std::exchange(current_channels_, RecordList()),
                    std::exchange(retired_, {}));
}

void LivePage::go_home() {
    stop_player();
    // Passing the page as context cancels the call if the page is destroyed within those 50 ms.
    QTimer::singleShot(50, this, [this] { main_window()->switch_page(QStringLiteral("home")); });
}

void LivePage::resizeEvent(QResizeEvent* event) {
    BrowsePage::resizeEvent(event);
    // A taller view may leave free space below the last row, and with no scroll range there would
    // be no scrolling to ask for more rows.
    schedule_top_up();
}

void LivePage::showEvent(QShowEvent* event) {
    BrowsePage::showEvent(event);
    // top_up_channels skips a hidden list, so rows missing since then are made up for when the
    // page shows.
    schedule_top_up();
}

// Restyles widgets from all the panes and is called by the constructor too, so a widget added here
// has to be built before that call.
void LivePage::apply_theme(const QString& theme_name) {
    current_theme_ = theme_name;
    chan_delegate_->theme = theme_name;
    const bool light = theme_name == QLatin1String("light");
    // Qt matches a class in a namespace by this selector, not by its bare name.
    setStyleSheet(light ? QStringLiteral("zelvo--LivePage { background-color: #F8F8F8; }")
                        : QStringLiteral("zelvo--LivePage { background-color: #000000; }"));
    const QString list_sheet = QString::fromLatin1(light ? LIGHT_LIST_SHEET : DARK_LIST_SHEET);
    cat_list_->setStyleSheet(list_sheet);
    chan_list_->setStyleSheet(list_sheet);
    search_input_->setStyleSheet(QString::fromLatin1(light ? LIGHT_INPUT_SHEET : DARK_INPUT_SHEET));
    sort_combo_->setStyleSheet(QString::fromLatin1(light ? LIGHT_COMBO_SHEET : DARK_COMBO_SHEET));
    set_combo_popup_style(sort_combo_, Styles::get_combo_popup_style(theme_name));
    home_label_->setStyleSheet(QString::fromLatin1(light ? LIGHT_HOME_LABEL_SHEET : DARK_HOME_LABEL_SHEET));
    epg_table_->setStyleSheet(QString::fromLatin1(light ? LIGHT_TABLE_SHEET : DARK_TABLE_SHEET));
    const QString scroll_bar_sheet = Styles::get_scroll_bar_style(theme_name);
    set_scroll_bar_style(cat_list_, scroll_bar_sheet);
    set_scroll_bar_style(chan_list_, scroll_bar_sheet);
    set_scroll_bar_style(epg_table_, scroll_bar_sheet);
    // White on the light background would not be read; the heading follows home_label.
    epg_label_->setStyleSheet(
        QString::fromLatin1(EPG_LABEL_SHEET).arg(light ? QStringLiteral("#333") : QStringLiteral("white")));
    chan_list_->viewport()->update();
    cat_list_->viewport()->update();
}

// No selected row gives nullopt, which differs from a CategoryId without a value: that one stands
// for the row of all channels.
std::optional<CategoryId> LivePage::shown_category() const {
    const QListWidgetItem* item = cat_list_->currentItem();
    if (!item) return std::nullopt;
    return category_id_of(item);
}

void LivePage::reload_category(const CategoryId& id) { load_channels(id); }

// ---- Category list, choosing a row, search and sort ---------------------------------------------

void LivePage::update_category_list(const boost::json::array& categories) {
    const auto hidden = hidden_categories();
    // Stands in for the counts while there is no index. It is static because counts is a reference
    // and needs an object that stays alive.
    static const std::unordered_map<std::string, long long> no_counts;
    const auto& counts = search_index_ ? search_index_->category_counts() : no_counts;

    long long favorites_count = 0;
    for (const auto& entry : fav_manager()->get_favorites()) {
        if (FavoritesManager::is_of_kind(entry, FavoritesManager::Kind::live)) ++favorites_count;
    }
    long long recent_count = 0;
    // The limit of 50 and the type test are the same as in load_channels, so the label agrees with
    // the rows behind it: 50 recent watches of which 12 are live give a count of 12 and 12 rows.
    // Change both places together.
    for (const RecentWatch& watch : watch_history()->get_recent_watches(50)) {
        if (browse_query::typed_as(watch.entry, "live")) ++recent_count;
    }

    std::vector<CategoryRow> rows;
    rows.reserve(categories.size() + 3);
    // The row of all channels must stay first, because rebuild_category_list selects row 0 and
    // loads the set that belongs to it.
    rows.push_back({category_row_label(lang_->get("all").toStdString(), static_cast<long long>(all_streams_->size())),
                    CategoryId()});
    rows.push_back({category_row_label(lang_->get("recently_watched").toStdString(), recent_count),
                    CategoryId(RECENTLY_WATCHED.toStdString())});
    rows.push_back({category_row_label(lang_->get("favorites").toStdString(), favorites_count),
                    CategoryId(FAVORITES.toStdString())});
    append_category_rows(rows, categories, hidden, counts, CategoryKeying::by_value);
    fill_category_list(cat_list_, rows, QFont(QStringLiteral("Segoe UI"), 12, QFont::Normal));
}

void LivePage::on_category_clicked(QListWidgetItem* item) {
    if (!item) return;
    load_channels(category_id_of(item));
}

// Turns a category id into a ChannelSet, which describes the wanted channels without searching or
// sorting them, and leaves the rest to apply_filters. The two fixed ids are tested before the id
// is treated as one of the catalogue's categories.
void LivePage::load_channels(const CategoryId& cat_id) {
    // With no streams or no index the previous channel_set_ stays in force, and so do its rows.
    if (all_streams_->empty() || !search_index_) return;
    auto set = std::make_shared<ChannelSet>();
    const std::optional<std::string> special = cat_id.text();
    const auto listed_copies = [&](boost::json::array copies) {
        // Records that are not in the catalogue get one owner for this reload.
        set->kind = ChannelSet::Kind::listed;
        // The set owns these copies, so their rows do not depend on the history or favourites
        // store. Without copies, own stays null.
        if (!copies.empty()) set->own = std::make_shared<const boost::json::value>(std::move(copies));
    };

    if (cat_id.is_none()) {
        set->kind = ChannelSet::Kind::all;
    } else if (special == RECENTLY_WATCHED.toStdString()) {
        boost::json::array copies;
        // Numbers in listed below size are positions in the catalogue; those from size upwards
        // count into the set's own copies. With 1000 streams, a watch found at position 42 is
        // listed as 42, the first one not found as 1000 and the next as 1001.
        const auto size = static_cast<std::uint32_t>(all_streams_->size());
        for (const RecentWatch& watch : watch_history()->get_recent_watches(50)) {
            if (!browse_query::typed_as(watch.entry, "live")) continue;
            // The catalogue's record is preferred to the stored one. Only a channel that the
            // catalogue does not have falls back to the metadata kept with the watch.
            if (const auto* element = search_index_->first_with_id(watch.item_id)) {
                // The optional can be dereferenced unchecked because element came from this same
                // index.
                set->listed.push_back(static_cast<std::uint32_t>(*search_index_->position_of(element)));
                continue;
            }
            const auto* metadata = watch.entry.if_contains("metadata");
            // A watch without a metadata object still gets an empty record, so the number of rows
            // keeps matching the count in the category label.
            copies.push_back(metadata && metadata->is_object() ? *metadata : boost::json::value(boost::json::object()));
            set->listed.push_back(size + static_cast<std::uint32_t>(copies.size() - 1));
        }
        listed_copies(std::move(copies));
    } else if (special == FAVORITES.toStdString()) {
        boost::json::array copies;
        const auto size = static_cast<std::uint32_t>(all_streams_->size());
        for (const auto& entry : fav_manager()->get_favorites()) {
            if (!FavoritesManager::is_of_kind(entry, FavoritesManager::Kind::live)) continue;
            // Favourites are shown as they were stored, without a lookup in the catalogue, so each
            // number here is size or higher.
            copies.push_back(entry);
            set->listed.push_back(size + static_cast<std::uint32_t>(copies.size() - 1));
        }
        listed_copies(std::move(copies));
    } else if (const auto key = category_key(cat_id.value())) {
        // A category id matches exactly the records filed under its key.
        set->kind = ChannelSet::Kind::category;
        set->category_key = *key;
    } else {
        set->kind = ChannelSet::Kind::listed;  // a list or an object matches nothing
    }
    // The set is kept together with the payload and index it was made from. Its positions mean
    // something only in that payload, and payload_ may move on while this set is still shown, for
    // instance when an empty catalogue arrives.
    channel_set_ = std::move(set);
    set_payload_ = payload_;
    set_index_ = search_index_;
    apply_filters();
}

void LivePage::apply_filters() {
    // Each call takes the next number, and filters_shown_ receives it once that result is on the
    // screen. Unequal numbers mean a list is still owed: if request 5 was dropped by process_data
    // while 4 was shown, show_catalogue sees the difference and asks again.
    const std::uint64_t asked = ++filters_asked_;
    // No category has been loaded yet, or the catalogue was released, so typing or sorting has
    // nothing to work on and the list is simply emptied.
    if (!channel_set_) {
        filters_shown_ = asked;
        show_channels(RecordList());
        return;
    }
    const std::string needle = browse_query::search_needle(search_input_->text().toStdString());
    const int sort_mode = sort_combo_->currentIndex();
    if (channel_set_->kind == ChannelSet::Kind::listed) {
        // At most the history's fifty or the favourites: no pass over the catalogue. Shown at once,
        // so that a star click in FAVORITES leaves no row under the click.
        worker_.drop(LIST_LANE);
        filters_shown_ = asked;
        show_channels(channel_set_->search_and_sort(set_payload_, *set_index_, needle, sort_mode));
        return;
    }
    // The job gets shared owners and copies of the search text and sort mode, so it touches no
    // member of the page and the user can go on typing or choose another row meanwhile.
    worker_.run<RecordList>(
        LIST_LANE,
        [set = channel_set_, payload = set_payload_, index = set_index_, needle, sort_mode] {
            return set->search_and_sort(payload, *index, needle, sort_mode);
        },
        [this, asked](RecordList&& channels) {
            filters_shown_ = asked;
            show_channels(std::move(channels));
        });
}

void LivePage::show_channels(RecordList channels) {
    current_channels_ = std::move(channels);
    update_channel_list();
    // The rows of a replaced catalogue are gone now.
    if (!retired_.empty()) worker_.release(std::exchange(retired_, {}));
}

// ---- Channel list: batches, logos, favourites, long press ---------------------------------------

void LivePage::update_channel_list() {
    // A pending long press refers to a row that is about to go.
    long_press_timer_->stop();
    pressed_index_ = QPersistentModelIndex();
    chan_list_->clear();
    chan_delegate_->star_rects.clear();
    // Must be zero before load_more_channels runs, otherwise the first batch would start in the
    // middle of the new records.
    loaded_count_ = 0;
    start_at_top(chan_list_);
    load_more_channels();
}

void LivePage::check_scroll_position(int value) {
    // Coming within 20 of the end adds the next batch: with a maximum of 5000, a value of 4980 is
    // enough. Changes made while a fresh list is still being put at its top are ignored, since the
    // user did not scroll.
    if (!starting_at_top() && value >= chan_list_->verticalScrollBar()->maximum() - 20) load_more_channels();
}

void LivePage::load_more_channels() {
    // The batch is the half-open range from start to end_index. The two are equal when every
    // record has its row, and also for an empty list.
    const auto [start, end_index] = take_batch(loaded_count_, BATCH_SIZE, static_cast<int>(current_channels_.size()));
    if (start == end_index) return;
    const PictureSize logo = ChannelDelegate::logo_size(chan_list_->devicePixelRatioF());
    for (int i = start; i < end_index; ++i) {
        const CatalogueRecord record = current_channels_[static_cast<std::size_t>(i)];
        auto* item = new QListWidgetItem;
        item->setData(Qt::UserRole, QVariant::fromValue(record));
        item->setSizeHint(QSize(0, ChannelDelegate::ROW_HEIGHT));
        chan_list_->addItem(item);
        const auto* icon = record->if_contains("stream_icon");
        if (icon && icon->is_string() && !icon->get_string().empty()) {
            // The length is passed along because the JSON string knows its own size. The loader
            // also receives the row, which comes back with the picture in on_image_loaded.
            image_loader_->load_image(QString::fromUtf8(icon->get_string().data(),
                                                        static_cast<qsizetype>(icon->get_string().size())),
                                      item, logo);
        }
    }
    // One batch may not fill a tall window, so the check is repeated after each batch until the
    // rows reach past the view or the records run out.
    schedule_top_up();
}

// The check is queued so that it runs after the current event instead of inside a scroll bar
// signal or a batch being added. The flag folds several requests from one burst, such as a resize
// and the range change it causes, into one check.
void LivePage::schedule_top_up() {
    if (top_up_pending_ || loaded_count_ >= static_cast<int>(current_channels_.size())) return;
    top_up_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, because top_up_channels may load a batch, and that batch has to be
            // able to schedule the next check.
            top_up_pending_ = false;
            top_up_channels();
        },
        Qt::QueuedConnection);
}

// Adds at most one batch per call and relies on load_more_channels to schedule the next check.
// Were rows 50 pixels high, 20 of them would make 1000, which does not exceed a view of 1080, so a
// batch is added; 40 rows make 2000 and the topping up stops.
void LivePage::top_up_channels() {
    // A hidden list is not laid out; it is topped up when it shows.
    if (!chan_list_->isVisible() || loaded_count_ >= static_cast<int>(current_channels_.size())) return;
    // Counted from the rows themselves: the scroll range follows the rows only after the list's
    // delayed layout. Judged by that range, a list scrolled to its end would still look near it
    // after each batch, and every batch would add the next until the catalogue ran out.
    if (chan_list_->count() * ChannelDelegate::ROW_HEIGHT <= chan_list_->viewport()->height()) load_more_channels();
}

void LivePage::on_image_loaded(QListWidgetItem* item, const QPixmap& pixmap) {
    if (item) item->setData(Qt::DecorationRole, QIcon(pixmap));
}

// A persistent index follows its row when others are inserted or removed and turns invalid when
// the row itself goes, so a late timeout finds nothing instead of a different channel.
QListWidgetItem* LivePage::pressed_item() const {
    if (!pressed_index_.isValid()) return nullptr;
    return chan_list_->item(pressed_index_.row());
}

void LivePage::handle_star_click_delegate(const QModelIndex& index) {
    if (!index.isValid()) return;
    const QVariant data = index.data(Qt::UserRole);
    if (data.metaType() != QMetaType::fromType<CatalogueRecord>()) return;
    const auto chan_data = data.value<CatalogueRecord>();
    if (!chan_data.valid()) return;
    const auto* stream_id = chan_data->if_contains("stream_id");
    const bool is_fav = fav_manager()->is_favorite(stream_id ? *stream_id : py::none(), FavoritesManager::Kind::live);
    // With the favourites row selected this reloads the list at once, so the index passed in may
    // refer to a removed row afterwards and is not used again.
    toggle_favorite(chan_data, !is_fav);
    // The favourite state is held by the store and not by the row, so changing it repaints nothing
    // by itself.
    chan_list_->viewport()->update();
}

void LivePage::toggle_favorite(const CatalogueRecord& chan_data, bool add) {
    if (!chan_data.valid()) return;
    const boost::json::object& channel = chan_data.object();
    if (add) {
        // Copied into storage of its own: the store keeps it beyond the catalogue.
        boost::json::object entry;
        const auto* name = channel.if_contains("name");
        entry["name"] = name ? *name : boost::json::value("Unknown");
        // A field the channel lacks is stored as null and not left out, so each entry has the same
        // keys.
        for (const char* key : {"stream_icon", "stream_id", "category_id"}) {
            const auto* value = channel.if_contains(key);
            entry[key] = value ? *value : py::none();
        }
        entry["type"] = "live";
        fav_manager()->add_favorite(entry, FavoritesManager::Kind::live);
    } else {
        const auto* stream_id = channel.if_contains("stream_id");
        fav_manager()->remove_favorite(stream_id ? *stream_id : py::none(), FavoritesManager::Kind::live);
    }
    // Only the favourites view depends on what was just changed. Its reload takes the direct path
    // in apply_filters, so the rows are already right when this returns.
    const QListWidgetItem* current = cat_list_->currentItem();
    if (current && category_id_of(current).text() == FAVORITES.toStdString()) {
        load_channels(CategoryId(FAVORITES.toStdString()));
    }
}

// Watches events without taking them: apart from the Close handled first, they go on to the base
// class, so clicks and selection in the channel list work as usual while a long press is being
// timed.
bool LivePage::eventFilter(QObject* obj, QEvent* event) {
    if (player_container_ && obj == player_container_ && event->type() == QEvent::Close &&
        !player_container_->parentWidget()) {
        // A window manager's close of the full-screen pane: the pane comes back instead of vanishing.
        event->ignore();
        embed_player_container();
        return true;
    }
    if (video_frame_ && obj == video_frame_) {
        if (event->type() == QEvent::MouseMove) overlay_->show_controls();
    } else if (chan_list_ && obj == chan_list_->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            pressed_pos_ = mouse->position().toPoint();
            if (QListWidgetItem* item = chan_list_->itemAt(*pressed_pos_)) {
                // A press on the empty area below the rows gets no index and starts no timer.
                pressed_index_ = QPersistentModelIndex(chan_list_->indexFromItem(item));
                long_press_timer_->start();
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            long_press_timer_->stop();
            pressed_index_ = QPersistentModelIndex();
            break;
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Small tremors do not cancel the press. The distance is the sum of both directions: 6
            // across and 4 down make 10 and still count as holding, 6 across and 5 down make 11
            // and end it.
            if (pressed_pos_ && (mouse->position().toPoint() - *pressed_pos_).manhattanLength() > 10) {
                long_press_timer_->stop();
                pressed_index_ = QPersistentModelIndex();
            }
            break;
        }
        default:
            break;
        }
    }
    return BrowsePage::eventFilter(obj, event);
}

void LivePage::on_long_press() {
    QListWidgetItem* item = pressed_item();
    if (!item) return;
    const QVariant data = item->data(Qt::UserRole);
    if (data.metaType() != QMetaType::fromType<CatalogueRecord>()) return;
    const auto record = data.value<CatalogueRecord>();
    if (!record.valid()) return;
    // The menu acts on a copy: a refresh while it is open may replace the row and its catalogue.
    const CatalogueRecord chan_data = CatalogueRecord::owned(record.own_copy());
    const auto* stream_id = chan_data->if_contains("stream_id");
    const bool is_fav = fav_manager()->is_favorite(stream_id ? *stream_id : py::none(), FavoritesManager::Kind::live);

    QMenu menu(this);
    menu.setStyleSheet(QString::fromLatin1(MENU_SHEET));
    auto* action = new QAction(is_fav ? QStringLiteral("Favorilerden Çıkar") : QStringLiteral("Favorilere Ekle"), &menu);
    // is_fav was read before the menu opened and decides both the label and the action, so the
    // click does what the label says even if the store changes while the menu is open.
    connect(action, &QAction::triggered, this, [this, chan_data, is_fav] { toggle_favorite(chan_data, !is_fav); });
    menu.addAction(action);
    menu.exec(QCursor::pos());
}

// ---- Player pane ----------------------------------------------------------------------------------

namespace {

std::shared_ptr<spdlog::logger> page_logger() { return get_logger("ui.live_page"); }

// The channel record behind a list row; invalid for a row of another kind.
CatalogueRecord channel_record(const QListWidgetItem* item) {
    const QVariant data = item->data(Qt::UserRole);
    if (data.metaType() != QMetaType::fromType<CatalogueRecord>()) return {};
    return data.value<CatalogueRecord>();
}

// The record's stream_id when it has a usable one (not missing, not null).
const boost::json::value* usable_stream_id(const CatalogueRecord& record) {
    if (!record.valid()) return nullptr;
    const boost::json::value* id = record->if_contains("stream_id");
    return id != nullptr && !id->is_null() ? id : nullptr;
}

}  // namespace

// Has an effect only before ensure_player makes the engine; the one made then is kept until
// release_player.
void LivePage::set_engine_factory(EngineFactory factory) { engine_factory_ = std::move(factory); }

void LivePage::on_channel_selected(QListWidgetItem* item) {
    // A click reported for a row that a star click just removed.
    if (!item) return;
    const CatalogueRecord chan_data = channel_record(item);
    const boost::json::value* stream_id = usable_stream_id(chan_data);
    if (!stream_id) return;
    // A single click only remembers the address and loads the guide. Nothing starts to play, but
    // the play button will use this address.
    current_url_ = api()->get_stream_url(*stream_id, "ts", "live");
    load_epg(*stream_id);
}

void LivePage::on_channel_double_clicked(QListWidgetItem* item) {
    if (!item) return;
    const CatalogueRecord chan_data = channel_record(item);
    const boost::json::value* stream_id = usable_stream_id(chan_data);
    if (!stream_id) return;
    const std::string url = api()->get_stream_url(*stream_id, "ts", "live");
    // The stop is queued before play_stream queues its play, so the old stream ends first. With no
    // engine yet, this only resets the controls.
    stop_player();
    play_stream(QString::fromStdString(url), chan_data);
    load_epg(*stream_id);
}

// Starts playback and records it in the history. A record that is not valid still plays but leaves
// no history entry.
void LivePage::play_stream(const QString& url, const CatalogueRecord& chan_data) {
    ensure_player();
    current_url_ = url.toStdString();
    bind_video_frame();
    // Behind the stops still running, so that none of them ends this playback.
    play_on_worker(*current_url_);
    // Set ahead of the engine, which may still be busy with queued stops; from the next tick
    // update_ui_state shows what the engine reports.
    overlay_->set_playing_state(true);
    overlay_->show_controls();
    if (!update_timer_->isActive()) update_timer_->start();

    if (!chan_data.valid()) return;
    const boost::json::object& record = chan_data.object();
    static const boost::json::value unknown("Unknown");
    // The history gets a small record of four fields instead of the whole channel. A missing name
    // becomes Unknown and the other fields become null.
    boost::json::object metadata;
    metadata["name"] = py::get(record, "name", unknown);
    metadata["stream_icon"] = py::get(record, "stream_icon", py::none());
    metadata["stream_id"] = py::get(record, "stream_id", py::none());
    metadata["category_id"] = py::get(record, "category_id", py::none());
    watch_history()->add_watch_entry(history_item_id(metadata["stream_id"]), "live", 0, 0, metadata);
}

// Makes the engine on first need and does nothing later. The window is bound here so that the
// engine has its target before it plays anything.
void LivePage::ensure_player() {
    if (player_) return;
    player_ = engine_factory_ ? engine_factory_() : std::make_unique<PlayerEngine>();
    bind_video_frame();
    // The slider may have moved before there was an engine to hear it.
    player_->set_volume(overlay_->volume_slider()->value());
}

// Remembers the native handle given to the engine, which is what rebind_if_moved compares with.
// player_ must exist.
void LivePage::bind_video_frame() {
    bound_window_ = video_frame_->winId();
    player_->set_window(bound_window_);
}

// Moving the pane between the page and a window of its own can give the frame a new native handle,
// and the engine would go on drawing to the old one. An unchanged handle is left alone so playback
// is not disturbed.
void LivePage::rebind_if_moved() {
    if (player_ && video_frame_->winId() != bound_window_) bind_video_frame();
}

// Pauses a playing stream, and otherwise plays current_url_ anew instead of resuming. A click on
// another row changes that address, so pausing channel A, clicking channel B and pressing play
// starts B. Without an address nothing happens.
void LivePage::toggle_play() {
    ensure_player();
    // While a stop is still queued the engine may report the stream it is about to end.
    if (!engine_worker_.busy() && player_->is_playing()) {
        player_->pause();
    } else if (current_url_ && !current_url_->empty()) {
        play_on_worker(*current_url_);
        // The bar follows the engine again from the next tick, also after a stop.
        if (!update_timer_->isActive()) update_timer_->start();
    }
}

// Both starts of playback pass through here. attempted_url_ is kept apart from current_url_
// because a click on another row changes the latter while this stream plays, and the error log
// must name the stream that failed. Resetting the flag allows one log entry per attempt.
void LivePage::play_on_worker(const std::string& url) {
    attempted_url_ = url;
    failure_logged_ = false;
    engine_worker_.play(*player_, url);
}

// The timer stops first, because a tick during the queued stop could find the engine still playing
// and switch the controls back. current_url_ is kept, so the play button can start the channel
// again.
void LivePage::stop_player() {
    if (update_timer_->isActive()) update_timer_->stop();
    overlay_->set_playing_state(false);
    if (!player_) return;
    engine_worker_.stop(*player_);
}

void LivePage::set_volume(int vol) {
    // Without an engine the value is not lost: the slider keeps it and ensure_player reads it from
    // there.
    if (player_) player_->set_volume(vol);
}

void LivePage::show_subtitle_dialog() { choose_track(true); }

void LivePage::show_audio_dialog() { choose_track(false); }

void LivePage::choose_track(bool subtitles) {
    if (!player_) return;
    // A stream without tracks of this kind opens no dialog at all.
    const TrackList tracks = subtitles ? player_->get_spu_tracks() : player_->get_audio_tracks();
    if (tracks.empty()) return;
    const int current = subtitles ? player_->get_spu() : player_->get_audio_track();
    // Over the full-screen pane when it is detached, else over the page.
    QWidget* parent = player_container_->parentWidget() ? static_cast<QWidget*>(this) : player_container_;
    TrackSelectionDialog dialog(parent, subtitles ? QStringLiteral("Altyazı Seçimi") : QStringLiteral("Ses Dili Seçimi"),
                                tracks, current);
    // exec runs an event loop of its own, so the page goes on handling events while the dialog is
    // open. That is why player_ is tested again before the choice is applied.
    if (dialog.exec() != QDialog::Accepted || !player_) return;
    if (subtitles) player_->set_spu_track(dialog.get_selected_track());
    else player_->set_audio_track(dialog.get_selected_track());
}

void LivePage::update_ui_state() {
    overlay_->set_playing_state(player_ && player_->is_playing());
    // While stops are queued the engine still reports the stream before the play behind them.
    if (!player_ || failure_logged_ || engine_worker_.busy()) return;
    if (player_->get_state() != PlaybackState::error) return;
    // The error state lasts from tick to tick, so without this flag the same failure would be
    // logged every second until the next play.
    failure_logged_ = true;
    // The address is masked because a stream URL can carry the account's login.
    ZLOG_ERROR(page_logger(), "Playback failed: {}", mask_stream_url(attempted_url_));
}

void LivePage::toggle_fullscreen() {
    if (!player_container_->isFullScreen()) {
        // Without a parent the pane becomes a window of its own, which is also how eventFilter,
        // go_quiet and release_player recognise that it is detached. Changing the flags hides a
        // widget, so it has to be shown again afterwards.
        player_container_->setParent(nullptr);
        player_container_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        // The pane belongs to the page's window and goes with it: it must not keep the program running
        // once that window has closed. Set after the flags, which set it again.
        player_container_->setAttribute(Qt::WA_QuitOnClose, false);
        player_container_->showFullScreen();
        rebind_if_moved();
        overlay_->check_mouse_movement();
    } else {
        embed_player_container();
    }
}

// The way back for the full-screen button, for a close by the window manager and for go_quiet.
// showNormal ends the full-screen state that toggle_fullscreen tests, and insertWidget gives the
// pane its parent again, so from then on the page owns it.
void LivePage::embed_player_container() {
    player_container_->setWindowFlags(Qt::Widget);
    player_container_->showNormal();
    right_layout_->insertWidget(0, player_container_, 3);
    rebind_if_moved();
    overlay_->show_controls();
}

// The queued work refers to the engine, so player_ may be reset only after the wait. This blocks
// the GUI thread until the last stop has finished.
void LivePage::release_player() {
    if (player_) engine_worker_.stop(*player_);
    engine_worker_.wait();
    player_.reset();
    // A detached pane has no parent to take it.
    if (player_container_ && !player_container_->parentWidget()) delete player_container_;
}

// ---- Programme guide ------------------------------------------------------------------------------

void LivePage::load_epg(const boost::json::value& stream_id) {
    // At most one guide request runs at a time. The old rows go at once so that they are not taken
    // for the new channel's, and the request still running is aborted before the next one is
    // prepared.
    epg_table_->setRowCount(0);
    abort_epg();
    const auto& client = main_window()->api();
    if (!client) {
        epg_next_.reset();
        epg_wait_.reset();
        return;
    }
    // One wait covers a whole series of quick clicks: it is made for the first and ends when a
    // request that was not aborted answers. The list stays usable meanwhile.
    if (!epg_wait_) epg_wait_ = std::make_shared<WaitingClick>(chan_list_, WaitingClick::Control::left_enabled);
    // The id copied into storage of its own: the record's may go with the catalogue meanwhile.
    boost::json::value id(stream_id, {});
    // The aborted request ends at once; this channel's is sent then.
    if (epg_request_) {
        // Only the latest choice is kept. Clicking A, B and C quickly aborts A, then stores B and
        // replaces it with C; when A ends, C is sent and B never is.
        epg_next_ = std::move(id);
        return;
    }
    start_epg(id);
}

void LivePage::abort_epg() {
    // epg_request_ stays set after the abort and is cleared by the request's own callback. That is
    // how load_epg knows it has to wait for the old request to end.
    if (epg_request_) epg_request_->abort();
}

void LivePage::start_epg(const boost::json::value& stream_id) {
    const auto& client = main_window()->api();
    // Tested again because a waiting request can start some time after load_epg made its own test,
    // and the client may have gone by then.
    if (!client) {
        epg_wait_.reset();
        return;
    }
    // Shared by three users: the member lets abort_epg reach it, the HTTP call watches it, and the
    // callback asks it whether its own request was the one aborted.
    auto request = std::make_shared<HttpAbort>();
    epg_request_ = request;
    background_request::run(
        this,
        [client, id = stream_id, request] {
            // The client and the id are captured by value, since this runs in the background after
            // start_epg has returned.
            return epg::guide_rows(client->get_epg(id, nullptr, {}, request));
        },
        [this, request](std::vector<epg::GuideRow> rows) {
            // Cleared before anything else, so that the next start_epg or load_epg finds no
            // request running.
            epg_request_.reset();
            if (!request->aborted()) {
                epg_wait_.reset();
                show_epg(rows);
                return;
            }
            // An aborted request shows nothing. With no successor waiting, as after go_quiet, the
            // chain ends here.
            if (!epg_next_) return;
            // Moved into a local first, because start_epg takes a reference and epg_next_ must be
            // empty by the time another click can fill it.
            const boost::json::value next = std::move(*epg_next_);
            epg_next_.reset();
            start_epg(next);
        });
}

void LivePage::show_epg(const std::vector<epg::GuideRow>& rows) {
    if (rows.empty()) {
        // The single row carries the notice in the title column, the widest one, and leaves the
        // other three cells empty.
        epg_table_->setRowCount(1);
        epg_table_->setItem(0, 3, new QTableWidgetItem(QStringLiteral("EPG verisi bulunamadı")));
        return;
    }
    // The rows have to exist before setItem can fill them. The table takes ownership of the items,
    // so they are not deleted here.
    epg_table_->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const epg::GuideRow& cells = rows[static_cast<std::size_t>(row)];
        int column = 0;
        // The order of the fields must match the header labels set in build_right_pane: date,
        // start, end, programme.
        for (const std::string* text : {&cells.date, &cells.start, &cells.end, &cells.title}) {
            epg_table_->setItem(row, column++, new QTableWidgetItem(QString::fromStdString(*text)));
        }
    }
}

}  // namespace zelvo
