#pragma once

#include "ui/widgets/elided_label.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QDialog>
#include <QString>

#include <memory>

class QFrame;
class QLabel;
class QPixmap;
class QPushButton;
class QTextEdit;

namespace zelvo {

class FavoritesManager;
class ImageLoader;
class XtreamAPI;

// The modal details of one film: poster, title, rating, year, category, plot, cast and genre, with a
// watch button (accepts), a favourite toggle and a close button (rejects). The film info is asked for
// 100 ms after construction, off the GUI thread, and shown when it answers, each of its texts up to
// its first 100,000 characters. Theme and texts come from the parent page; the dialog plays nothing
// itself.
class MovieDetailsDialog : public QDialog {
    Q_OBJECT
public:
    // movie_data: the film record, kept as given (a copy with storage of its own).
    MovieDetailsDialog(QWidget* parent, boost::json::object movie_data, const QString& category_name,
                       std::shared_ptr<XtreamAPI> api, std::shared_ptr<FavoritesManager> fav_manager);
    ~MovieDetailsDialog() override;

    const boost::json::object& movie_data() const { return movie_data_; }
    const boost::json::value& stream_id() const { return stream_id_; }
    const QString& current_theme() const { return current_theme_; }
    ImageLoader* image_loader() const { return image_loader_; }

    QPushButton* close_btn() const { return close_btn_; }
    QFrame* container() const { return container_; }
    QLabel* poster_lbl() const { return poster_lbl_; }
    QLabel* title_lbl() const { return title_lbl_; }
    ElidedLabel* rating_lbl() const { return rating_lbl_; }
    ElidedLabel* year_lbl() const { return year_lbl_; }
    ElidedLabel* cat_lbl() const { return cat_lbl_; }
    QTextEdit* desc() const { return desc_; }
    QLabel* cast_lbl() const { return cast_lbl_; }
    QLabel* genre_lbl() const { return genre_lbl_; }
    QPushButton* play_btn() const { return play_btn_; }
    QPushButton* fav_btn() const { return fav_btn_; }

    void update_fav_btn_style();
    void toggle_favorite();
    void load_poster(const QString& url);
    void on_poster_loaded(const QPixmap& pixmap);
    // Asks for the film info; the labels change when it answers, unless the dialog is gone by then.
    void load_details();

Q_SIGNALS:
    // The film info request answered and what it held is shown (the construction texts stay when it
    // held none).
    void details_answered();

private:
    // The parent's text of the key, or the fixed Turkish one when the parent offers no texts.
    QString text(const char* key, const char* turkish) const;
    void build_details(QWidget* details_widget, const QString& category_name);

    boost::json::object movie_data_;
    std::shared_ptr<XtreamAPI> api_;
    std::shared_ptr<FavoritesManager> fav_manager_;
    boost::json::value stream_id_;
    QString current_theme_;
    ImageLoader* image_loader_ = nullptr;

    QPushButton* close_btn_ = nullptr;
    QFrame* container_ = nullptr;
    QLabel* poster_lbl_ = nullptr;
    QLabel* title_lbl_ = nullptr;
    ElidedLabel* rating_lbl_ = nullptr;
    ElidedLabel* year_lbl_ = nullptr;
    ElidedLabel* cat_lbl_ = nullptr;
    QTextEdit* desc_ = nullptr;
    QLabel* cast_lbl_ = nullptr;
    QLabel* genre_lbl_ = nullptr;
    QPushButton* play_btn_ = nullptr;
    QPushButton* fav_btn_ = nullptr;
};

}  // namespace zelvo
