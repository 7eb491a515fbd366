/*
 * Builds one episode row in its constructor, left to right: picture frame, title with an optional
 * running time, Play button. The texts are read from the row's own copy of the episode record, and
 * the colours follow the theme name given. The picture comes later, when the loader's signal
 * brings it to set_thumbnail. A click on the button passes the record to the dialog's
 * play_episode, which stores a copy and closes the dialog.
 */
#include "ui/series/episode_item_widget.h"

#include "core/image_loader.h"
#include "core/series_info.h"
#include "ui/series/series_details_dialog.h"
#include "ui/shell/dialog_context.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/label_picture.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvo {
namespace {

struct RowColours {
    const char* title;
    const char* frame;
    const char* button;
    const char* button_text;
    const char* button_border;
    const char* button_hover;
    const char* button_hover_border;
};

// Only the exact name "light" gives the light set; any other name gets the dark one. Both sets are
// function statics, so the reference stays valid after the call.
const RowColours& colours_for(const QString& theme) {
    static const RowColours light{"#333", "#DDD", "#E0E0E0", "#333", "1px solid #CCC", "#D6D6D6", "1px solid #AAA"};
    static const RowColours dark{"white", "#000", "#444", "white", "1px solid #666", "#666", "1px solid #888"};
    return theme == QStringLiteral("light") ? light : dark;
}

// PlainText matters for text from the provider: QLabel's default guesses the format and would
// render a text that looks like HTML as markup.
QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// The record is moved into episode_data_, so the body must read the member: the parameter no
// longer holds the episode.
EpisodeItemWidget::EpisodeItemWidget(boost::json::object episode_data, SeriesDetailsDialog* parent_dialog,
                                     const QString& theme_name, QWidget* parent)
    : QWidget(parent), episode_data_(std::move(episode_data)), parent_dialog_(parent_dialog), theme_(theme_name) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 5, 20, 5);
    layout->setSpacing(15);
    const RowColours& colours = colours_for(theme_);

    thumb_lbl_ = new QLabel(this);
    thumb_lbl_->setFixedSize(140, 80);
    // Stretches the picture to the 140 by 80 frame, whatever its proportions.
    thumb_lbl_->setScaledContents(true);
    thumb_lbl_->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #333;").arg(colours.frame));
    layout->addWidget(thumb_lbl_);

    auto* text_column = new QVBoxLayout();
    text_column->setAlignment(Qt::AlignVCenter);
    title_lbl_ = new ElidedLabel(QString::fromStdString(series_info::episode_title(episode_data_)), this);
    title_lbl_->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold; font-size: 14px; background-color: transparent;")
            .arg(colours.title));
    text_column->addWidget(title_lbl_);

    // The error and the text are checked apart: an error is only logged, and without text no label
    // is made and duration_lbl_ stays null.
    const series_info::Duration duration = series_info::running_time(episode_data_);
    if (duration.error)
        ZLOG_WARNING(get_logger("ui.series_page"), "Error parsing duration: {}", *duration.error);
    if (!duration.text.empty()) {
        duration_lbl_ = plain_label(QString::fromStdString(duration.text), this);
        duration_lbl_->setStyleSheet(QStringLiteral("color: #aaa; font-size: 12px; background-color: transparent;"));
        text_column->addWidget(duration_lbl_);
    }
    layout->addLayout(text_column);
    layout->addStretch();

    // The language is asked of the dialog's parent, not of the row's own. With no dialog or no
    // language the caption is the Turkish one.
    const LanguageManager* lang = dialog_lang(parent_dialog ? parent_dialog->parentWidget() : nullptr);
    play_btn_ = new QPushButton(QStringLiteral("  ") + (lang ? lang->get("watch") : QStringLiteral("İzle")), this);
    play_btn_->setCursor(Qt::PointingHandCursor);
    // At least 100 wide, wider where a language's caption needs it. The padding is the button's own:
    // the light window's sheet gives every button 20px on each side, which cut longer captions short
    // ("Ansehe").
    play_btn_->setMinimumWidth(100);
    play_btn_->setFixedHeight(40);
    play_btn_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    play_btn_->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: %3; "
                                            "border-radius: 5px; font-weight: bold; font-size: 14px; "
                                            "padding: 0px 10px; }"
                                            "QPushButton:hover { background-color: %4; border: %5; }")
                                 .arg(colours.button, colours.button_text, colours.button_border,
                                      colours.button_hover, colours.button_hover_border));
    connect(play_btn_, &QPushButton::clicked, this, &EpisodeItemWidget::on_play_clicked);
    layout->addWidget(play_btn_);

    const std::string url = series_info::thumbnail_url(episode_data_);
    if (!url.empty()) {
        // Owned by the row, so a picture that arrives after the row went is never shown. The rows of
        // one dialog share its network manager: a manager of their own would start a thread each.
        image_loader_ = parent_dialog ? new ImageLoader(parent_dialog->thumbnail_network(), this) : new ImageLoader(this);
        // Connected before the load starts, so that no picture can arrive unheard.
        connect(image_loader_, &ImageLoader::poster_loaded, this, &EpisodeItemWidget::set_thumbnail);
        image_loader_->load_image(QString::fromStdString(url), nullptr, scaled_label_size(thumb_lbl_));
    }
}

// A null picture is ignored, so the frame keeps its background or the picture it had.
void EpisodeItemWidget::set_thumbnail(const QPixmap& pixmap) {
    if (!pixmap.isNull()) thumb_lbl_->setPixmap(pixmap);
}

// parent_dialog_ is a QPointer: once the dialog is destroyed it reads null and the click does
// nothing.
void EpisodeItemWidget::on_play_clicked() {
    if (parent_dialog_) parent_dialog_->play_episode(episode_data_);
}

}  // namespace zelvo
