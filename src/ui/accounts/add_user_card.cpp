#include "ui/accounts/add_user_card.h"

#include "utils/language.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace zelvo {
namespace {

const QString LABEL_STYLE = QStringLiteral("font-size: %1px; color: #666; background: transparent; border: none;");

}  // namespace

AddUserCard::AddUserCard(const LanguageManager* lang, QWidget* parent) : QFrame(parent), lang_(lang) {
    setObjectName(QStringLiteral("add_user_card"));
    setFixedSize(200, 250);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 20);
    layout->setSpacing(0);

    layout->addStretch();
    plus_lbl_ = new QLabel(QStringLiteral("+"));
    plus_lbl_->setObjectName(QStringLiteral("plus_lbl"));
    plus_lbl_->setAlignment(Qt::AlignCenter);
    plus_lbl_->setStyleSheet(LABEL_STYLE.arg(64));
    layout->addWidget(plus_lbl_);
    layout->addStretch();

    caption_lbl_ = new QLabel(lang_ ? lang_->get("add_user") : QStringLiteral("Kullanıcı Ekle"));
    caption_lbl_->setObjectName(QStringLiteral("caption_lbl"));
    caption_lbl_->setAlignment(Qt::AlignCenter);
    caption_lbl_->setStyleSheet(LABEL_STYLE.arg(16));
    layout->addWidget(caption_lbl_);

    apply_theme(QStringLiteral("dark"));
}

void AddUserCard::apply_theme(const QString& theme_name) {
    const bool light = theme_name == QLatin1String("light");
    // By name: a bare QFrame rule would also reach the labels, which are frames too.
    setStyleSheet(QStringLiteral("QFrame#add_user_card { background: transparent; border: 2px dashed %1;"
                                 " border-radius: 15px; }"
                                 " QFrame#add_user_card:hover { border-color: %2; background: %3; }")
                      .arg(light ? QStringLiteral("#CCC") : QStringLiteral("#555"),
                           light ? QStringLiteral("#999") : QStringLiteral("#888"),
                           light ? QStringLiteral("#F8F8F8") : QStringLiteral("#1a1a1a")));
}

void AddUserCard::mousePressEvent(QMouseEvent* event) {
    // Accepted, so that the press goes no further, and the signal comes last: its handler may delete
    // this card (a window restart during the dialog it opens), and nothing may touch it after that.
    event->accept();
    Q_EMIT clicked();
}

}  // namespace zelvo
