/*
 * Shows a series with its texts, seasons and episodes, and closes with the episode whose Play
 * button was clicked. The constructor builds the widgets and applies the theme; shortly after,
 * load_details fetches the series in the background and its answer fills the texts, then the
 * season box. Choosing a season makes one empty list item per episode, and row widgets are then
 * made only in and around the view, in short timed batches, and removed again far from it.
 * season_rows_ and row_added_ carry that work: they have the same length, and an index in them is
 * the row in the list.
 */
#include "ui/series/series_details_dialog.h"

#include "core/background_request.h"
#include "core/dialog_text.h"
#include "core/favorites_manager.h"
#include "core/image_loader.h"
#include "core/series_info.h"
#include "core/xtream_api.h"
#include "ui/series/episode_item_widget.h"
#include "ui/shell/dialog_context.h"
#include "ui/shell/styles.h"
#include "ui/widgets/dialog_close_button.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/inert_text_document.h"
#include "ui/widgets/label_picture.h"
#include "ui/widgets/themed_parts.h"
#include "ui/widgets/waiting_click.h"
#include "ui/widgets/wrapped_label.h"
#include "utils/language.h"
#include "utils/logger.h"
#include "utils/py_compat.h"
#include "utils/resource.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zelvo {
namespace {

// Only the exact name "light" counts as light; the colour tables below give any other name their
// dark set.
bool is_light(const QString& theme) { return theme == QStringLiteral("light"); }

// The colours fixed when the dialog is built. The rating's green hardly reads on the light container,
// so there it takes the colour of the other secondary texts.
struct BuildColours {
    const char* title;
    const char* description;
    const char* meta;
    const char* heading;
    const char* rating;
};

BuildColours build_colours(const QString& theme) {
    if (is_light(theme)) return {"#333", "#333", "#555", "#333", "#555"};
    return {"white", "#DDD", "#aaa", "white", "#46d369"};
}

// The colours apply_theme sets.
struct ThemeColours {
    const char* container;
    const char* border;
    const char* text;
    const char* chooser;
    const char* chooser_border;
    const char* poster_frame;
};

ThemeColours theme_colours(const QString& theme) {
    if (is_light(theme)) return {"#F8F8F8", "#CCC", "#333", "#E0E0E0", "#CCC", "#DDD"};
    return {"#141414", "#e0e0e0", "white", "#333", "#555", "#333"};
}

QLabel* plain_label(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Made without a parent: the label gets one when the layout that holds it is attached to the
// container.
WrappedLabel* wrapped_label(const QString& text) {
    auto* label = new WrappedLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// How long one turn of the event loop adds episode rows: well inside a frame, so the window keeps
// painting while a long season fills.
constexpr qint64 ROW_BATCH_MS = 6;
// Used by the delegate for the items and by rows_in_view to count them, so the two must stay one
// value. An episode row fits: its 80 pixel picture and two 5 pixel margins need 90.
constexpr int ROW_HEIGHT = 100;
// Rows made ahead of the view on each side, so a scroll finds its rows ready; rows further than
// ROWS_KEPT from the view give their widgets back.
constexpr std::size_t ROWS_AHEAD = 40;
// Must stay above ROWS_AHEAD, or follow_view would remove rows that add_episode_rows then makes
// again. The 80 rows between the two limits also let small scrolls back and forth pass without
// rebuilding.
constexpr std::size_t ROWS_KEPT = 120;

std::shared_ptr<spdlog::logger> logger() { return get_logger("ui.series_page"); }

// Every episode item is one row's height, whichever item the list measures.
class EpisodeRowHeight : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, ROW_HEIGHT}; }
};

}  // namespace

// The order matters. The theme, the series id and the close button must be there before
// build_layout, which reads the first two for the favourite button and raises the third. The timer
// must exist before apply_theme, which ends in on_season_changed and so stops it.
SeriesDetailsDialog::SeriesDetailsDialog(QWidget* parent, boost::json::object series_data,
                                         std::shared_ptr<XtreamAPI> api, std::shared_ptr<FavoritesManager> fav_manager)
    : QDialog(parent),
      series_data_(std::move(series_data)),
      api_(std::move(api)),
      fav_manager_(std::move(fav_manager)) {
    const QString name = qtext(series_info::info_text(series_data_, "name", ""));
    setWindowTitle(name);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    resize(950, 650);
    // The window itself paints no background; what is seen is the container frame with its style
    // sheet.
    setAttribute(Qt::WA_TranslucentBackground);

    current_theme_ = dialog_theme(parent, ThemeOrder::own_only);

    // A fixed place: x 910 is 40 pixels in from the right edge of the 950 wide window, so a new
    // width needs a new x.
    close_btn_ = make_dialog_close_button(this, QPoint(910, 10));

    // Kept as the JSON value it came as, number or text. Without the key it stays null, which
    // switches off the favourite button and the details request.
    if (const boost::json::value* id = series_data_.if_contains("series_id")) series_id_ = *id;

    // With interval 0 the timer fires once the waiting events are handled, so painting and input
    // get their turn between two batches of rows.
    rows_timer_ = new QTimer(this);
    rows_timer_->setSingleShot(true);
    rows_timer_->setInterval(0);
    connect(rows_timer_, &QTimer::timeout, this, &SeriesDetailsDialog::add_episode_rows);

    build_layout(current_theme_);
    // Siblings stack in order of creation. The container is made after the button and fills the
    // window, so without raising it the button would lie underneath, out of sight and reach.
    close_btn_->raise();

    // Tied to this, so the call is dropped if the dialog goes first. The delay also leaves the
    // caller time to connect to details_loaded.
    QTimer::singleShot(100, this, &SeriesDetailsDialog::load_details);

    close_btn_->raise();
    apply_theme(current_theme_);

    // After the theme, whose style sheet gives the poster its border.
    const std::string poster = series_info::poster_url(series_data_);
    if (!poster.empty()) load_poster(qtext(poster));
}

SeriesDetailsDialog::~SeriesDetailsDialog() = default;

// Called once, from the constructor. Most widgets are made without a parent and get theirs when
// their layout joins the container's, so each layout has to be added in the end.
void SeriesDetailsDialog::build_layout(const QString& theme) {
    const BuildColours colours = build_colours(theme);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    container_ = new QFrame(this);
    container_->setObjectName(QStringLiteral("seriesDialogContainer"));
    root->addWidget(container_);
    auto* content = new QVBoxLayout(container_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    close_btn_->raise();

    auto* top = new QHBoxLayout();
    top->setContentsMargins(30, 30, 30, 20);
    top->setSpacing(30);
    poster_lbl_ = new QLabel();
    poster_lbl_->setFixedSize(240, 360);
    poster_lbl_->setScaledContents(true);
    top->addWidget(poster_lbl_, 0, Qt::AlignTop);

    auto* details = new QVBoxLayout();
    details->setContentsMargins(0, 0, 0, 0);
    details->setAlignment(Qt::AlignTop);

    title_lbl_ = wrapped_label(qtext(series_info::info_text(series_data_, "name", "")));
    title_lbl_->setStyleSheet(
        QStringLiteral("font-size: 32px; font-weight: bold; color: %1; margin-bottom: 5px;").arg(colours.title));
    details->addWidget(title_lbl_);

    auto* meta = new QHBoxLayout();
    meta->setAlignment(Qt::AlignLeft);
    rating_lbl_ = new ElidedLabel(text(translation_key("rating"), "Puan") + QStringLiteral(": -"));
    rating_lbl_->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold; font-size: 16px; margin-right: 15px;").arg(colours.rating));
    genre_lbl_ = new ElidedLabel(text(translation_key("genre"), "Tür") + QStringLiteral(": -"));
    genre_lbl_->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;").arg(colours.meta));
    meta->addWidget(rating_lbl_);
    meta->addWidget(genre_lbl_);
    details->addLayout(meta);

    desc_ = new QTextEdit();
    // Plots are rich text from the provider: the document loads no pictures or style sheets.
    desc_->setDocument(new InertTextDocument(desc_));
    desc_->setReadOnly(true);
    desc_->setText(QStringLiteral("Yükleniyor..."));
    desc_->setFixedHeight(100);
    desc_->setStyleSheet(QStringLiteral("border: none; background: transparent; color: %1; font-size: 14px; "
                                        "margin-top: 10px;")
                             .arg(colours.description));
    details->addWidget(desc_);

    cast_lbl_ = wrapped_label(text(translation_key("actors"), "Oyuncular") + QStringLiteral(": -"));
    cast_lbl_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; margin-top: 5px;").arg(colours.meta));
    details->addWidget(cast_lbl_);
    genre_lbl_2_ = new ElidedLabel(text(translation_key("genre"), "Tür") + QStringLiteral(": -"));
    genre_lbl_2_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(colours.meta));
    details->addWidget(genre_lbl_2_);
    details->addSpacing(20);

    auto* controls = new QHBoxLayout();
    controls->setSpacing(15);
    season_combo_ = new QComboBox();
    season_combo_->setFixedSize(250, 40);
    // The index is dropped because on_season_changed reads the box itself, which lets apply_theme
    // call it as well.
    connect(season_combo_, &QComboBox::currentIndexChanged, this, [this](int) { on_season_changed(); });
    controls->addWidget(season_combo_);
    fav_btn_ = new QPushButton(QStringLiteral("  ") + text(translation_key("add_to_favorites"), "Favorilere Ekle"));
    fav_btn_->setObjectName(QStringLiteral("fav_btn"));
    fav_btn_->setCursor(Qt::PointingHandCursor);
    fav_btn_->setMinimumWidth(200);
    fav_btn_->setFixedHeight(40);
    fav_btn_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A favourite is found by the series id; without one there is nothing to mark.
    fav_btn_->setEnabled(!series_id_.is_null());
    // Needs fav_btn_ and series_id_ set; it also gives the caption that fits the current state.
    update_fav_btn_style();
    connect(fav_btn_, &QPushButton::clicked, this, &SeriesDetailsDialog::toggle_favorite);
    controls->addWidget(fav_btn_);
    controls->addStretch();
    details->addLayout(controls);

    top->addLayout(details);
    content->addLayout(top);

    auto* episodes_area = new QVBoxLayout();
    episodes_area->setContentsMargins(0, 0, 0, 0);
    episodes_area->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(30, 10, 30, 10);
    ep_header_lbl_ = plain_label(text(translation_key("episodes"), "Bölümler"));
    ep_header_lbl_->setStyleSheet(
        QStringLiteral("font-size: 18px; font-weight: bold; color: %1;").arg(colours.heading));
    header->addWidget(ep_header_lbl_);
    episodes_area->addLayout(header);
    ep_list_ = new QListWidget();
    ep_list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every row has the same height: the list need not ask each of a long season's items.
    ep_list_->setUniformItemSizes(true);
    // A view does not own its delegate; the list as parent is what deletes it.
    ep_list_->setItemDelegate(new EpisodeRowHeight(ep_list_));
    connect(ep_list_, &QListWidget::itemDoubleClicked, this, &SeriesDetailsDialog::on_episode_clicked);
    // Scrolling is what makes and removes row widgets. The signal can also come while a season is
    // being swapped; follow_view then finds season_rows_ empty and returns.
    connect(ep_list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { follow_view(); });
    episodes_area->addWidget(ep_list_);
    content->addLayout(episodes_area, 1);
}

// The Turkish text is used only when the parent window offers no language manager.
QString SeriesDetailsDialog::text(const char* key, const char* turkish) const {
    const LanguageManager* lang = dialog_lang(parentWidget());
    return lang ? lang->get(key) : QString::fromUtf8(turkish);
}

// Centres the window, 20 pixels lower, and keeps it on the screen. In an area of 1920 by 1040 at
// 0,0, a 950 by 650 window gets x 485 and y 195 + 20 = 215, below the limit 1039 - 650 - 20 = 369.
// In a height of 680 the centred y of 35 is cut to 9. In 600 the limit is -71, above the top edge,
// so y becomes 20 and the lower end hangs over.
QPoint SeriesDetailsDialog::placement(const QRect& available, const QSize& size) {
    const auto x = available.x() + py::floor_div(available.width() - size.width(), 2);
    auto y = available.y() + py::floor_div(available.height() - size.height(), 2) + 20;
    const auto lowest = static_cast<std::int64_t>(available.bottom()) - size.height() - 20;
    if (y > lowest) y = lowest;
    if (y < available.y()) y = available.y() + 20;
    return {static_cast<int>(x), static_cast<int>(y)};
}

// Runs at each show event, so a dialog shown again is centred again, on the primary screen.
// Without a screen it stays where it is.
void SeriesDetailsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    move(placement(screen->availableGeometry(), geometry().size()));
}

// Sets caption and colours from what the favourites manager says now, not from a flag of its own,
// so it has to be called after each change of the favourite.
void SeriesDetailsDialog::update_fav_btn_style() {
    const bool light = is_light(current_theme_);
    // Not simply the opposite of light: a theme with another name gets the dark colours but no
    // hover border.
    const bool dark = current_theme_ == QStringLiteral("dark");
    const QString background = light ? "#E0E0E0" : "#333";
    const QString colour = light ? "#333" : "white";
    const QString border = light ? "1px solid #CCC" : "1px solid #555";
    const QString hover = light ? "#D6D6D6" : "#444";
    // Without a manager or an id the series counts as no favourite.
    const bool favourite =
        fav_manager_ && !series_id_.is_null() && fav_manager_->is_favorite(series_id_, FavoritesManager::Kind::series);

    QString hover_rule = QStringLiteral("background-color: %1;").arg(hover);
    if (favourite) {
        fav_btn_->setText(QStringLiteral("  ") + text(translation_key("remove_from_favorites"), "Favorilerden Çıkar"));
    } else {
        fav_btn_->setText(QStringLiteral("  ") + text(translation_key("add_to_favorites"), "Favorilere Ekle"));
        if (light) hover_rule += QStringLiteral(" border: 1px solid #AAA;");
        else if (dark) hover_rule += QStringLiteral(" border: 1px solid #666;");
    }
    fav_btn_->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; font-weight: bold; "
                                           "font-size: 14px; border-radius: 5px; border: %3; }"
                                           "QPushButton:hover { %4 }")
                                .arg(background, colour, border, hover_rule));
}

// Asks the manager for the state instead of trusting the caption, then lets update_fav_btn_style
// ask again, so the button shows what was really stored.
void SeriesDetailsDialog::toggle_favorite() {
    if (!fav_manager_ || series_id_.is_null()) return;
    if (fav_manager_->is_favorite(series_id_, FavoritesManager::Kind::series))
        fav_manager_->remove_favorite(series_id_, FavoritesManager::Kind::series);
    else
        fav_manager_->add_favorite(series_info::favorite_entry(series_data_), FavoritesManager::Kind::series);
    update_fav_btn_style();
}

// Made at the first request, so a dialog whose episodes have no pictures never creates one.
QNetworkAccessManager* SeriesDetailsDialog::thumbnail_network() {
    if (!thumbnail_network_) thumbnail_network_ = new QNetworkAccessManager(this);
    return thumbnail_network_;
}

// Deleting the earlier loader also cuts its connection, so a late picture from the old address
// cannot replace the new one.
void SeriesDetailsDialog::load_poster(const QString& url) {
    delete image_loader_;
    image_loader_ = new ImageLoader(this);
    connect(image_loader_, &ImageLoader::poster_loaded, this, &SeriesDetailsDialog::on_poster_loaded);
    image_loader_->load_image(url, nullptr, scaled_label_size(poster_lbl_));
}

// A failed picture leaves the label without a pixmap, which show_info takes as the sign to try the
// cover.
void SeriesDetailsDialog::on_poster_loaded(const QPixmap& pixmap) {
    if (!pixmap.isNull()) poster_lbl_->setPixmap(pixmap);
}

// Fetches in one function and shows in a second. The first must not touch the dialog: it gets its
// own copies of the client pointer and the id, and info_texts has to stay static because this is
// not captured there. The second works on the widgets and clears details_waiting_, after which a
// new request may start.
void SeriesDetailsDialog::load_details() {
    // No request without a series to ask for, and one at a time.
    if (!api_ || series_id_.is_null() || details_waiting_) return;
    details_waiting_ = true;
    // Held by the second function alone once this call returns, so the waiting state ends with it
    // at the latest; normally it is reset just before the answer is shown.
    auto wait = std::make_shared<WaitingClick>(season_combo_, WaitingClick::Control::left_enabled);
    struct Ready {
        boost::json::value answer;
        std::optional<InfoTexts> texts;
    };
    background_request::run(
        this,
        [api = api_, id = series_id_] {
            Ready ready{api->get_series_info(id), std::nullopt};
            ready.texts = info_texts(ready.answer);
            // Its texts were read: the info, however long, goes here rather than on the GUI thread.
            if (ready.texts) ready.answer.as_object().erase("info");
            return ready;
        },
        [this, wait](Ready ready) mutable {
            wait.reset();
            details_waiting_ = false;
            // Texts first, then seasons, then the signal, so that its receivers find both in
            // place. The signal also comes when the answer was empty and nothing was shown.
            if (ready.texts) show_info(*ready.texts);
            show_details(std::move(ready.answer));
            Q_EMIT details_loaded();
        });
}

// Gives nullopt when the answer is empty, not an object or without an "info" object, and the texts
// on screen then stay as they are. A single missing field is no failure: it gets its own default,
// such as "N/A" for the rating.
std::optional<SeriesDetailsDialog::InfoTexts> SeriesDetailsDialog::info_texts(const boost::json::value& answer) {
    if (!py::truthy(answer) || !answer.is_object()) return std::nullopt;
    const boost::json::value& values = py::get(answer.get_object(), "info", py::none());
    const boost::json::object* info = values.if_object();
    if (!info) return std::nullopt;
    InfoTexts texts{dialog_text::shown(series_info::info_text(values, "rating", "N/A")),
                    dialog_text::shown(series_info::info_text(values, "genre", "N/A")),
                    dialog_text::shown(series_info::info_text(values, "plot", "Açıklama bulunamadı.")),
                    dialog_text::shown(series_info::info_text(values, "cast", "-")),
                    {}};
    texts.plot_wrap = dialog_text::wrap_mode(texts.plot);
    const boost::json::value& cover = py::get(*info, "cover", py::none());
    // Anything but a string leaves the cover empty, and show_info then asks for no picture.
    if (cover.is_string()) texts.cover = qtext(std::string(cover.get_string()));
    return texts;
}

void SeriesDetailsDialog::show_info(const InfoTexts& texts) {
    rating_lbl_->setText(text(translation_key("rating"), "Puan") + QStringLiteral(": ") + texts.rating);
    const QString genre = text(translation_key("genre"), "Tür") + QStringLiteral(": ") + texts.genre;
    genre_lbl_->setText(genre);
    genre_lbl_2_->setText(genre);
    // Wrapping and scroll bar are set before the text, so a long plot is laid out once, with its
    // final settings.
    desc_->setWordWrapMode(texts.plot_wrap);
    desc_->setVerticalScrollBarPolicy(dialog_text::plot_scroll_bar(texts.plot));
    desc_->setText(texts.plot);
    cast_lbl_->setText(text(translation_key("actors"), "Oyuncular") + QStringLiteral(": ") + texts.cast);
    // The cover only stands in while the label has no picture, be it that none was given, that it
    // failed or that it is still on its way. A loader that exists is already connected and is used
    // again.
    if (!texts.cover.isEmpty() && poster_lbl_->pixmap().isNull()) {
        if (image_loader_) image_loader_->load_image(texts.cover, nullptr, scaled_label_size(poster_lbl_));
        else load_poster(texts.cover);
    }
}

// Takes the answer by value because it empties it. An answer that is empty or has no usable
// seasons changes nothing.
void SeriesDetailsDialog::show_details(boost::json::value answer) {
    if (!py::truthy(answer)) return;
    boost::json::object* object = answer.if_object();
    if (!object) return;

    boost::json::value* given = object->if_contains("episodes");
    // Taken over from the answer, which goes at the end of this call: a long series holds thousands
    // of episode records.
    if (std::optional<boost::json::object> seasons = given ? series_info::season_map(std::move(*given)) : std::nullopt) {
        // season_rows_ refers to records taken from episodes_, so it must be emptied before
        // episodes_ is replaced.
        stop_episode_rows();
        episodes_ = std::move(*seasons);
        // If a season was chosen, clearing signals a change too; on_season_changed then finds no
        // key and returns.
        season_combo_->clear();
        const series_info::SeasonList list = series_info::seasons(episodes_);
        for (const std::string& line : list.invalid_keys) ZLOG_WARNING(logger(), "{}", line);
        const QString season_text = text(translation_key("season"), "Sezon");
        const QString episode_text = text(translation_key("episode"), "Bölüm");
        // The first item added to an empty box becomes the current one, so on_season_changed fills
        // the list during this loop. That is why episodes_ is set beforehand. Season 2 with 10
        // episodes reads "Sezon 2 (10 Bölüm)"; the raw key goes along as item data, since the
        // translated caption could not be looked up.
        for (const series_info::Season& season : list.seasons) {
            season_combo_->addItem(QStringLiteral("%1 %2 (%3 %4)")
                                       .arg(season_text)
                                       .arg(season.number)
                                       .arg(season.episode_count)
                                       .arg(episode_text),
                                   qtext(season.key));
        }
    }
}

// Fills the list anew for the season chosen in the box. It is also how apply_theme gets rows in
// new colours, so it must work when the same season is still chosen, and do nothing when the box
// is empty.
void SeriesDetailsDialog::on_season_changed() {
    // A new choice drops what is left of the season before.
    stop_episode_rows();
    const QString key = season_combo_->currentData().toString();
    if (key.isEmpty()) return;
    const boost::json::value* season = episodes_.if_contains(key.toStdString());
    if (!season) return;
    ep_list_->clear();
    series_info::EpisodeList list = series_info::sorted_episodes(*season);
    // A failed sort is only logged; the episodes are shown in the order the list has.
    if (list.sort_error) ZLOG_ERROR(logger(), "Error sorting episodes: {}", *list.sort_error);
    if (list.episodes.empty()) {
        // Sent for an empty season too, so whoever waits for the rows is not left waiting.
        Q_EMIT episode_rows_added();
        return;
    }
    // All items first and at once, then their rows: one insertion, not one per episode.
    ep_list_->model()->insertRows(0, static_cast<int>(list.episodes.size()));
    // The list keeps the scroll position of the season before; the new one opens at its first episode.
    ep_list_->scrollToTop();
    // Set only now: the insertion and the scroll above may already have called follow_view, which
    // needs both vectors filled together. row_added_ follows before anything reads it.
    season_rows_ = std::move(list.episodes);
    row_added_.assign(season_rows_.size(), false);
    follow_view();
}

// The timer runs only while a batch has left rows to do, so its state answers the question without
// a flag.
bool SeriesDetailsDialog::adding_episode_rows() const { return rows_timer_->isActive(); }

// Ends the row work but leaves the widgets already in the list; they go when the list is cleared.
// With season_rows_ empty, later scrolling makes no rows.
void SeriesDetailsDialog::stop_episode_rows() {
    rows_timer_->stop();
    season_rows_.clear();
    row_added_.clear();
}

// A half-open range, cut to the season's length. The 2 extra cover rows partly visible at the top
// and bottom: with a 250 pixel high view and row 7 on top, 250 / 100 + 2 = 4 gives rows 7 to 10,
// returned as 7 and 11.
std::pair<std::size_t, std::size_t> SeriesDetailsDialog::rows_in_view() const {
    const QModelIndex top = ep_list_->indexAt(QPoint(0, 0));
    const auto first = static_cast<std::size_t>(top.isValid() ? top.row() : 0);
    const auto count = static_cast<std::size_t>(ep_list_->viewport()->height() / ROW_HEIGHT + 2);
    return {std::min(first, season_rows_.size()), std::min(first + count, season_rows_.size())};
}

// The index must be below the season's length. The list owns the widget from here on, and the
// widget holds its own copy of the record.
void SeriesDetailsDialog::add_episode_row(std::size_t index) {
    if (row_added_[index]) return;
    row_added_[index] = true;
    ep_list_->setItemWidget(ep_list_->item(static_cast<int>(index)),
                            new EpisodeItemWidget(*season_rows_[index], this, current_theme_, ep_list_->viewport()));
}

// Makes the visible rows at once, whatever the time, so the view shows no gaps; the rows around it
// follow in batches. With rows 200 to 203 in view, widgets stay for 80 to 323. Elsewhere only the
// widget goes: the item remains, so the scroll range is unchanged, and the cleared flag lets the
// row be made again.
void SeriesDetailsDialog::follow_view() {
    if (season_rows_.empty()) return;
    const auto [first, last] = rows_in_view();
    for (std::size_t i = first; i < last; ++i) add_episode_row(i);
    // Rows far from the view go, so the list never holds more widgets than a few screens' worth.
    const std::size_t keep_from = first > ROWS_KEPT ? first - ROWS_KEPT : 0;
    const std::size_t keep_to = last + ROWS_KEPT;
    for (std::size_t i = 0; i < row_added_.size(); ++i) {
        if (row_added_[i] && (i < keep_from || i >= keep_to)) {
            row_added_[i] = false;
            ep_list_->removeItemWidget(ep_list_->item(static_cast<int>(i)));
        }
    }
    add_episode_rows();
}

// Does one batch, called by follow_view directly and then by the timer. The wanted rows are worked
// out afresh each time, so a scroll between two batches moves the work along. With rows 50 to 54
// of 200 in view, the order is 55 to 94, then 49 down to 10.
void SeriesDetailsDialog::add_episode_rows() {
    QElapsedTimer batch;
    batch.start();
    const auto [first, last] = rows_in_view();
    const std::size_t from = first > ROWS_AHEAD ? first - ROWS_AHEAD : 0;
    const std::size_t to = std::min(last + ROWS_AHEAD, season_rows_.size());
    // Below the view first, where a scroll usually goes; at least one row a turn, however slow the machine.
    std::vector<std::size_t> wanted;
    for (std::size_t i = last; i < to; ++i)
        if (!row_added_[i]) wanted.push_back(i);
    // Counts down without passing below zero: the test comes before the decrement, so the body
    // sees first - 1 down to from, and nothing when the two are equal.
    for (std::size_t i = first; i-- > from;)
        if (!row_added_[i]) wanted.push_back(i);
    std::size_t done = 0;
    while (done < wanted.size() && (done == 0 || batch.elapsed() < ROW_BATCH_MS)) add_episode_row(wanted[done++]);
    if (done < wanted.size()) {
        rows_timer_->start();
        return;
    }
    // A scroll may have called this while the timer was still set from an earlier batch; stopping
    // it keeps adding_episode_rows true to the facts.
    rows_timer_->stop();
    // Can come more than once for a season, since each scroll that leaves nothing to do ends here
    // as well.
    Q_EMIT episode_rows_added();
}

// May be called again on a finished dialog. The container's sheet takes the borders off everything
// inside it; the poster, the season box and the list then bring their own sheets, which win over
// the inherited one.
void SeriesDetailsDialog::apply_theme(const QString& theme_name) {
    current_theme_ = theme_name;
    const ThemeColours colours = theme_colours(theme_name);
    // The favourite caption changes with the state and the language; room on both sides keeps it off
    // the button's border, and the button grows with it.
    container_->setStyleSheet(
        QStringLiteral("#seriesDialogContainer { background-color: %1; border: 3px solid %2; }"
                       "#seriesDialogContainer QLabel, #seriesDialogContainer QTextEdit, "
                       "#seriesDialogContainer QPushButton, #seriesDialogContainer QWidget { border: none; color: %3; }"
                       "#seriesDialogContainer #fav_btn { padding: 0px 15px; }")
            .arg(colours.container, colours.border, colours.text));
    // The container's border colour doubles as the background of the selected season.
    season_combo_->setStyleSheet(
        QStringLiteral("QComboBox { background-color: %1; color: %2; padding: 10px; border-radius: 5px; "
                       "border: 1px solid %3; font-weight: bold; }"
                       "QComboBox::drop-down { border: none; }"
                       "QComboBox QAbstractItemView { background-color: %1; color: %2; "
                       "selection-background-color: %4; }")
            .arg(colours.chooser, colours.text, colours.chooser_border, colours.border));
    set_combo_popup_style(season_combo_, QStringLiteral("background-color: %1;").arg(colours.chooser));
    poster_lbl_->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 10px; border: 1px solid #999;")
                                   .arg(colours.poster_frame));
    if (is_light(theme_name))
        ep_list_->setStyleSheet(QStringLiteral("background-color: #F8F8F8; border: 1px solid #EEE; border-radius: 5px; "
                                               "color: %1;")
                                    .arg(colours.text));
    else
        ep_list_->setStyleSheet(
            QStringLiteral("background-color: #1a1a1a; border: none; border-radius: 5px; color: %1;").arg(colours.text));
    set_scroll_bar_style(desc_, Styles::get_scroll_bar_style(theme_name));
    set_scroll_bar_style(ep_list_, Styles::get_scroll_bar_style(theme_name));
    // Rows keep the colours they were built with, so they are all made anew, which also takes the
    // list back to the first episode.
    on_season_changed();
}

// Copies the record, since the one passed in belongs to a row and goes with the dialog. The copy
// is stored before accept(), so it is ready when the dialog reports its result.
void SeriesDetailsDialog::play_episode(const boost::json::object& episode_data) {
    selected_episode_ = boost::json::object(episode_data, {});
    accept();
}

// A double click on an item chooses nothing; an episode is picked through its row's button, which
// calls play_episode.
void SeriesDetailsDialog::on_episode_clicked(QListWidgetItem* item) { (void)item; }

}  // namespace zelvo
