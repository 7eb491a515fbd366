/*
 * Builds the details dialog of one film from its record at once and completes it later from the
 * provider's answer. The constructor lays out the labels with placeholder texts, starts loading
 * the poster and sets a timer for load_details. That method fetches the answer and converts it
 * through film_details in the background, then a callback writes the result into the labels. The
 * favourite button works apart from this: its state is asked of the favourites manager by the
 * record's stream_id whenever its caption is set or it is clicked. The watch button just accepts
 * the dialog.
 */
#include "ui/films/movie_details_dialog.h"

#include "core/background_request.h"
#include "core/browse_query.h"
#include "core/dialog_text.h"
#include "core/favorites_manager.h"
#include "core/image_loader.h"
#include "core/xtream_api.h"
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
#include "utils/py_compat.h"
#include "utils/resource.h"

#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

namespace zelvo {
namespace {

// The colours of one theme: "light" has its own, every other name takes the dark ones.
struct Colours {
    const char* container;
    // A whole border value (width, style and colour), as are watch_border and fav_border; the
    // other entries are plain colours.
    const char* border;
    const char* text;
    const char* poster;
    const char* title;
    const char* plot;
    const char* meta;
    const char* rating;
    const char* watch_background;
    const char* watch_text;
    const char* watch_border;
    const char* watch_hover;
    const char* fav_background;
    const char* fav_text;
    const char* fav_border;
    const char* fav_hover;
};

// The values are matched to the fields by position, so a new field needs its value at the same
// place in both lists. An empty or unknown theme name falls through to the dark set.
Colours colours_of(const QString& theme) {
    if (theme == QStringLiteral("light")) {
        return {"#F8F8F8", "3px solid #CCC", "#333", "#DDD", "#333", "#333", "#555", "#555",
                "#E0E0E0", "#333", "1px solid #CCC", "#D6D6D6",
                "#E0E0E0", "#333", "1px solid #CCC", "#D6D6D6"};
    }
    return {"#141414", "3px solid #e0e0e0", "white", "#333", "white", "#DDD", "#AAA", "#46d369",
            "#444", "white", "1px solid #666", "#666",
            "#333", "white", "1px solid #555", "#444"};
}

// Each arg call fills the lowest markers still open: the first takes %1 and %2, the font size %3,
// the last %4 and %5. The calls must therefore stay in this order.
QString button_sheet(const char* background, const char* text, int font_size, const char* border, const char* hover) {
    return QStringLiteral("QPushButton { background-color: %1; color: %2; font-weight: bold; font-size: %3px; "
                          "border-radius: 5px; border: %4; }"
                          "QPushButton:hover { background-color: %5; }")
        .arg(QLatin1String(background), QLatin1String(text))
        .arg(font_size)
        .arg(QLatin1String(border), QLatin1String(hover));
}

// Provider texts are shown as they are, never read as markup.
WrappedLabel* wrapped_label(const QString& text) {
    auto* label = new WrappedLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// A view need not end in a null character, so its length is passed along.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// What the labels show of a film info answer, read on the request's thread.
struct FilmDetails {
    // film_details fills these by position, in this order; all are QString, so a swap would
    // compile and show texts under the wrong captions.
    QString rating, genre, plot, cast, year;
    QTextOption::WrapMode plot_wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
};

// None when the answer holds no info: the construction texts stay.
std::optional<FilmDetails> film_details(const boost::json::value& answer) {
    // Runs on the request's thread, so it works on the answer alone and touches no widget.
    if (!py::truthy(answer)) return std::nullopt;
    const boost::json::object* object = answer.if_object();
    const boost::json::value* given = object ? object->if_contains("info") : nullptr;
    if (!given) return std::nullopt;
    // Some providers send the info as a list of one object.
    static const boost::json::object empty;
    // Stays null when the info is neither an object nor a list, for example a string, and the
    // function then returns none.
    const boost::json::object* info = given->if_object();
    if (const boost::json::array* list = given->if_array())
        info = !list->empty() && (*list)[0].is_object() ? &(*list)[0].get_object() : &empty;
    // A list that is empty or starts with something other than an object does not end here: it was
    // replaced by the empty object, so details are still built, with the year as "N/A". That
    // object is static so that the pointer to it outlives the branch.
    if (!info) return std::nullopt;

    // Only the year is shown: a release date of "2019-05-12" gives "2019". An empty date is tested
    // below, since cutting it would leave nothing after the caption.
    const std::string release = browse_query::shown_text(*info, "releasedate", "");
    FilmDetails details{dialog_text::shown(browse_query::shown_text(*info, "rating", "N/A")),
                        dialog_text::shown(browse_query::shown_text(*info, "genre", "N/A")),
                        dialog_text::shown(browse_query::shown_text(*info, "plot", "Açıklama bulunamadı.")),
                        dialog_text::shown(browse_query::shown_text(*info, "cast", "Bilinmiyor")),
                        release.empty() ? QStringLiteral("N/A") : qtext(py::head(release, 4))};
    // Chosen from the converted plot, the same text the label will show, and while still off the
    // GUI thread.
    details.plot_wrap = dialog_text::wrap_mode(details.plot);
    return details;
}

}  // namespace

// The record is rebuilt on the default storage, so it does not depend on the memory resource the
// caller's object was using. The parent is also where the theme and the translated texts are
// looked up.
MovieDetailsDialog::MovieDetailsDialog(QWidget* parent, boost::json::object movie_data, const QString& category_name,
                                       std::shared_ptr<XtreamAPI> api, std::shared_ptr<FavoritesManager> fav_manager)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog),
      movie_data_(std::move(movie_data), boost::json::storage_ptr()),
      fav_manager_(std::move(fav_manager)) {
    setWindowTitle(qtext(browse_query::shown_text(movie_data_, "name")));
    setFixedSize(900, 550);
    // The container paints the dialog; outside its rounded frame the window stays see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    // Must be set before the first colours_of call, and before build_details, which reads it
    // again.
    current_theme_ = dialog_theme(parent, ThemeOrder::own_only);
    const Colours colours = colours_of(current_theme_);

    auto* main_layout = new QVBoxLayout(this);
    main_layout->setContentsMargins(0, 0, 0, 0);

    // Placed by coordinates, not by a layout: x 860 in a window 900 wide puts it in the top right
    // corner. The container is created later and would cover it, hence the raise calls below.
    close_btn_ = make_dialog_close_button(this, QPoint(860, 10));

    container_ = new QFrame(this);
    // The name lets the sheet give the frame its own background and border, while the type
    // selectors after it reach the widgets inside. Those set their own sheets where they differ;
    // the favourite button's sheet names no padding, so the padding rule here still applies to it.
    container_->setObjectName(QStringLiteral("dialogContainer"));
    // The favourite caption changes with the state and the language; room on both sides keeps it off
    // the button's border, and the button grows with it.
    container_->setStyleSheet(QStringLiteral("#dialogContainer { background-color: %1; border: %2; }"
                                             "QLabel, QTextEdit, QPushButton, QWidget { border: none; color: %3; }"
                                             "#fav_btn { padding: 0px 15px; }")
                                  .arg(QLatin1String(colours.container), QLatin1String(colours.border),
                                       QLatin1String(colours.text)));
    main_layout->addWidget(container_);
    close_btn_->raise();

    auto* content_layout = new QHBoxLayout(container_);
    content_layout->setContentsMargins(30, 30, 30, 30);
    content_layout->setSpacing(30);

    poster_lbl_ = new QLabel();
    poster_lbl_->setObjectName(QStringLiteral("poster_lbl"));
    poster_lbl_->setFixedSize(300, 450);
    poster_lbl_->setAlignment(Qt::AlignCenter);
    // Stretches the picture to the label's fixed 300 by 450, whatever size arrives.
    poster_lbl_->setScaledContents(true);
    poster_lbl_->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 10px; border: 1px solid #999;")
                                   .arg(QLatin1String(colours.poster)));
    content_layout->addWidget(poster_lbl_);

    auto* details_widget = new QWidget();
    build_details(details_widget, category_name);
    content_layout->addWidget(details_widget);

    // The field may be missing or hold something other than text. In that case nothing is
    // requested and the label keeps its plain background.
    const boost::json::value& icon = py::get(movie_data_, "stream_icon", py::none());
    if (icon.is_string() && !icon.get_string().empty()) load_poster(qtext(std::string(icon.get_string())));

    api_ = std::move(api);
    // Without the key, stream_id_ stays a JSON null, and load_details passes that on.
    if (const boost::json::value* id = movie_data_.if_contains("stream_id")) stream_id_ = *id;
    // With the dialog as context, the call is dropped if the dialog is destroyed before the time
    // is up.
    QTimer::singleShot(100, this, &MovieDetailsDialog::load_details);

    close_btn_->raise();
}

MovieDetailsDialog::~MovieDetailsDialog() = default;

// Called once by the constructor, after current_theme_ and fav_manager_ are set, because the last
// step already asks for the favourite state. The labels get their captions with a dash or a
// loading text, which load_details later replaces whole.
void MovieDetailsDialog::build_details(QWidget* details_widget, const QString& category_name) {
    const Colours colours = colours_of(current_theme_);
    auto* details_layout = new QVBoxLayout(details_widget);
    details_layout->setAlignment(Qt::AlignTop);
    details_layout->setContentsMargins(0, 10, 0, 0);

    title_lbl_ = wrapped_label(qtext(browse_query::shown_text(movie_data_, "name")));
    title_lbl_->setObjectName(QStringLiteral("title"));
    title_lbl_->setStyleSheet(QStringLiteral("color: %1; font-size: 32px; font-weight: bold; margin-bottom: 5px;")
                                  .arg(QLatin1String(colours.title)));
    details_layout->addWidget(title_lbl_);

    auto* meta_layout = new QHBoxLayout();
    meta_layout->setAlignment(Qt::AlignLeft);
    rating_lbl_ = new ElidedLabel(text(translation_key("rating"), "Puan") + QStringLiteral(": -"));
    // The light theme's rating, the year and the category take the theme's colour of the other secondary
    // texts: the rating's green and #aaa, the same in both themes, hardly read on the light container.
    rating_lbl_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 16px; margin-right: 15px;")
                                   .arg(QLatin1String(colours.rating)));
    year_lbl_ = new ElidedLabel(text(translation_key("year"), "Yıl") + QStringLiteral(": -"));
    year_lbl_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 16px; margin-right: 15px;").arg(QLatin1String(colours.meta)));
    cat_lbl_ = new ElidedLabel(category_name);
    cat_lbl_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 16px; border: 1px solid #aaa; padding: 2px 5px; border-radius: 3px;")
            .arg(QLatin1String(colours.meta)));
    meta_layout->addWidget(rating_lbl_);
    meta_layout->addWidget(year_lbl_);
    meta_layout->addWidget(cat_lbl_);
    details_layout->addLayout(meta_layout);

    desc_ = new QTextEdit();
    // The plot may be rich text: its document loads no pictures, style sheets or other files.
    desc_->setDocument(new InertTextDocument(desc_));
    desc_->setReadOnly(true);
    desc_->setText(QStringLiteral("Yükleniyor..."));
    // The height is fixed so that a long plot scrolls inside the box and does not push the buttons
    // down.
    desc_->setFixedHeight(100);
    desc_->setStyleSheet(
        QStringLiteral("border: none; background: transparent; color: %1; font-size: 15px; margin-top: 15px;")
            .arg(QLatin1String(colours.plot)));
    set_scroll_bar_style(desc_, Styles::get_scroll_bar_style(current_theme_));
    details_layout->addWidget(desc_);

    cast_lbl_ = wrapped_label(text(translation_key("actors"), "Oyuncular") + QStringLiteral(": Yükleniyor..."));
    cast_lbl_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px; margin-top: 10px;").arg(QLatin1String(colours.meta)));
    details_layout->addWidget(cast_lbl_);
    genre_lbl_ = wrapped_label(text(translation_key("genre"), "Tür") + QStringLiteral(": Yükleniyor..."));
    genre_lbl_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px; margin-top: 5px;").arg(QLatin1String(colours.meta)));
    details_layout->addWidget(genre_lbl_);
    details_layout->addStretch();

    auto* btn_layout = new QHBoxLayout();
    btn_layout->setAlignment(Qt::AlignLeft);
    btn_layout->setSpacing(15);

    QString watch = text(translation_key("watch"), "İzle");
    // A language manager may be there and still return an empty text; the button would then have
    // no caption, so the fixed one is used.
    if (watch.isEmpty()) watch = QStringLiteral("İzle");
    play_btn_ = new QPushButton(QStringLiteral("  ") + watch);
    play_btn_->setObjectName(QStringLiteral("play_btn"));
    play_btn_->setCursor(Qt::PointingHandCursor);
    play_btn_->setFixedSize(150, 50);
    play_btn_->setStyleSheet(button_sheet(colours.watch_background, colours.watch_text, 18, colours.watch_border,
                                          colours.watch_hover));
    // Playing is left to the caller, who learns of the choice from the accepted result.
    connect(play_btn_, &QPushButton::clicked, this, &QDialog::accept);
    btn_layout->addWidget(play_btn_);

    fav_btn_ = new QPushButton();
    fav_btn_->setObjectName(QStringLiteral("fav_btn"));
    fav_btn_->setCursor(Qt::PointingHandCursor);
    // At least 200 wide, but free to grow: the Minimum policy takes the width the caption needs as
    // the lower limit. The watch button above has a fixed size.
    fav_btn_->setMinimumWidth(200);
    fav_btn_->setFixedHeight(50);
    fav_btn_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    connect(fav_btn_, &QPushButton::clicked, this, &MovieDetailsDialog::toggle_favorite);
    btn_layout->addWidget(fav_btn_);
    details_layout->addLayout(btn_layout);
    // The button was created without a caption or sheet; both come from here.
    update_fav_btn_style();
}

// The manager is looked up through the parent on each call and not kept, so texts set later, such
// as those after the answer, use what the parent offers by then. The fallback is decoded as UTF-8
// because it holds Turkish letters.
QString MovieDetailsDialog::text(const char* key, const char* turkish) const {
    const LanguageManager* lang = dialog_lang(parentWidget());
    return lang ? lang->get(key) : QString::fromUtf8(turkish);
}

// Without a favourites manager the film counts as no favourite and the button offers to add it.
// The caption is the only thing that differs between the two states; the colours depend on the
// theme alone.
void MovieDetailsDialog::update_fav_btn_style() {
    const bool favourite = fav_manager_ && fav_manager_->is_favorite(py::get(movie_data_, "stream_id", py::none()),
                                                                     FavoritesManager::Kind::movie);
    const Colours colours = colours_of(current_theme_);
    fav_btn_->setText(QStringLiteral("  ") +
                      (favourite ? text(translation_key("remove_from_favorites"), "Favorilerden Çıkar")
                                 : text(translation_key("add_to_favorites"), "Favorilere Ekle")));
    fav_btn_->setStyleSheet(
        button_sheet(colours.fav_background, colours.fav_text, 16, colours.fav_border, colours.fav_hover));
}

// The direction is decided by asking the manager, not by reading the caption, so a change made
// elsewhere since the last redraw is respected.
void MovieDetailsDialog::toggle_favorite() {
    if (!fav_manager_) return;
    const boost::json::value& stream_id = py::get(movie_data_, "stream_id", py::none());
    if (fav_manager_->is_favorite(stream_id, FavoritesManager::Kind::movie)) {
        fav_manager_->remove_favorite(stream_id, FavoritesManager::Kind::movie);
    } else {
        // A copy of the whole record; a type it already has is replaced where it stands.
        boost::json::object entry(movie_data_, boost::json::storage_ptr());
        // Set on the copy, so movie_data_ keeps the record as it was given.
        entry["type"] = "movie";
        fav_manager_->add_favorite(entry, FavoritesManager::Kind::movie);
    }
    // Asks the manager again, so the caption shows what is now stored and not what the click
    // intended.
    update_fav_btn_style();
}

// One loader at a time: deleting the old one also removes its connection, so a late picture for an
// earlier address can't replace the new one. Deleting null on the first call does nothing.
void MovieDetailsDialog::load_poster(const QString& url) {
    delete image_loader_;
    image_loader_ = new ImageLoader(this);
    connect(image_loader_, &ImageLoader::poster_loaded, this, &MovieDetailsDialog::on_poster_loaded);
    image_loader_->load_image(url, nullptr, scaled_label_size(poster_lbl_));
}

void MovieDetailsDialog::on_poster_loaded(const QPixmap& pixmap) {
    // A null pixmap is skipped, as setting it would clear a poster already shown.
    if (!pixmap.isNull()) poster_lbl_->setPixmap(pixmap);
}

void MovieDetailsDialog::load_details() {
    // Without an API the placeholders stay and details_answered is not emitted.
    if (!api_) return;
    // Only the wait cursor: the watch and favourite buttons need no details.
    auto waiting = std::make_shared<WaitingClick>(this, WaitingClick::Control::left_enabled);
    // The background part captures copies of the API pointer and the id, not the dialog, so it can
    // finish even if the dialog is closed meanwhile. The labels are touched only in the second
    // function.
    background_request::run(
        this, [api = api_, vod_id = stream_id_] { return film_details(api->get_vod_info(vod_id)); },
        [this, waiting](std::optional<FilmDetails> details) {
            if (details) {
                rating_lbl_->setText(text(translation_key("rating"), "Puan") + QStringLiteral(": ") + details->rating);
                year_lbl_->setText(text(translation_key("year"), "Yıl") + QStringLiteral(": ") + details->year);
                // The wrap mode and scroll bar are set before the text, so the new plot is laid
                // out with them from the start.
                desc_->setWordWrapMode(details->plot_wrap);
                desc_->setVerticalScrollBarPolicy(dialog_text::plot_scroll_bar(details->plot));
                desc_->setText(details->plot);
                cast_lbl_->setText(text(translation_key("actors"), "Oyuncular") + QStringLiteral(": ") + details->cast);
                genre_lbl_->setText(text(translation_key("genre"), "Tür") + QStringLiteral(": ") + details->genre);
            }
            // Emitted after the labels are written, and also when the answer held no info, so a
            // listener learns that the wait is over in both cases.
            Q_EMIT details_answered();
        });
}

}  // namespace zelvo
