/*
 * Shows the stored accounts as a grid of buttons and signs in with the one clicked. The
 * constructor builds the fixed parts, then load_users fills the grid from the database and
 * apply_theme colours the page. A card passes its account id to switch_user, which asks the main
 * window to sign in and records the account as active only after that succeeds; a failure ends in
 * a message box over this page.
 */
#include "ui/users_page.h"

#include "core/database.h"
#include "ui/custom_message_box.h"
#include "utils/language.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zelvo {
namespace {

// Four cards of 200 with three gaps of 20 make a full row 860 pixels wide.
constexpr int COLUMNS = 4;

// The account name when it holds more than blanks, else the user name.
QString display_name(const AccountRecord& account) {
    // Trimming serves the test only: " Ann " is returned with its blanks, while a name of blanks
    // alone falls back to the user name.
    const QString name = QString::fromStdString(account.account_name);
    return name.trimmed().isEmpty() ? QString::fromStdString(account.username) : name;
}

}  // namespace

UsersPage::UsersPage(MainWindow* main_window)
    : main_window_(main_window), db_(&main_window->db()), lang_(main_window->lang()) {
    current_theme_ = main_window_->current_theme().value_or(QStringLiteral("dark"));
    setObjectName(QStringLiteral("users_page"));
    // A QWidget subclass does not paint a style sheet's background by itself; without this the
    // page colour set in apply_theme would not show.
    setAttribute(Qt::WA_StyledBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 20);
    top->addStretch();
    // Only a window that is signed in when the page is built has a home to go back to.
    if (main_window_->user_data()) {
        auto* home = new QPushButton(lang_->get("home"));
        home->setObjectName(QStringLiteral("home_btn"));
        home->setCursor(Qt::PointingHandCursor);
        connect(home, &QPushButton::clicked, this, [this] { main_window_->switch_page(QStringLiteral("home")); });
        top->addWidget(home);
        home_label_ = new QLabel(lang_->get("main_menu"));
        home_label_->setObjectName(QStringLiteral("home_label"));
        top->addWidget(home_label_);
    }
    layout->addLayout(top);

    title_label_ = new QLabel(lang_->get("select_user"));
    title_label_->setObjectName(QStringLiteral("title_label"));
    title_label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(title_label_);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#user_grid { background: transparent; border: none; }"));
    auto* container = new QWidget;
    container->setObjectName(QStringLiteral("user_grid"));
    grid_layout_ = new QGridLayout(container);
    grid_layout_->setSpacing(20);
    grid_layout_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    scroll->setWidget(container);
    layout->addWidget(scroll, 1);

    // Both calls come last because they use the grid layout and the title label without a null
    // check.
    load_users();
    apply_theme(current_theme_);
}

void UsersPage::load_users() {
    // takeAt hands over the front item and moves the rest up, so index 0 is taken until nothing is
    // left.
    while (QLayoutItem* item = grid_layout_->takeAt(0)) {
        // Later: a card may be the sender of the click that led here.
        if (QWidget* card = item->widget()) card->deleteLater();
        // The layout item does not own its card, so each needs its own deletion.
        delete item;
    }
    int position = 0;
    for (const AccountRecord& account : db_->get_users()) {
        auto* card = new QPushButton(display_name(account));
        card->setObjectName(QStringLiteral("user_card"));
        card->setCursor(Qt::PointingHandCursor);
        card->setFixedSize(200, 150);
        // The id is captured by value because the click comes after this loop's record is gone.
        connect(card, &QPushButton::clicked, this, [this, id = account.id] { switch_user(id); });
        // Position 5, the sixth account, lands in row 1, column 1.
        grid_layout_->addWidget(card, position / COLUMNS, position % COLUMNS);
        ++position;
    }
}

void UsersPage::switch_user(std::int64_t user_id) {
    const LoginResult result = main_window_->on_user_login(user_id);
    if (result.success) {
        db_->set_active_user(user_id);
        return;
    }
    QString message = lang_->get("check_credentials");
    if (result.error) message += QStringLiteral("\n\nHata: ") + QString::fromStdString(*result.error);
    CustomMessageBox::show_info(this, lang_->get("error"), message);
}

void UsersPage::apply_theme(const QString& theme_name) {
    current_theme_ = theme_name;
    const bool light = theme_name == QLatin1String("light");
    const QString text = light ? QStringLiteral("#333") : QStringLiteral("white");
    // The object names keep these rules to the page and its cards; the title and the home label
    // get their own sheets below.
    setStyleSheet(QStringLiteral("QWidget#users_page { background-color: %1; }"
                                 "QPushButton#user_card { background-color: %2; color: %3; border: %4;"
                                 " border-radius: 10px; font-size: 16px; font-weight: bold; }")
                      .arg(light ? QStringLiteral("#F8F8F8") : QStringLiteral("#000000"),
                           light ? QStringLiteral("#FFFFFF") : QStringLiteral("#2B2B2B"), text,
                           light ? QStringLiteral("1px solid #DDD") : QStringLiteral("none")));
    title_label_->setStyleSheet(
        QStringLiteral("font-size: 28px; font-weight: bold; color: %1; margin-bottom: 20px;").arg(text));
    // Null when the page was built with nobody signed in.
    if (home_label_) {
        home_label_->setStyleSheet(
            QStringLiteral("color: %1; font-weight: bold; font-size: 14px; margin-left: 5px;").arg(text));
    }
}

}  // namespace zelvo
