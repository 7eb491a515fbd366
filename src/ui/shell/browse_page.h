#pragma once

#include "core/catalogue_payload.h"
#include "ui/shell/page.h"

#include <QMetaObject>
#include <QString>

#include <memory>
#include <vector>

class QLabel;
class QShowEvent;

namespace zelvo {

class DataManager;
class XtreamAPI;
class FavoritesManager;
class LanguageManager;
class MainWindow;
class WatchHistory;

// What the live, movies and series pages share: the catalogue of one data type, asked of the data
// manager on the first show or by load_data, downloaded when the cache holds nothing.
class BrowsePage : public Page {
    Q_OBJECT
public:
    // The managers are the main window's of the sign-in that built the page; a missing history or
    // favourites store is made here.
    BrowsePage(QString data_type, MainWindow* main_window, std::shared_ptr<DataManager> data_manager,
               std::shared_ptr<WatchHistory> watch_history, std::shared_ptr<FavoritesManager> fav_manager);
    ~BrowsePage() override;

    const QString& data_type() const { return data_type_; }
    MainWindow* main_window() const { return main_window_; }
    const std::shared_ptr<XtreamAPI>& api() const { return api_; }
    const std::shared_ptr<DataManager>& data_manager() const { return data_manager_; }
    const std::shared_ptr<WatchHistory>& watch_history() const { return watch_history_; }
    const std::shared_ptr<FavoritesManager>& fav_manager() const { return fav_manager_; }
    const QString& current_theme() const { return current_theme_; }
    // The catalogue shown, null before one arrived.
    const CataloguePayload& catalogue() const { return catalogue_; }

    // Asks the data manager for the cached catalogue; the answer comes as data_loaded. A quiet page
    // asks nothing.
    virtual void load_data();
    void apply_theme(const QString& theme_name) override;

protected:
    void showEvent(QShowEvent* event) override;
    void go_quiet() override;
    // A catalogue arrived, from the cache or from a download.
    virtual void show_catalogue(const CataloguePayload& data);
    void set_title(const QString& title);

    const LanguageManager* lang_;

private:
    void on_data_loaded(const QString& data_type, const CataloguePayload& data);
    void on_data_ready(const QString& data_type, const CataloguePayload& data);

    QString data_type_;
    MainWindow* main_window_;
    std::shared_ptr<XtreamAPI> api_;
    std::shared_ptr<DataManager> data_manager_;
    std::shared_ptr<WatchHistory> watch_history_;
    std::shared_ptr<FavoritesManager> fav_manager_;
    QString current_theme_;
    CataloguePayload catalogue_;
    bool load_requested_ = false;
    std::vector<QMetaObject::Connection> connections_;

    QLabel* title_label_ = nullptr;
    QLabel* status_label_ = nullptr;
};

}  // namespace zelvo
