#pragma once

#include "ui/widgets/elided_label.h"

#include <boost/json/object.hpp>

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTextOption>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QNetworkAccessManager;
class QPushButton;
class QTextEdit;
class QTimer;

namespace zelvo {

class FavoritesManager;
class ImageLoader;
class XtreamAPI;

// The modal details of one series: poster, title, rating, genre, plot and cast, the favourite
// button, and the episodes of the chosen season. The series info is fetched off the GUI thread 100 ms
// after construction and shown when it answers (details_loaded). A season's rows are added in batches
// across turns of the event loop, the rows in view first (episode_rows_added). A row's Play button ends the dialog accepted with that episode in
// selected_episode; the dialog plays nothing itself. Theme and texts come from the parent page.
class SeriesDetailsDialog : public QDialog {
    Q_OBJECT
public:
    // series_data: a series record, or a history card's metadata (name, series_id, stream_icon).
    SeriesDetailsDialog(QWidget* parent, boost::json::object series_data, std::shared_ptr<XtreamAPI> api,
                        std::shared_ptr<FavoritesManager> fav_manager);
    ~SeriesDetailsDialog() override;

    // Where a dialog of this size stands on the available area: centred, 20 px lower, never closer than
    // 20 px to the bottom unless that would put it above the area, then 20 px below the area's top.
    static QPoint placement(const QRect& available, const QSize& size);

    const boost::json::object& series_data() const { return series_data_; }
    const QString& current_theme() const { return current_theme_; }
    const boost::json::value& series_id() const { return series_id_; }
    const boost::json::object& episodes() const { return episodes_; }
    const std::optional<boost::json::object>& selected_episode() const { return selected_episode_; }
    ImageLoader* image_loader() const { return image_loader_; }
    // The one network manager that the thumbnail loaders of all episode rows share.
    QNetworkAccessManager* thumbnail_network();

    QPushButton* close_btn() const { return close_btn_; }
    QFrame* container() const { return container_; }
    QLabel* poster_lbl() const { return poster_lbl_; }
    QLabel* title_lbl() const { return title_lbl_; }
    ElidedLabel* rating_lbl() const { return rating_lbl_; }
    ElidedLabel* genre_lbl() const { return genre_lbl_; }
    QTextEdit* desc() const { return desc_; }
    QLabel* cast_lbl() const { return cast_lbl_; }
    ElidedLabel* genre_lbl_2() const { return genre_lbl_2_; }
    QComboBox* season_combo() const { return season_combo_; }
    QPushButton* fav_btn() const { return fav_btn_; }
    QLabel* ep_header_lbl() const { return ep_header_lbl_; }
    QListWidget* ep_list() const { return ep_list_; }

    void update_fav_btn_style();
    void toggle_favorite();
    void load_poster(const QString& url);
    void on_poster_loaded(const QPixmap& pixmap);
    void load_details();
    void on_season_changed();
    void apply_theme(const QString& theme_name);
    void play_episode(const boost::json::object& episode_data);
    void on_episode_clicked(QListWidgetItem* item);
    // Whether the series info was asked for and has not answered yet.
    bool loading_details() const { return details_waiting_; }
    // Whether rows near the view are still to be added.
    bool adding_episode_rows() const;

Q_SIGNALS:
    // The series info answered (or failed) and what it gave is shown.
    void details_loaded();
    // Every row in and near the view has its widget.
    void episode_rows_added();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The parent's text of the key, or the fixed Turkish one when the parent offers no texts.
    QString text(const char* key, const char* turkish) const;
    void build_layout(const QString& theme);
    // What the labels show of the answer's info, worked out on the request's thread: a provider's
    // plot may be megabytes long.
    struct InfoTexts {
        QString rating, genre, plot, cast, cover;
        QTextOption::WrapMode plot_wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
    };
    static std::optional<InfoTexts> info_texts(const boost::json::value& answer);
    void show_info(const InfoTexts& texts);
    void show_details(boost::json::value answer);
    // Drops the season's rows still to be added: they point into episodes_.
    void stop_episode_rows();
    // Gives the rows in view their widgets at once, and those near the view over later turns.
    void follow_view();
    void add_episode_rows();
    void add_episode_row(std::size_t index);
    // The rows in view, first and past the last.
    std::pair<std::size_t, std::size_t> rows_in_view() const;

    boost::json::object series_data_;
    std::shared_ptr<XtreamAPI> api_;
    std::shared_ptr<FavoritesManager> fav_manager_;
    QString current_theme_;
    boost::json::value series_id_;
    boost::json::object episodes_;
    std::optional<boost::json::object> selected_episode_;
    ImageLoader* image_loader_ = nullptr;
    QNetworkAccessManager* thumbnail_network_ = nullptr;
    bool details_waiting_ = false;
    // The sorted episodes of the season on show. Only rows in and near the view have a widget: a list
    // lays out every row widget it holds whenever one is added or it scrolls, which for a season of
    // thousands of rows would hold the window for seconds.
    std::vector<const boost::json::object*> season_rows_;
    std::vector<bool> row_added_;
    QTimer* rows_timer_ = nullptr;

    QPushButton* close_btn_ = nullptr;
    QFrame* container_ = nullptr;
    QLabel* poster_lbl_ = nullptr;
    QLabel* title_lbl_ = nullptr;
    ElidedLabel* rating_lbl_ = nullptr;
    ElidedLabel* genre_lbl_ = nullptr;
    QTextEdit* desc_ = nullptr;
    QLabel* cast_lbl_ = nullptr;
    ElidedLabel* genre_lbl_2_ = nullptr;
    QComboBox* season_combo_ = nullptr;
    QPushButton* fav_btn_ = nullptr;
    QLabel* ep_header_lbl_ = nullptr;
    QListWidget* ep_list_ = nullptr;
};

}  // namespace zelvo
