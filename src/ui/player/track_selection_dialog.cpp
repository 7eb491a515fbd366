#include "ui/player/track_selection_dialog.h"

#include "utils/py_compat.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace zelvo {
namespace {

// The heading's transparent background keeps a host's own style sheet from showing through it, and
// the entries' own text colour keeps the light window's list rule (#333 entries) from reaching them.
const char* const STYLE = R"(
QDialog { background-color: #1E1E1E; color: white; border: 1px solid #333; }
QLabel { background-color: transparent; color: white; font-size: 16px; font-weight: bold; }
QListWidget { background-color: #252525; border: none; border-radius: 5px; color: #DDD; font-size: 14px; }
QListWidget::item { padding: 10px; border-bottom: 1px solid #333; color: #DDD; }
QListWidget::item:selected { background-color: #E50914; color: white; }
QListWidget::item:hover { background-color: #333; }
QPushButton {
    background-color: #333; color: white; border: none; padding: 8px 15px; border-radius: 5px; font-weight: bold;
}
QPushButton:hover { background-color: #444; }
)";

// Length of the well-formed UTF-8 sequence at i (no overlong forms, surrogates or values past
// U+10FFFF), or 0.
std::size_t utf8_sequence_length(const std::string& bytes, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else return 0;
    if (i + length > bytes.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

// Track names come from the stream as bytes; a byte that is not part of valid UTF-8 shows as "\xNN"
// so that the entry stays readable instead of failing.
QString decode_name(const std::string& bytes) {
    QString text;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) {
            text += QStringLiteral("\\x%1").arg(static_cast<unsigned char>(bytes[i]), 2, 16, QLatin1Char('0'));
            ++i;
            continue;
        }
        text += QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(length));
        i += length;
    }
    return text;
}

QString display_name(const std::optional<std::string>& name, int id, bool subtitles) {
    // Every run of brackets, parentheses, "-", "_" and decimal digits of any script becomes one blank.
    static const QRegularExpression noise(QStringLiteral(R"([\[\]\(\)\-_\d]+)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    const QString cleaned = (name ? decode_name(*name) : QString()).replace(noise, QStringLiteral(" ")).trimmed();
    const QByteArray utf8 = cleaned.toUtf8();
    const std::string lowered = py::lower(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (lowered.find("tur") != std::string::npos) return QStringLiteral("Turkish");
    if (lowered.find("eng") != std::string::npos) return QStringLiteral("English");
    if (!cleaned.isEmpty()) return cleaned;
    return (subtitles ? QStringLiteral("Subtitle ") : QStringLiteral("Audio ")) + QString::number(id);
}

}  // namespace

TrackSelectionDialog::TrackSelectionDialog(QWidget* parent, const QString& title, const TrackList& tracks,
                                           int current_track_id)
    : QDialog(parent), selected_track_id_(current_track_id) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setWindowTitle(title);
    setFixedSize(300, 400);
    setStyleSheet(QString::fromLatin1(STYLE));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(15);
    layout->setContentsMargins(20, 20, 20, 20);

    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    list_widget_ = new QListWidget(this);
    list_widget_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(list_widget_);

    // Highlighting only: the list is neither scrolled to the entry nor given it as current item.
    const auto add_entry = [&](const QString& text, int id) {
        auto* item = new QListWidgetItem(text, list_widget_);
        item->setData(Qt::UserRole, id);
        if (id == current_track_id) item->setSelected(true);
    };
    const bool subtitles = title.contains(QString::fromUtf8("Altyazı"));
    if (subtitles) add_entry(QString::fromUtf8("Devre Dışı"), -1);
    for (const Track& track : tracks) {
        if (track.id == -1) continue;  // the engine's own "off" entry
        add_entry(display_name(track.name, track.id, subtitles), track.id);
    }
    connect(list_widget_, &QListWidget::itemClicked, this, &TrackSelectionDialog::on_item_clicked);

    auto* close_button = new QPushButton(QStringLiteral("Kapat"), this);
    close_button->setCursor(Qt::PointingHandCursor);
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(close_button);
}

void TrackSelectionDialog::on_item_clicked(QListWidgetItem* item) {
    selected_track_id_ = item->data(Qt::UserRole).toInt();
    accept();
}

}  // namespace zelvo
