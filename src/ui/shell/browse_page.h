#pragma once

#include "core/browse_query.h"
#include "core/catalogue_payload.h"
#include "core/category_id.h"
#include "ui/shell/dialog_context.h"
#include "ui/shell/main_window.h"
#include "ui/shell/page.h"

#include <QMetaObject>
#include <QString>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class QAbstractScrollArea;
class QHideEvent;
class QLabel;
class QShowEvent;

namespace zelvo {

class DataManager;
class XtreamAPI;
class FavoritesManager;
class LanguageManager;
class WatchHistory;

// What the live, films and series pages share: the managers of the sign-in that built the page and
// the catalogue flow of one data type. The first show asks the data manager for the cached
// catalogue; a cache that holds nothing usable (none, an empty object or not an object at all) asks
// for one download, whose answer comes as data_ready. A catalogue that came but could not be saved
// is shown, and every later show fetches it again until it is saved.
class BrowsePage : public Page, public DialogContext {
    Q_OBJECT
public:
    // The managers are the main window's of the sign-in that built the page; a missing history or
    // favourites store is made here.
    BrowsePage(QString data_type, MainWindow* main_window, std::shared_ptr<DataManager> data_manager,
               std::shared_ptr<WatchHistory> watch_history, std::shared_ptr<FavoritesManager> fav_manager);
    ~BrowsePage() override;

    const QString& data_type() const { return data_type_; }
    const std::shared_ptr<XtreamAPI>& api() const { return api_; }
    const std::shared_ptr<DataManager>& data_manager() const { return data_manager_; }
    const std::shared_ptr<WatchHistory>& watch_history() const { return watch_history_; }
    const std::shared_ptr<FavoritesManager>& fav_manager() const { return fav_manager_; }
    const QString& theme() const { return current_theme_; }
    bool is_data_loaded() const { return is_data_loaded_; }

    // Asks the data manager for the cached catalogue; the answer comes as data_loaded. A quiet page
    // asks nothing.
    virtual void load_data();
    void apply_theme(const QString& theme_name) override;

    // The category whose items the page shows (nullopt when none is chosen), and a reload of one
    // category's items: the settings page uses them after it cleared the history or the favourites.
    virtual std::optional<CategoryId> shown_category() const { return std::nullopt; }
    virtual void reload_category(const CategoryId& id) { (void)id; }

    // DialogContext: the page's own theme and texts, the main window as application context.
    std::optional<QString> current_theme() const override { return current_theme_; }
    const LanguageManager* lang() const override { return lang_; }
    const MainWindow* main_window() const override { return main_window_; }
    MainWindow* main_window() { return main_window_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void go_quiet() override;

    // What parental control hides on this page, read for a category list being built. When that
    // cannot be known the user is told, once per opening of the page, and its next opening builds
    // the list again.
    browse_query::HiddenCategories hidden_categories();
    // Builds the category list again from the catalogue shown and shows its first row; pages that
    // list categories implement it.
    virtual void rebuild_category_list() {}

    // Called at the first show, before the load is asked for (pages log here).
    virtual void on_first_show() {}
    // The data manager's answers, for every data type; the defaults act on the page's own only.
    virtual void on_data_loaded(const QString& data_type, const CataloguePayload& data);
    virtual void on_data_updated(const QString& data_type, const CataloguePayload& data);
    // A catalogue that is an object arrived, from the cache or from a download; pages show it.
    virtual void process_data(const CataloguePayload& data);

    // The payload when it is a non-empty object, else null: what counts as a usable cache.
    static const boost::json::object* usable_catalogue(const CataloguePayload& data);

    // The logo of a page's top bar, with the object name given (none when empty).
    static QLabel* new_logo_label(const QString& object_name);

    // The next batch of a list shown a batch at a time: [first, second) from `loaded`, at most `size`
    // long, empty once all of `total` are shown. `loaded` moves past it at once, so that a scroll
    // signal raised while its rows are added does not add them twice.
    template <typename Count>
    static std::pair<Count, Count> take_batch(Count& loaded, std::type_identity_t<Count> size,
                                              std::type_identity_t<Count> total) {
        if (loaded >= total) return {loaded, loaded};
        const Count begin = loaded;
        loaded = std::min(loaded + size, total);
        return {begin, loaded};
    }

    // A list filled anew starts at its top, before its first batch is laid out. Left at the old list's
    // scroll value, it would show part way down once laid out, and both that value cut back to the new
    // range and the page's top-up would read it as a scroll near the end and add batches. The move
    // sends a scroll signal of its own, which must add nothing.
    void start_at_top(QAbstractScrollArea* view);
    // True while start_at_top moves a view: its scroll signal is then not the user's.
    bool starting_at_top() const { return starting_at_top_; }

    const LanguageManager* lang_;
    QString current_theme_;
    bool is_data_loaded_ = false;

private:
    QString data_type_;
    MainWindow* main_window_;
    std::shared_ptr<XtreamAPI> api_;
    std::shared_ptr<DataManager> data_manager_;
    std::shared_ptr<WatchHistory> watch_history_;
    std::shared_ptr<FavoritesManager> fav_manager_;
    std::vector<QMetaObject::Connection> connections_;
    bool starting_at_top_ = false;
    // The category list shown was built without knowing what is hidden.
    bool hidden_unknown_ = false;
    // That was told while the page shows.
    bool hidden_unknown_told_ = false;
};

}  // namespace zelvo
