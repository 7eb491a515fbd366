#pragma once

#include "ui/widgets/elided_label.h"

#include <boost/json/object.hpp>

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace zelvo {

class ImageLoader;
class SeriesDetailsDialog;

// One episode in the details dialog's list: thumbnail, number and title with the running time, and a
// Play button that hands the episode back to the dialog. Built without a parent; the dialog's list
// takes it. Its texts and colours never change after it is built: the dialog builds new rows instead.
class EpisodeItemWidget : public QWidget {
    Q_OBJECT
public:
    // parent: where the row will stand (the dialog's list passes its viewport, so that the row is
    // styled once rather than again when the list takes it); none for a row on its own.
    EpisodeItemWidget(boost::json::object episode_data, SeriesDetailsDialog* parent_dialog,
                      const QString& theme_name = QStringLiteral("dark"), QWidget* parent = nullptr);

    const boost::json::object& episode_data() const { return episode_data_; }
    const QString& theme() const { return theme_; }
    QLabel* thumb_lbl() const { return thumb_lbl_; }
    ElidedLabel* title_lbl() const { return title_lbl_; }
    // Null when the episode has no running time.
    QLabel* duration_lbl() const { return duration_lbl_; }
    QPushButton* play_btn() const { return play_btn_; }
    // Null when the episode has no thumbnail address.
    ImageLoader* image_loader() const { return image_loader_; }

    void set_thumbnail(const QPixmap& pixmap);
    void on_play_clicked();

private:
    boost::json::object episode_data_;
    QPointer<SeriesDetailsDialog> parent_dialog_;
    QString theme_;
    QLabel* thumb_lbl_ = nullptr;
    ElidedLabel* title_lbl_ = nullptr;
    QLabel* duration_lbl_ = nullptr;
    QPushButton* play_btn_ = nullptr;
    ImageLoader* image_loader_ = nullptr;
};

}  // namespace zelvo
