#include "ui/shell/browse_page.h"

#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/watch_history.h"
#include "ui/widgets/failure_notice.h"
#include "utils/language.h"
#include "utils/resource.h"

#include <boost/json/value.hpp>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QPixmap>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>

namespace zelvo {
namespace {

bool is_light(const QString& theme) { return theme == QLatin1String("light"); }

}  // namespace

BrowsePage::BrowsePage(QString data_type, MainWindow* main_window, std::shared_ptr<DataManager> data_manager,
                       std::shared_ptr<WatchHistory> watch_history, std::shared_ptr<FavoritesManager> fav_manager)
    : lang_(main_window->lang()),
      data_type_(std::move(data_type)),
      main_window_(main_window),
      api_(main_window->api()),
      data_manager_(std::move(data_manager)),
      watch_history_(watch_history ? std::move(watch_history) : std::make_shared<WatchHistory>()),
      fav_manager_(fav_manager ? std::move(fav_manager) : std::make_shared<FavoritesManager>()) {
    setObjectName(data_type_ + QStringLiteral("_page"));
    setAttribute(Qt::WA_StyledBackground);
    current_theme_ = QString::fromStdString(main_window_->db().setting_or_last_known("theme", "dark").value_or(""));

    if (data_manager_) {
        // Downloads first, then cache loads, so that a page connected to both sees them in that order.
        connections_.push_back(connect(data_manager_.get(), &DataManager::data_ready, this,
                                       [this](const QString& type, const CataloguePayload& data) {
                                           on_data_updated(type, data);
                                       }));
        connections_.push_back(connect(data_manager_.get(), &DataManager::data_loaded, this,
                                       [this](const QString& type, const CataloguePayload& data) {
                                           on_data_loaded(type, data);
                                       }));
    }
}

BrowsePage::~BrowsePage() = default;

QLabel* BrowsePage::new_logo_label(const QString& object_name) {
    auto* logo = new QLabel;
    if (!object_name.isEmpty()) logo->setObjectName(object_name);
    const QPixmap picture(resource_qpath("images/logo.png"));
    if (!picture.isNull()) logo->setPixmap(picture.scaled(150, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return logo;
}

void BrowsePage::start_at_top(QAbstractScrollArea* view) {
    const QScopedValueRollback moving(starting_at_top_, true);
    view->verticalScrollBar()->setValue(0);
}

void BrowsePage::load_data() {
    if (is_deactivated() || !data_manager_) return;
    // The last catalogue that came could not be kept: the cache holds an older one or none, so the
    // catalogue is fetched again, to be shown and saved.
    if (data_manager_->is_unsaved(data_type_)) data_manager_->update_data(data_type_);
    else data_manager_->load_data_async(data_type_);
}

void BrowsePage::apply_theme(const QString& theme_name) {
    current_theme_ = theme_name;
    const bool light = is_light(theme_name);
    setStyleSheet(QStringLiteral("QWidget#%1 { background-color: %2; } QLabel { color: %3; }")
                      .arg(objectName(), light ? QStringLiteral("#F8F8F8") : QStringLiteral("#000000"),
                           light ? QStringLiteral("#333") : QStringLiteral("white")));
}

void BrowsePage::showEvent(QShowEvent* event) {
    if (!is_data_loaded_) {
        on_first_show();
        load_data();
        // Set before any answer: the first show asks once, whatever the load brings.
        is_data_loaded_ = true;
    } else if (data_manager_ && data_manager_->is_unsaved(data_type_)) {
        // What the page lists could not be kept on disk: each open tries again until it is.
        load_data();
    } else if (hidden_unknown_ && !is_deactivated()) {
        // The list was built without its categories: each open tries again until they are known.
        rebuild_category_list();
    }
    Page::showEvent(event);
}

void BrowsePage::hideEvent(QHideEvent* event) {
    hidden_unknown_told_ = false;
    Page::hideEvent(event);
}

browse_query::HiddenCategories BrowsePage::hidden_categories() {
    browse_query::HiddenCategories hidden =
        browse_query::hidden_category_ids(main_window_->db(), data_type_.toStdString());
    hidden_unknown_ = hidden.unknown.has_value();
    // A list built while the page is not shown (the loads after a sign-in) is told when it shows.
    if (hidden.unknown && isVisible() && !hidden_unknown_told_) {
        hidden_unknown_told_ = true;
        // Queued: the list is being built, and a modal box must not run in the middle of that.
        QTimer::singleShot(0, this, [this, failure = *hidden.unknown] {
            tell_database_failure(this, DatabaseAccess::hidden_categories, failure);
        });
    }
    return hidden;
}

void BrowsePage::go_quiet() {
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
}

const boost::json::object* BrowsePage::usable_catalogue(const CataloguePayload& data) {
    if (!data) return nullptr;
    const auto* object = data->if_object();
    return object && !object->empty() ? object : nullptr;
}

void BrowsePage::on_data_loaded(const QString& data_type, const CataloguePayload& data) {
    if (data_type != data_type_ || is_deactivated()) return;
    // Nothing usable cached (none, {} or not an object): this page fetches the catalogue itself.
    if (!usable_catalogue(data)) {
        if (data_manager_) data_manager_->update_data(data_type_);
        return;
    }
    process_data(data);
    is_data_loaded_ = true;
}

void BrowsePage::on_data_updated(const QString& data_type, const CataloguePayload& data) {
    if (data_type != data_type_ || is_deactivated() || !data || !data->is_object()) return;
    process_data(data);
}

void BrowsePage::process_data(const CataloguePayload& data) { (void)data; }

}  // namespace zelvo
