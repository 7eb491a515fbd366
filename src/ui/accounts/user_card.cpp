/*
 * Lays out a fixed-size tile with a picture, a name and a two-button bar, and turns presses into
 * signals that carry the id given at construction. The constructor creates the child widgets and
 * ends with apply_theme, which needs them to exist and may be called again later to restyle them
 * in place. The tile changes no account itself; acting on a press is left to whoever is connected.
 */
#include "ui/accounts/user_card.h"

#include "ui/shell/styles.h"
#include "ui/widgets/elided_label.h"
#include "utils/resource.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvo {
namespace {

// Two buttons of 99 and the bar's spacing of 1 make 199, which fits the card's width of 200. The
// icon size set below is an upper limit: a smaller picture is not enlarged.
QPushButton* make_action_button(const char* object_name, const char* picture) {
    auto* button = new QPushButton;
    button->setObjectName(QString::fromLatin1(object_name));
    button->setFixedSize(99, 60);
    // A missing picture leaves the button blank but working.
    button->setIcon(QIcon(resource_qpath(picture)));
    button->setIconSize(QSize(32, 32));
    return button;
}

// The corner is a style sheet property name. Each button rounds only its outer bottom corner, so
// that the hover tint follows the bar's own 10px rounding. The tint darkens the light bar and
// lightens the dark one.
QString action_button_style(const char* corner, bool light) {
    return QStringLiteral(
               "QPushButton { border: none; background: transparent; %1: 10px; }"
               " QPushButton:hover { background: %2; }")
        .arg(QLatin1String(corner),
             light ? QStringLiteral("rgba(0, 0, 0, 0.1)") : QStringLiteral("rgba(255, 255, 255, 0.1)"));
}

}  // namespace

UserCard::UserCard(std::int64_t user_id, const QString& name, bool is_active, QWidget* parent)
    : QFrame(parent), user_id_(user_id) {
    Q_UNUSED(is_active);
    setObjectName(QStringLiteral("user_card"));
    setFixedSize(200, 240);

    auto* layout = new QVBoxLayout(this);
    // No side or bottom margin, so that the action bar can span the card's width and sit at its
    // foot.
    layout->setContentsMargins(0, 20, 0, 0);
    layout->setSpacing(10);

    avatar_lbl_ = new QLabel;
    avatar_lbl_->setObjectName(QStringLiteral("avatar_lbl"));
    avatar_lbl_->setFixedSize(80, 80);
    avatar_lbl_->setAlignment(Qt::AlignCenter);
    // A picture that is missing or unreadable gives a null pixmap, and the label falls back to a
    // character on a grey disc: a radius of 40px is half of the label's 80.
    const QPixmap avatar(resource_qpath("images/acount.png"));
    if (!avatar.isNull()) {
        // The proportions are kept inside the 64 by 64 box, so a picture of 128 by 96 becomes 64
        // by 48.
        avatar_lbl_->setPixmap(avatar.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        avatar_lbl_->setStyleSheet(QStringLiteral("background: transparent; border-radius: 40px; border: none;"));
    } else {
        avatar_lbl_->setText(QStringLiteral("👤"));
        avatar_lbl_->setStyleSheet(QStringLiteral("background: #444; border-radius: 40px; font-size: 40px;"));
    }
    layout->addWidget(avatar_lbl_, 0, Qt::AlignCenter);

    // Account names come from providers and imports: never read as markup.
    name_lbl_ = new ElidedLabel(name);
    name_lbl_->setObjectName(QStringLiteral("name_lbl"));
    name_lbl_->setAlignment(Qt::AlignCenter);
    layout->addWidget(name_lbl_);
    layout->addStretch();

    actions_frame_ = new QFrame;
    actions_frame_->setObjectName(QStringLiteral("actions_frame"));
    actions_frame_->setFixedHeight(60);
    auto* actions = new QHBoxLayout(actions_frame_);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(1);
    btn_edit_ = make_action_button("btn_edit", "images/edit.png");
    btn_del_ = make_action_button("btn_del", "images/delete.png");
    // The lambda drops the button's checked flag and sends the id instead. With the card as
    // context object, the connection ends when the card is destroyed.
    connect(btn_edit_, &QPushButton::clicked, this, [this] { Q_EMIT edit_clicked(user_id_); });
    connect(btn_del_, &QPushButton::clicked, this, [this] { Q_EMIT delete_clicked(user_id_); });
    actions->addWidget(btn_edit_);
    actions->addWidget(btn_del_);
    layout->addWidget(actions_frame_);

    // Has to come after the name label, the bar and both buttons exist, because it uses their
    // pointers unchecked. A card for the light theme needs another call from its owner.
    apply_theme(QStringLiteral("dark"));
}

// Each call replaces the earlier style sheets, so repeated switching does not pile up rules. The
// comparison is case-sensitive, and the avatar keeps the look the constructor gave it in either
// theme.
void UserCard::apply_theme(const QString& theme_name) {
    const bool light = theme_name == QLatin1String("light");
    setStyleSheet(Styles::get_card_style(theme_name));
    name_lbl_->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold; font-size: 16px; background: transparent; border: none;")
            .arg(light ? QStringLiteral("#333") : QStringLiteral("white")));
    // The top corners are squared explicitly: the card's own frame rule would round them too.
    actions_frame_->setStyleSheet(QStringLiteral("QFrame#actions_frame { background-color: %1;"
                                                 " border-bottom-left-radius: 10px;"
                                                 " border-bottom-right-radius: 10px; border-top-left-radius: 0px;"
                                                 " border-top-right-radius: 0px; border: none; }")
                                      .arg(light ? QStringLiteral("#E0E0E0") : QStringLiteral("#3E3E3E")));
    btn_edit_->setStyleSheet(action_button_style("border-bottom-left-radius", light));
    btn_del_->setStyleSheet(action_button_style("border-bottom-right-radius", light));
}

void UserCard::mousePressEvent(QMouseEvent* event) {
    // Accepted, so that the press goes no further, and the signal comes last: its handler may delete
    // this card (a window restart during the dialog it opens), and nothing may touch it after that.
    event->accept();
    // The id is passed by value, so the handler's copy stays valid even if the card is gone.
    Q_EMIT clicked(user_id_);
}

}  // namespace zelvo
