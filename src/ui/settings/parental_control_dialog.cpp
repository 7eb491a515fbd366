/*
 * Builds the dialog's widgets, reads the setting into hidden_categories_, then starts one
 * background request whose answer fills categories_cache_. switch_tab and the end of that request
 * both lead to display_categories, which rebuilds the rows from the cache and the edited object. A
 * press on a row goes to toggle_category_lock, which changes the object in memory, and
 * save_and_close writes the whole object back. Ids are compared as the text py::str gives, both
 * when rows are drawn and when they are toggled. The constructor needs this order, since the first
 * display depends on the widgets, the setting and the loading flag.
 */
#include "ui/settings/parental_control_dialog.h"

#include "core/background_request.h"
#include "core/browse_query.h"
#include "core/database.h"
#include "core/xtream_api.h"
#include "ui/settings/lock_row.h"
#include "ui/shell/dialog_context.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/failure_notice.h"
#include "ui/widgets/waiting_click.h"
#include "utils/json_parse.h"
#include "utils/json_text.h"
#include "utils/language.h"
#include "utils/py_compat.h"

#include <boost/json/array.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <unordered_set>

namespace zelvo {

namespace {

// These names are the members of the stored setting as well as the keys of categories_cache_.
// Renaming one would cut its tab off from the choices already stored under the old name.
constexpr const char* TAB_NAMES[] = {"live", "movies", "series"};

// Throws rather than giving back null, because the constructor below needs a database reference
// before its body runs. A parent without a context and a context whose main window is no
// MainWindow both end in the same logic_error.
const MainWindow& main_window_of(QWidget* parent) {
    const DialogContext* context = dialog_context(parent);
    const auto* window = context ? dynamic_cast<const MainWindow*>(context->main_window()) : nullptr;
    if (!window) throw std::logic_error("ParentalControlDialog needs a parent with a main window");
    return *window;
}

// Starts from all three members, so a save after this fallback writes a list for each tab even if
// the user changed just one of them.
boost::json::object empty_lists() {
    boost::json::object lists;
    for (const char* name : TAB_NAMES) lists.emplace(name, boost::json::array());
    return lists;
}

// The ids of one member in their text form; a member that is no list hides nothing.
std::unordered_set<std::string> ids_of(const boost::json::value* member) {
    // A set, because display_categories looks up one id per row and would otherwise scan the
    // stored list for each of them. Duplicate ids fold into one.
    std::unordered_set<std::string> ids;
    const auto* list = member ? member->if_array() : nullptr;
    if (!list) return ids;
    for (const auto& id : *list) ids.insert(py::str(id));
    return ids;
}

// An answer that is no array gives an empty list, and an element without a usable entry is
// skipped, so the result can be shorter than the answer. The order of the answer is kept and
// becomes the order of the rows.
std::vector<ParentalControlDialog::Category> categories_of(const boost::json::value& answer) {
    std::vector<ParentalControlDialog::Category> categories;
    const auto* list = answer.if_array();
    if (!list) return categories;
    categories.reserve(list->size());
    for (const auto& element : *list) {
        auto entry = browse_query::category_entry(element, "Bilinmeyen");
        if (!entry) continue;
        categories.push_back({py::str(entry->id), QString::fromStdString(entry->name)});
    }
    return categories;
}

}  // namespace

// Both lookups run before the dialog itself is built, so a parent without a main window throws
// here and no half-made dialog is left.
ParentalControlDialog::ParentalControlDialog(QWidget* parent)
    : ParentalControlDialog(parent, main_window_of(parent).db(), main_window_of(parent).api()) {}

ParentalControlDialog::ParentalControlDialog(QWidget* parent, Database& db, std::shared_ptr<XtreamAPI> api)
    : QDialog(parent), lang_(dialog_lang(parent)), db_(&db), api_(std::move(api)) {
    // The frame's colours are settled here with own_only, while the tabs and rows ask through
    // tabs_theme with main_window_only each time they are drawn. The two lookups may give
    // different themes.
    const bool light = dialog_theme(parent, ThemeOrder::own_only) == QLatin1String("light");
    const auto colour = [light](const char* light_colour, const char* dark_colour) {
        return QString::fromLatin1(light ? light_colour : dark_colour);
    };

    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setWindowTitle(QStringLiteral("Ebeveyn Kontrolü"));
    setFixedSize(600, 550);
    setStyleSheet(QStringLiteral("QDialog { background-color: %1; border: 1px solid %2; border-radius: 10px; }"
                                 " QLabel { color: %3; background-color: transparent; border: none; }"
                                 " QScrollArea { border: none; background-color: transparent; }"
                                 " QPushButton { padding: 12px 25px; border-radius: 5px; font-weight: bold; }")
                      .arg(colour("#FFFFFF", "#121212"), colour("#CCC", "#333"), colour("#333", "white")));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(15);
    layout->setContentsMargins(25, 25, 25, 25);

    auto* title = new QLabel(text("parental_control"));
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; background-color: transparent; border: none;"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* description = new QLabel(text("parental_control_desc"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    description->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; margin-bottom: 10px; "
                                              "background-color: transparent; border: none;")
                                   .arg(colour("#666", "#888")));
    layout->addWidget(description);

    auto* tabs = new QHBoxLayout;
    // The click handler keeps tab_name as a bare pointer, so it must be a string that outlives the
    // dialog, as the literals passed below do.
    const auto make_tab = [this, tabs](const char* key, const char* tab_name) {
        auto* tab = new QPushButton(text(key));
        tab->setCheckable(true);
        tab->setCursor(Qt::PointingHandCursor);
        connect(tab, &QPushButton::clicked, this, [this, tab_name] { switch_tab(tab_name); });
        tabs->addWidget(tab);
        return tab;
    };
    tab_live_ = make_tab("live_tv", "live");
    tab_movies_ = make_tab("movies", "movies");
    tab_series_ = make_tab("series", "series");
    tab_live_->setChecked(true);
    layout->addLayout(tabs);

    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setStyleSheet(QStringLiteral("background-color: ") + colour("#FAFAFA", "#1a1a1a") +
                           QStringLiteral("; border-radius: 5px;"));
    content_widget_ = new QWidget;
    content_layout_ = new QVBoxLayout(content_widget_);
    content_layout_->setSpacing(5);
    content_layout_->setContentsMargins(10, 10, 10, 10);
    // The content widget gets its layout before it is handed to the scroll area, as Qt requires
    // for it to be shown. The area then owns the widget and, being resizable, adapts it to rows
    // added later.
    scroll_->setWidget(content_widget_);
    layout->addWidget(scroll_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btn_cancel_ = new QPushButton(text("cancel"));
    btn_cancel_->setObjectName(QStringLiteral("btn_cancel"));
    btn_cancel_->setCursor(Qt::PointingHandCursor);
    btn_cancel_->setStyleSheet(QStringLiteral("background-color: %1; color: %2;")
                                   .arg(colour("#E0E0E0", "#333"), colour("#333", "white")));
    connect(btn_cancel_, &QPushButton::clicked, this, &QDialog::reject);
    btn_save_ = new QPushButton(text("save"));
    btn_save_->setObjectName(QStringLiteral("btn_save"));
    btn_save_->setCursor(Qt::PointingHandCursor);
    btn_save_->setStyleSheet(QStringLiteral("background-color: %1; color: white;").arg(colour("#888", "#555")));
    connect(btn_save_, &QPushButton::clicked, this, &ParentalControlDialog::save_and_close);
    buttons->addWidget(btn_cancel_);
    buttons->addWidget(btn_save_);
    buttons->addStretch();
    layout->addLayout(buttons);

    // Text that is missing or does not parse is absorbed inside load_hidden_categories, so
    // read_failure_ stands for a database that failed and not for an odd value.
    read_failure_ = try_database_read(*db_, "the hidden categories", [&] { hidden_categories_ = load_hidden_categories(); });
    // The bare operator[] inserts an empty list under each name.
    for (const char* name : TAB_NAMES) categories_cache_[name];
    // A dialog that could not read the choice is not shown, and asks the provider for nothing.
    if (read_failure_) hidden_categories_ = empty_lists();
    else load_all_categories();
    update_tab_styles();
    // With a request running, loading_categories_ is already set and this first display leaves the
    // area blank. With no api or a failed read there is nothing to wait for, and it shows the
    // no_categories_found text.
    switch_tab("live");
}

// Without a language manager the key itself becomes the text, so the Save button would read
// "save".
QString ParentalControlDialog::text(const char* key) const {
    return lang_ ? lang_->get(key) : QString::fromLatin1(key);
}

QString ParentalControlDialog::tabs_theme() const {
    return dialog_theme(parentWidget(), ThemeOrder::main_window_only);
}

// Only a parse error is caught here. A database error passes through to the try_database_read
// around the constructor's call, so a direct caller has to handle it. The default "{}" parses to
// an object without members, which hides nothing and gains a member on the first press in a tab.
boost::json::object ParentalControlDialog::load_hidden_categories() {
    const std::optional<std::string> stored = db_->get_setting("hidden_categories", "{}");
    if (!stored) return empty_lists();
    try {
        boost::json::value setting = json_parse::parse(*stored, {}, json_parse::NonFinite::read);
        // A value that parses but is no object cannot be edited member by member: it counts as unreadable.
        if (auto* object = setting.if_object()) return std::move(*object);
    } catch (const json_parse::ParseError&) {
    }
    return empty_lists();
}

// The whole object is written, so members of tabs the user never opened, and members under other
// names, go back as they were read.
bool ParentalControlDialog::save_hidden_categories() {
    const auto failure = try_database_change(*db_, "the hidden categories", [&] {
        db_->set_setting("hidden_categories", json_text::dump(hidden_categories_));
        return true;
    });
    // Over the page that opened the dialog, which gives the box its texts and theme.
    if (failure) tell_database_failure(parentWidget(), DatabaseAccess::change, *failure);
    return !failure;
}

// A call during a running request is dropped, not queued. Without an api it returns at once, and
// categories_loaded is not emitted in either case.
void ParentalControlDialog::load_all_categories() {
    if (!api_ || loading_categories_) return;
    loading_categories_ = true;
    // Shared, so that the waiting state outlives this function: the completion holds a copy and
    // drops it first thing when the answer is in.
    auto wait = std::make_shared<WaitingClick>(scroll_, WaitingClick::Control::left_enabled);
    // The three lists in their order; what came before a failure is kept.
    struct Lists {
        std::map<std::string, std::vector<Category>> categories;
        std::optional<std::string> error;
    };
    // The worker captures its own share of the api and no part of the dialog, so it never touches
    // widgets or members from its thread. Its results travel back by value in Lists, and the
    // second function puts them into the dialog.
    background_request::run(
        this,
        [api = api_] {
            Lists lists;
            // One try covers the three calls in sequence. If get_vod_categories throws, the map
            // holds just "live"; the cache entries for movies and series then stay as they were,
            // and series is not asked for.
            try {
                lists.categories["live"] = categories_of(api->get_live_categories());
                lists.categories["movies"] = categories_of(api->get_vod_categories());
                lists.categories["series"] = categories_of(api->get_series_categories());
            } catch (const std::exception& error) {
                lists.error = error.what();
            }
            return lists;
        },
        [this, wait](Lists lists) mutable {
            wait.reset();
            // Must be cleared before display_categories below, which shows a blank area as long as
            // it is set.
            loading_categories_ = false;
            for (auto& [tab, categories] : lists.categories) categories_cache_[tab] = std::move(categories);
            if (lists.error) {
                std::printf("Error loading categories: %s\n", lists.error->c_str());
                std::fflush(stdout);
            }
            // Draws current_tab_ and not "live", since the user may have switched tabs during the
            // wait. The signal follows, so its listeners find the rows in place.
            display_categories(current_tab_);
            Q_EMIT categories_loaded();
        });
}

// Uses find, so an unknown name adds nothing to the cache and gets the shared empty list. That
// list is static because the result is a reference. A reference to a cached list shows new
// contents once a later load replaces them.
const std::vector<ParentalControlDialog::Category>& ParentalControlDialog::categories(const std::string& tab_name) const {
    static const std::vector<Category> none;
    const auto found = categories_cache_.find(tab_name);
    return found == categories_cache_.end() ? none : found->second;
}

void ParentalControlDialog::switch_tab(const std::string& tab_name) {
    current_tab_ = tab_name;
    // A click has already flipped the checkable button, so pressing the tab on show would leave it
    // unchecked. Setting all three from the name restores exactly one checked tab, and setChecked
    // emits no clicked that would lead back here.
    tab_live_->setChecked(tab_name == "live");
    tab_movies_->setChecked(tab_name == "movies");
    tab_series_->setChecked(tab_name == "series");
    update_tab_styles();
    display_categories(tab_name);
}

// Picks each style from the button's checked state, so it has to run after the setChecked calls.
void ParentalControlDialog::update_tab_styles() {
    const bool light = tabs_theme() == QLatin1String("light");
    const QString selected = QStringLiteral("background-color: %1; color: white; font-weight: bold;")
                                 .arg(light ? QStringLiteral("#888") : QStringLiteral("#555"));
    const QString other = light ? QStringLiteral("background-color: #E0E0E0; color: #666;")
                                : QStringLiteral("background-color: #2B2B2B; color: #888;");
    for (QPushButton* tab : {tab_live_, tab_movies_, tab_series_}) tab->setStyleSheet(tab->isChecked() ? selected : other);
}

void ParentalControlDialog::display_categories(const std::string& tab_name) {
    // Hidden while it is rebuilt: rows taken out of or added to the area on show were hidden, shown and
    // laid out one at a time, which took seconds for a few thousand rows.
    content_widget_->hide();
    // Each widget is deleted while it is still first in the layout, which then drops its item at once;
    // taken out first, each deletion made the layout look through all the rows left.
    while (QLayoutItem* item = content_layout_->itemAt(0)) {
        if (QWidget* widget = item->widget()) {
            delete widget;
        } else {
            // The stretch at the end of the rows has no widget. takeAt passes ownership of the
            // item to the caller, hence the delete.
            delete content_layout_->takeAt(0);
        }
    }
    // Nothing is said of the lists before they answered.
    if (loading_categories_) {
        content_widget_->show();
        return;
    }
    const std::vector<Category>& list = categories(tab_name);
    if (list.empty()) {
        auto* empty = new QLabel(text("no_categories_found"));
        empty->setWordWrap(true);
        empty->setStyleSheet(QStringLiteral("color: #888; padding: 20px;"));
        content_layout_->addWidget(empty);
        content_widget_->show();
        return;
    }
    const LockRow::Look look = LockRow::Look::of_theme(tabs_theme() == QLatin1String("light"));
    // Taken from the edited object and not from the database, so presses that are not yet saved
    // survive a change of tab. A tab without a member gives a null pointer, which ids_of turns
    // into an empty set.
    const std::unordered_set<std::string> hidden = ids_of(hidden_categories_.if_contains(tab_name));
    // Read and scaled once per build, not for each hidden row.
    const QPixmap lock = LockRow::lock_picture();
    for (const Category& category : list) {
        auto* row = new LockRow(category.id, tab_name, hidden.contains(category.id), category.name, lock, look,
                                content_widget_);
        connect(row, &LockRow::pressed, this, &ParentalControlDialog::toggle_category_lock);
        content_layout_->addWidget(row);
    }
    // Takes up the spare height when the list is shorter than the area, so the rows stay together
    // at the top.
    content_layout_->addStretch();
    content_widget_->show();
}

// Updates the pressed row in place and leaves the list standing: display_categories would delete
// the very row whose signal is being handled.
void ParentalControlDialog::toggle_category_lock(LockRow* row) {
    const bool hidden = !row->is_hidden();
    row->set_hidden(hidden);
    // operator[] adds a null member if the tab has none, as after reading "{}", and the check
    // below turns that into a list as well.
    boost::json::value& member = hidden_categories_[row->tab_name()];
    // A stored member that is no list hides nothing; the first press makes it one.
    if (!member.is_array()) member = boost::json::array();
    boost::json::array& ids = member.get_array();
    // Compares text, because a stored id may be a number while the row holds a string: a stored 7
    // matches the row "7".
    const auto same = [&row](const boost::json::value& v) { return py::str(v) == row->cat_id(); };
    if (hidden) {
        // Adds the id, as a string, unless an entry with the same text is there already.
        if (std::none_of(ids.begin(), ids.end(), same)) ids.emplace_back(boost::json::string(row->cat_id()));
    } else {
        // Removes each match and not just the first: unhiding "7" in [7, "7", 9] leaves [9]. erase
        // returns the position after the removed element, so the iterator advances by itself only
        // when nothing was removed.
        for (auto it = ids.begin(); it != ids.end();) it = same(*it) ? ids.erase(it) : it + 1;
    }
}

void ParentalControlDialog::save_and_close() {
    // Left open when the choice could not be stored: the user is told why, and may try again or cancel.
    if (save_hidden_categories()) accept();
}

// The cast gives null for the stretch and for the label of an empty tab, so the result is empty
// while the lists load and when a tab has no categories.
std::vector<LockRow*> ParentalControlDialog::rows() const {
    std::vector<LockRow*> out;
    for (int i = 0; i < content_layout_->count(); ++i) {
        if (auto* row = qobject_cast<LockRow*>(content_layout_->itemAt(i)->widget())) out.push_back(row);
    }
    return out;
}

}  // namespace zelvo
