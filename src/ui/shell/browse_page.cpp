#include "ui/shell/browse_page.h"

#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/watch_history.h"
#include "ui/shell/main_window.h"
#include "utils/language.h"
#include "utils/py_compat.h"

#include <boost/json/value.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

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
    current_theme_ = QString::fromStdString(main_window_->db().get_setting("theme", "dark").value_or(""));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* top = new QHBoxLayout;
    auto* back = new QPushButton(lang_->get("back"));
    back->setObjectName(QStringLiteral("back_btn"));
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QPushButton::clicked, this, [this] { main_window_->switch_page(QStringLiteral("home")); });
    top->addWidget(back);
    title_label_ = new QLabel;
    title_label_->setObjectName(QStringLiteral("title_label"));
    top->addWidget(title_label_, 1);
    layout->addLayout(top);
    status_label_ = new QLabel(lang_->get("loading"));
    status_label_->setObjectName(QStringLiteral("status_label"));
    status_label_->setTextFormat(Qt::PlainText);
    status_label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(status_label_, 1);

    if (data_manager_) {
        connections_.push_back(
            connect(data_manager_.get(), &DataManager::data_loaded, this, &BrowsePage::on_data_loaded));
        connections_.push_back(
            connect(data_manager_.get(), &DataManager::data_ready, this, &BrowsePage::on_data_ready));
    }
    apply_theme(current_theme_);
}

BrowsePage::~BrowsePage() = default;

void BrowsePage::set_title(const QString& title) { title_label_->setText(title); }

void BrowsePage::load_data() {
    if (is_deactivated() || !data_manager_) return;
    load_requested_ = true;
    data_manager_->load_data_async(data_type_);
}

void BrowsePage::apply_theme(const QString& theme_name) {
    current_theme_ = theme_name;
    const bool light = is_light(theme_name);
    setStyleSheet(QStringLiteral("QWidget#%1 { background-color: %2; } QLabel { color: %3; }")
                      .arg(objectName(), light ? QStringLiteral("#F8F8F8") : QStringLiteral("#000000"),
                           light ? QStringLiteral("#333") : QStringLiteral("white")));
    title_label_->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold;"));
}

void BrowsePage::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    if (!load_requested_) load_data();
}

void BrowsePage::go_quiet() {
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
}

void BrowsePage::show_catalogue(const CataloguePayload& data) {
    catalogue_ = data;
    std::size_t count = 0;
    if (const auto* object = data->if_object()) {
        if (const auto* streams = object->if_contains("streams"); streams && streams->is_array()) {
            count = streams->get_array().size();
        }
    }
    status_label_->setText(QStringLiteral("%1 (%2)").arg(lang_->get("all").toUpper()).arg(count));
}

void BrowsePage::on_data_loaded(const QString& data_type, const CataloguePayload& data) {
    if (data_type != data_type_) return;
    // Nothing cached yet: this page fetches the catalogue itself.
    if (!data || !py::truthy(*data)) {
        data_manager_->update_data(data_type_);
        return;
    }
    show_catalogue(data);
}

void BrowsePage::on_data_ready(const QString& data_type, const CataloguePayload& data) {
    if (data_type != data_type_ || !data) return;
    show_catalogue(data);
}

}  // namespace zelvo
