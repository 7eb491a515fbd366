/*
 * Builds a frameless window that shows a text above a cancel and an accept button, and separately
 * fetches that text over HTTP. The two halves meet only in AgreementText: load_agreement turns a
 * good answer or a failure into a text with its format, and the constructor lets that format
 * choose how the label reads it. The fetch therefore has to be finished before the dialog is
 * built, since the constructor fills the label once. The user's choice leaves through QDialog's
 * accept and reject.
 */
#include "ui/accounts/agreement_dialog.h"

#include "core/dialog_text.h"
#include "core/http_client.h"
#include "core/xtream_api.h"
#include "ui/shell/dialog_context.h"
#include "ui/shell/styles.h"
#include "ui/widgets/rich_text_label.h"
#include "utils/constants.h"
#include "utils/py_compat.h"

#include <boost/json.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>
#include <exception>
#include <stdexcept>
#include <string_view>

namespace zelvo {
namespace {

// The button starts without a parent; the dialog takes ownership once the row holding it joins the
// dialog's layout. The background goes into the style sheet as Latin-1 text, so it has to be a
// colour in style sheet notation, such as "#333".
QPushButton* make_button(const QString& name, const QString& text, const char* background) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("background-color: %1; color: white;").arg(QLatin1String(background)));
    return button;
}

}  // namespace

AgreementDialog::AgreementDialog(const AgreementText& agreement, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setWindowTitle(QStringLiteral("Kullanıcı Sözleşmesi"));
    setFixedSize(700, 550);
    const QString theme = dialog_theme(parent, ThemeOrder::own_only);
    setStyleSheet(Styles::get_dialog_style(theme) +
                  QStringLiteral("QScrollArea { border: none; background: transparent; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->setContentsMargins(30, 30, 30, 30);

    auto* heading = new QLabel(QStringLiteral("Kullanıcı Sözleşmesi"));
    heading->setObjectName(QStringLiteral("heading"));
    heading->setAlignment(Qt::AlignCenter);
    // White would vanish on the light theme's background: there the heading takes the theme's text colour.
    heading->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold; color: %1;")
                               .arg(theme == QLatin1String("light") ? QStringLiteral("#333") : QStringLiteral("#fff")));
    layout->addWidget(heading);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("agreement_scroll"));
    // The content follows the viewport's width, which lets the text wrap there. With the
    // horizontal bar switched off, anything wider would have no scroll bar to reach it.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Dark in both themes. The scroll bar gets a look of its own: the area's background alone would
    // leave it half styled, with bare arrow boxes.
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea QWidget { background-color: #1a1a1a; border-radius: 5px; }"
        " QScrollBar:vertical { border: none; background: #1a1a1a; width: 10px; margin: 0px; }"
        " QScrollBar::handle:vertical { background: #444444; min-height: 20px; border-radius: 5px; }"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"));
    content_widget_ = new QWidget;
    content_widget_->setObjectName(QStringLiteral("content_widget"));
    content_layout_ = new QVBoxLayout(content_widget_);
    content_layout_->setContentsMargins(15, 15, 15, 15);
    agreement_label_ = new RichTextLabel;
    agreement_label_->setObjectName(QStringLiteral("agreement_label"));
    agreement_label_->setStyleSheet(QStringLiteral("color: #ccc; font-size: 13px;"));
    agreement_label_->set_line_height(1.6);
    // Markup is read only when the format says rich text; every other format, Qt::AutoText
    // included, takes the plain path.
    if (agreement.format == Qt::RichText) {
        agreement_label_->set_rich_text(agreement.text);
    } else {
        agreement_label_->set_plain_text(agreement.text);
    }
    content_layout_->addWidget(agreement_label_);
    // Takes up the spare height, so that a one-line failure text stays at the top of the area.
    content_layout_->addStretch();
    // The scroll area owns the content from here on. Its layout is already in place, as
    // QScrollArea needs it to be before setWidget.
    scroll->setWidget(content_widget_);
    // The stretch factor gives this row the height the others leave: 550 less two margins of 30
    // and two gaps of 20 is 450 for heading, text and buttons together.
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btn_cancel_ = make_button(QStringLiteral("btn_cancel"), QStringLiteral("İptal Et ve Çık"), "#333");
    btn_accept_ = make_button(QStringLiteral("btn_accept"), QStringLiteral("Kabul Ediyorum"), "#555");
    connect(btn_cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_accept_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(btn_cancel_);
    buttons->addWidget(btn_accept_);
    buttons->addStretch();
    layout->addLayout(buttons);
}

// A bad status or an empty text returns early with a message of its own, while exceptions from the
// request, the decoding or the type checks share the handler at the end. Returns that give only a
// text keep the default plain format; the successful one alone asks for rich text.
AgreementText AgreementDialog::load_agreement(std::chrono::milliseconds timeout) {
    try {
        HttpClient client;
        HttpOptions options;
        options.timeout = timeout;
        // A small answer like the provider's: a service that trickles a byte now and then must not keep
        // the click waiting for minutes, and what arrives is laid out on the GUI thread.
        options.deadline = timeout * SMALL_ANSWER_DEADLINE_FACTOR;
        // With the default time-out of 5000 ms the deadline set above is 15000 ms, and this limit
        // is 16,777,216 bytes.
        options.max_body_bytes = SMALL_ANSWER_MAX_BYTES;
        const HttpResponse response = client.get(service_url() + "/api/device/agreement", {}, options);
        // Tested before the body is decoded, so an error page that is no JSON gives this message
        // and not a decoding error.
        if (response.status != 200) return {QStringLiteral("Sözleşme yüklenemedi.")};
        const boost::json::value answer = response.json();
        if (!answer.is_object()) throw std::runtime_error("the answer is not a JSON object");
        const boost::json::value& text = py::get(answer, "text", py::none());
        // Emptiness is tested before the type: a value that counts as empty gives the not-found
        // text whatever its type, and only a non-empty value that is no string becomes an error.
        if (!py::truthy(text)) return {QStringLiteral("Sözleşme metni bulunamadı.")};
        if (!text.is_string()) throw std::runtime_error("'text' is not a string");
        const boost::json::string& html = text.get_string();
        // The view carries its length, so a zero character inside the text does not end it early.
        // It points into the decoded answer, which stays alive until the result is built.
        return {dialog_text::shown(std::string_view(html.data(), html.size())), Qt::RichText};
    } catch (const std::exception& error) {
        // The description is outside text: shown plain, never as markup.
        return {QStringLiteral("Sözleşme yüklenirken hata oluştu: ") + QString::fromUtf8(error.what())};
    }
}

}  // namespace zelvo
