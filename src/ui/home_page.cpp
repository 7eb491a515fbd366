/*
 * Lays out the account name and clock above a row of buttons, each of which asks the main window
 * to switch to the page of its key. The constructor builds everything once, starts the clock timer
 * and applies the window's theme last; from then on only the timer, a theme change or go_quiet
 * alters the page.
 */
#include "ui/home_page.h"

#include "ui/main_window.h"
#include "utils/language.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zelvo {

// main_window must not be null: it is dereferenced already in the initialiser list, and the
// buttons use it at every click.
HomePage::HomePage(MainWindow* main_window, std::shared_ptr<DataManager> data_manager)
    : main_window_(main_window), lang_(main_window->lang()), data_manager_(std::move(data_manager)) {
    setObjectName(QStringLiteral("home_page"));
    // A QWidget subclass paints a style sheet background only with this attribute; the object name
    // set above is what the sheet's selector matches.
    setAttribute(Qt::WA_StyledBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);

    auto* top = new QHBoxLayout;
    const auto& account = main_window_->user_data();
    account_label_ = new QLabel(account ? QString::fromStdString(account->account_name) : QStringLiteral("Unknown"));
    account_label_->setObjectName(QStringLiteral("account_label"));
    // Keeps markup characters in an account name from being read as rich text.
    account_label_->setTextFormat(Qt::PlainText);
    top->addWidget(account_label_);
    top->addStretch();
    clock_label_ = new QLabel;
    clock_label_->setObjectName(QStringLiteral("clock_label"));
    top->addWidget(clock_label_);
    layout->addLayout(top);
    layout->addStretch();

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(20);
    // The key serves twice: "live" names the button "live_btn" and is the page asked for. The
    // click handler holds its own copy, since it outlives this constructor.
    const auto add_button = [&](const QString& text, const char* key) {
        auto* button = new QPushButton(text);
        button->setObjectName(QString::fromLatin1(key) + QStringLiteral("_btn"));
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumSize(180, 120);
        connect(button, &QPushButton::clicked, this,
                [this, page_key = QString::fromLatin1(key)] { main_window_->switch_page(page_key); });
        tiles->addWidget(button);
    };
    add_button(lang_->get("live_tv"), "live");
    add_button(lang_->get("movies"), "movies");
    add_button(lang_->get("series"), "series");
    add_button(lang_->get("settings"), "settings");
    add_button(lang_->get("switch_user"), "users");
    layout->addLayout(tiles);
    layout->addStretch();

    clock_timer_ = new QTimer(this);
    connect(clock_timer_, &QTimer::timeout, this, &HomePage::update_time);
    clock_timer_->start(1000);
    // Fills the label at once; the first tick comes only after a second.
    update_time();

    // With no theme set in the window, the member's default "dark" stays.
    if (const auto theme = main_window_->current_theme()) current_theme_ = *theme;
    apply_theme(current_theme_);
}

void HomePage::apply_theme(const QString& theme_name) {
    current_theme_ = theme_name;
    const bool light = theme_name == QLatin1String("light");
    setStyleSheet(QStringLiteral("QWidget#home_page { background-color: %1; } QLabel { color: %2; font-size: 18px; }")
                      .arg(light ? QStringLiteral("#F8F8F8") : QStringLiteral("#000000"),
                           light ? QStringLiteral("#333") : QStringLiteral("white")));
}

void HomePage::go_quiet() {
    clock_timer_->stop();
}

void HomePage::update_time() { clock_label_->setText(QTime::currentTime().toString(QStringLiteral("HH:mm"))); }

}  // namespace zelvo
