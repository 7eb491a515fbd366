/*
 * Shows a frameless window with a header, a scrolling column and a footer, and fills the column
 * from a background worker. The constructor puts a loading label into the column and starts the
 * worker last. The worker's finished signal leads to on_data_loaded, which swaps the label for
 * announcement cards or an empty note; its error signal leads to on_error, which writes into the
 * label instead. loading_lbl_ therefore tells whether results have come, and stop_listening cuts
 * the worker off when the dialog ends.
 */
#include "ui/home/announcements_dialog.h"

#include "ui/home/announcements_worker.h"
#include "ui/shell/dialog_context.h"
#include "ui/widgets/wrapped_label.h"
#include "ui/widgets/rich_text_label.h"
#include "ui/home/workers.h"
#include "utils/language.h"
#include "utils/py_compat.h"

#include <boost/json/value.hpp>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

namespace zelvo {
namespace {

// The colours of one theme, as style sheet fragments. card_border is a complete border value with
// width and style, not just a colour. The tables below are filled by position, so a field added or
// moved here must be added or moved in both.
struct Colors {
    const char* bg_color;
    const char* border_color;
    const char* text_color;
    const char* sub_text_color;
    const char* scroll_bg;
    const char* scroll_handle;
    const char* btn_hover;
    const char* footer_btn_bg;
    const char* footer_btn_hover;
    const char* footer_btn_text;
    const char* card_bg;
    const char* card_border;
    const char* title_color;
    const char* body_color;
};

constexpr Colors LIGHT{"#F8F8F8", "#CCC", "#333", "#666", "#DDD", "#AAA", "rgba(0,0,0,0.1)", "#E0E0E0",
                       "#D0D0D0", "#333", "#FFFFFF", "1px solid #CCC", "#333", "#444"};
constexpr Colors DARK{"#121212", "#333", "white", "#AAA", "#2B2B2B", "#555", "#333", "#333",
                      "#444", "white", "#1E1E1E", "1px solid #333", "#CCC", "#DDD"};

// Null becomes an empty text rather than a word for null, so a null title or date leaves its place
// blank. Other non-string values are written out through py::str.
QString text_of(const boost::json::value& value) {
    if (value.is_string()) {
        const boost::json::string& text = value.get_string();
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    if (value.is_null()) return {};
    return QString::fromStdString(py::str(value));
}

QPushButton* make_button(const QString& name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// The label must exist and both slots must be connected before the worker starts, so starting it
// comes last. lang_ may be null, in which case English texts are used here. The theme name is kept
// in current_theme_ because the cards, built later, choose their colours from it again.
AnnouncementsDialog::AnnouncementsDialog(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog),
      lang_(dialog_lang(parent)),
      current_theme_(dialog_theme(parent, ThemeOrder::main_window_only)) {
    // Any theme name other than "light" takes the dark table.
    const Colors& c = current_theme_ == QLatin1String("light") ? LIGHT : DARK;
    resize(600, 500);
    // The arguments fill %1 to %6 by position, and %3, the text colour, is used both for labels
    // and for hovered buttons. The zero height of add-line and sub-line removes the arrow buttons
    // of the scroll bar.
    setStyleSheet(QStringLiteral("QDialog { background-color: %1; border: 2px solid %2; border-radius: 10px; }"
                                 " QLabel { color: %3; }"
                                 " QScrollArea { border: none; background: transparent; }"
                                 " QScrollBar:vertical { border: none; background: %4; width: 8px; border-radius: 4px; }"
                                 " QScrollBar::handle:vertical { background: %5; border-radius: 4px; min-height: 20px; }"
                                 " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
                                 " QPushButton { background: transparent; color: %6; border: none;"
                                 " font-size: 16px; font-weight: bold; }"
                                 " QPushButton:hover { color: %3; }")
                      .arg(QLatin1String(c.bg_color), QLatin1String(c.border_color), QLatin1String(c.text_color),
                           QLatin1String(c.scroll_bg), QLatin1String(c.scroll_handle),
                           QLatin1String(c.sub_text_color)));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);

    auto* header = new QHBoxLayout;
    // This stretch and the one after the title centre the title in the space left of the close
    // button, not across the full window width.
    header->addStretch();
    auto* title = new QLabel(lang_ ? lang_->get("announcements") : QStringLiteral("Announcements"));
    title->setObjectName(QStringLiteral("title_label"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: %1;").arg(QLatin1String(c.text_color)));
    header->addWidget(title);
    header->addStretch();
    auto* close_x = make_button(QStringLiteral("close_x_btn"), QStringLiteral("✕"), this);
    close_x->setFixedSize(30, 30);
    // The button's own sheet takes precedence over the dialog's general button rule. The radius of
    // 15 is half of the fixed 30 pixel side, which makes the hover fill a circle.
    close_x->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                          " font-size: 16px; font-weight: bold; }"
                                          " QPushButton:hover { color: %2; background: %3; border-radius: 15px; }")
                               .arg(QLatin1String(c.sub_text_color), QLatin1String(c.text_color),
                                    QLatin1String(c.btn_hover)));
    // reject ends in done, as do the footer button and the Escape key, so these ways out all pass
    // through stop_listening.
    connect(close_x, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close_x);
    layout->addLayout(header);

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("scroll"));
    // The content follows the width of the viewport, so long texts have to wrap; the horizontal
    // scroll bar is switched off to match.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_widget_ = new QWidget;
    content_widget_->setObjectName(QStringLiteral("content_widget"));
    content_widget_->setStyleSheet(QStringLiteral("background: transparent;"));
    content_layout_ = new QVBoxLayout(content_widget_);
    // Keeps a few cards together at the top instead of spreading them over the height of the view.
    content_layout_->setAlignment(Qt::AlignTop);
    content_layout_->setSpacing(10);
    scroll_->setWidget(content_widget_);
    layout->addWidget(scroll_);

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    auto* close = make_button(QStringLiteral("close_btn"), lang_ ? lang_->get("close") : QStringLiteral("Close"), this);
    close->setFixedSize(100, 35);
    close->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none;"
                                        " border-radius: 5px; font-weight: bold; font-size: 14px; }"
                                        " QPushButton:hover { background-color: %3; }")
                             .arg(QLatin1String(c.footer_btn_bg), QLatin1String(c.footer_btn_text),
                                  QLatin1String(c.footer_btn_hover)));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(close);
    footer->addStretch();
    layout->addLayout(footer);

    loading_lbl_ = new QLabel(lang_ ? lang_->get("loading") : QStringLiteral("Loading..."));
    loading_lbl_->setObjectName(QStringLiteral("loading_lbl"));
    // on_error later puts a text from outside into this same label, so it is fixed to plain text
    // here and wraps when the message is long.
    loading_lbl_->setTextFormat(Qt::PlainText);
    loading_lbl_->setAlignment(Qt::AlignCenter);
    loading_lbl_->setWordWrap(true);
    loading_lbl_->setStyleSheet(
        QStringLiteral("color: %1; font-style: italic;").arg(QLatin1String(c.sub_text_color)));
    content_layout_->addWidget(loading_lbl_);

    // The worker is on its own: it may outlive the dialog, and what it says after the dialog has
    // closed is heard by no one.
    worker_ = new AnnouncementsWorker;
    // Both connections are made before the start, so that no result or error can come before
    // someone listens.
    connect(worker_, &AnnouncementsWorker::finished, this, &AnnouncementsDialog::on_data_loaded);
    connect(worker_, &AnnouncementsWorker::error, this, &AnnouncementsDialog::on_error);
    start_detached(worker_);
}

// Covers a dialog destroyed without being closed through done. After done this does nothing, since
// worker_ is already null.
AnnouncementsDialog::~AnnouncementsDialog() { stop_listening(); }

// QDialog's accept and reject both arrive here. Listening stops before the base class hides the
// dialog and emits its own signals, so code reacting to those no longer sees the cards change.
void AnnouncementsDialog::done(int result) {
    stop_listening();
    QDialog::done(result);
}

// The null signal and null slot match every connection from the worker to this dialog. The worker
// itself is neither stopped nor deleted; clearing worker_ makes a second call harmless.
void AnnouncementsDialog::stop_listening() {
    if (worker_) disconnect(worker_, nullptr, this, nullptr);
    worker_ = nullptr;
}

void AnnouncementsDialog::on_data_loaded(const boost::json::array& data) {
    if (loading_lbl_) {
        content_layout_->removeWidget(loading_lbl_);
        // deleteLater acts only once control is back in the event loop, so the label is hidden now
        // to keep it from being painted among the cards. The null pointer then makes a later
        // on_error return at once.
        loading_lbl_->hide();
        loading_lbl_->deleteLater();
        loading_lbl_ = nullptr;
    }
    const Colors& c = current_theme_ == QLatin1String("light") ? LIGHT : DARK;

    if (data.empty()) {
        auto* empty = new QLabel(QStringLiteral("Henüz duyuru yok."));
        empty->setObjectName(QStringLiteral("empty_lbl"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: #666; font-size: 14px; margin-top: 20px;"));
        content_layout_->addWidget(empty);
        return;
    }

    for (const boost::json::value& record : data) {
        // Only objects are announcements; anything else in the list is not shown.
        if (!record.is_object()) continue;
        const boost::json::object& fields = record.get_object();
        // if_contains gives null for an absent field, which is different from a field holding
        // null: without a title the card says "Başlık Yok", with a null title it stays blank. The
        // pointers refer into data and are used only within this call.
        const boost::json::value* title = fields.if_contains("title");
        const boost::json::value* created_at = fields.if_contains("created_at");
        const boost::json::value* content = fields.if_contains("content");

        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("announcement_card"));
        // By name, so that the fill and border stay on the card and do not reach its labels.
        card->setStyleSheet(QStringLiteral("QFrame#announcement_card { background-color: %1; border-radius: 8px;"
                                           " border: %2; }")
                                .arg(QLatin1String(c.card_bg), QLatin1String(c.card_border)));
        auto* card_layout = new QVBoxLayout(card);
        card_layout->setSpacing(5);

        auto* top = new QHBoxLayout;
        // The service's texts are shown as they are, never read as markup; only the body may carry
        // formatting, in a document that loads nothing.
        auto* title_lbl = new WrappedLabel(title ? text_of(*title) : QStringLiteral("Başlık Yok"));
        title_lbl->setObjectName(QStringLiteral("card_title"));
        title_lbl->setTextFormat(Qt::PlainText);
        title_lbl->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px; color: %1;"
                                                " border: none; background: transparent;")
                                     .arg(QLatin1String(c.title_color)));
        // The factor 1 gives the title the spare width of the row, while the date keeps the width
        // it needs.
        top->addWidget(title_lbl, 1);
        top->addStretch();
        // Only the first ten characters are shown, so "2024-05-17T09:30:00Z" becomes "2024-05-17";
        // an absent date gives an empty label. The string is kept in a named variable because day
        // is only a view into it.
        const std::string date = created_at ? text_of(*created_at).toStdString() : std::string();
        const std::string_view day = py::head(date, 10);
        auto* date_lbl = new QLabel(QString::fromUtf8(day.data(), static_cast<qsizetype>(day.size())));
        date_lbl->setObjectName(QStringLiteral("card_date"));
        date_lbl->setTextFormat(Qt::PlainText);
        date_lbl->setStyleSheet(QStringLiteral("color: #888; font-size: 12px; border: none; background: transparent;"));
        // Keeps the date level with the first line when a long title wraps over several.
        top->addWidget(date_lbl, 0, Qt::AlignTop);
        card_layout->addLayout(top);

        auto* content_lbl = new RichTextLabel;
        content_lbl->setObjectName(QStringLiteral("card_content"));
        content_lbl->setStyleSheet(QStringLiteral("font-size: 14px; color: %1; border: none; background: transparent;")
                                       .arg(QLatin1String(c.body_color)));
        content_lbl->set_line_height(1.4);
        const QString body = content ? text_of(*content) : QString();
        // Qt's heuristic looks for something like a tag: "<b>Hi</b>" is taken as formatted, "a <
        // b" as plain. Plain bodies get their own path because line breaks read as HTML would
        // collapse into spaces.
        if (Qt::mightBeRichText(body))
            content_lbl->set_rich_text(body);
        else
            content_lbl->set_plain_text(body);
        card_layout->addWidget(content_lbl);

        // Cards follow the order of the array. The layout makes the card a child of
        // content_widget_, so it and its labels are deleted together with the dialog.
        content_layout_->addWidget(card);
    }
}

// Does nothing once results have replaced the label. Otherwise the message takes the place of the
// loading text, and the new style sheet replaces the old one whole, so the italics go as well as
// the grey.
void AnnouncementsDialog::on_error(const QString& err) {
    if (!loading_lbl_) return;
    loading_lbl_->setText(QStringLiteral("Bağlantı Hatası: ") + err);
    loading_lbl_->setStyleSheet(QStringLiteral("color: #E50914;"));
}

}  // namespace zelvo
