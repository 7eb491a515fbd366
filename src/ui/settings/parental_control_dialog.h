#pragma once

#include "core/database_failure.h"

#include <boost/json/object.hpp>

#include <QDialog>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace zelvo {

class Database;
class LanguageManager;
class LockRow;
class XtreamAPI;

// Lets the user hide categories of the three catalogues from the browse pages. The constructor reads
// the setting hidden_categories and asks for the three category lists off the GUI thread; the rows
// appear when they answer (categories_loaded). Presses change only the dialog's copy until Save
// writes it.
class ParentalControlDialog : public QDialog {
    Q_OBJECT
public:
    // A category as listed: its id in text form and its name.
    struct Category {
        std::string id;
        QString name;
    };

    // parent: the settings page; its main window gives the database, the client and the theme of the
    // tabs and rows.
    explicit ParentalControlDialog(QWidget* parent);
    // The same with the database and the client given; api may be null (no account tried yet).
    ParentalControlDialog(QWidget* parent, Database& db, std::shared_ptr<XtreamAPI> api);

    // The setting as an object: its members as stored, or "live", "movies" and "series" with empty
    // lists when it is not a JSON object.
    boost::json::object load_hidden_categories();
    // Whether the setting was stored; a failure is logged and told over the parent.
    bool save_hidden_categories();
    // Set when the constructor could not read the setting: the dialog then has nothing to show.
    const std::optional<DatabaseFailure>& read_failure() const { return read_failure_; }
    void load_all_categories();
    void switch_tab(const std::string& tab_name);
    void update_tab_styles();
    void display_categories(const std::string& tab_name);
    void toggle_category_lock(LockRow* row);
    void save_and_close();

    const boost::json::object& hidden_categories() const { return hidden_categories_; }
    const std::vector<Category>& categories(const std::string& tab_name) const;
    QPushButton* tab_live() const { return tab_live_; }
    QPushButton* tab_movies() const { return tab_movies_; }
    QPushButton* tab_series() const { return tab_series_; }
    QPushButton* btn_cancel() const { return btn_cancel_; }
    QPushButton* btn_save() const { return btn_save_; }
    QScrollArea* scroll() const { return scroll_; }
    QWidget* content_widget() const { return content_widget_; }
    QVBoxLayout* content_layout() const { return content_layout_; }
    // The rows of the tab on show, top to bottom.
    std::vector<LockRow*> rows() const;
    bool loading_categories() const { return loading_categories_; }

Q_SIGNALS:
    void categories_loaded();

private:
    QString text(const char* key) const;
    QString tabs_theme() const;

    const LanguageManager* lang_;
    Database* db_;
    std::shared_ptr<XtreamAPI> api_;
    boost::json::object hidden_categories_;
    std::optional<DatabaseFailure> read_failure_;
    std::map<std::string, std::vector<Category>> categories_cache_;
    bool loading_categories_ = false;
    std::string current_tab_ = "live";

    QPushButton* tab_live_ = nullptr;
    QPushButton* tab_movies_ = nullptr;
    QPushButton* tab_series_ = nullptr;
    QPushButton* btn_cancel_ = nullptr;
    QPushButton* btn_save_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_widget_ = nullptr;
    QVBoxLayout* content_layout_ = nullptr;
};

}  // namespace zelvo
