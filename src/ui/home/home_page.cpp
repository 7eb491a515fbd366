/*
 * Builds the home page, with its top bar, the three catalogue tiles and the account line, and
 * connects it to the main window and the data manager. A tile's refresh click goes through
 * update_data to the data manager, whose update_finished signal comes back to on_update_finished
 * and ends that tile's loading look. Account data is fetched in the background, once for the
 * expiry text at construction and again for each account dialog. A one-second timer drives the
 * clock. go_quiet cuts the timers and signals when the page should stop reacting.
 */
#include "ui/home/home_page.h"

#include "core/background_request.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "ui/home/account_dialog.h"
#include "ui/home/announcements_dialog.h"
#include "ui/home/home_texts.h"
#include "ui/home/category_widget.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/waiting_click.h"
#include "utils/language.h"
#include "utils/resource.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <initializer_list>

namespace zelvo {
namespace {

// The look of the two bottom labels until apply_theme replaces it; it stays if the main window has
// no theme.
const QString LABEL_STYLE = QStringLiteral("color: #ccc; font-size: 16px; font-weight: bold;");

}  // namespace

// main_window and its language manager must not be null: both are used throughout the constructor.
// data_manager may be null; the tiles then get no time reader and update_data does nothing.
HomePage::HomePage(MainWindow* main_window, std::shared_ptr<DataManager> data_manager)
    : main_window_(main_window), lang_(main_window->lang()), data_manager_(std::move(data_manager)) {
    // Type selectors would have to name the namespace; the page's sheet picks it by name.
    setObjectName(QStringLiteral("home_page"));
    // A plain QWidget subclass paints the background of its style sheet only with this attribute;
    // without it the colours set in apply_theme would not show.
    setAttribute(Qt::WA_StyledBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(20);

    auto* top_bar = new QHBoxLayout;
    auto* logo = new QLabel;
    logo->setObjectName(QStringLiteral("logo"));
    const QPixmap logo_picture(resource_qpath("images/logo.png"));
    if (!logo_picture.isNull()) logo->setPixmap(logo_picture.scaledToHeight(75, Qt::SmoothTransformation));
    logo->setStyleSheet(QStringLiteral("background: transparent;"));
    top_bar->addWidget(logo);
    top_bar->addStretch();
    date_time_label_ = new QLabel;
    date_time_label_->setObjectName(QStringLiteral("date_time_label"));
    date_time_label_->setTextFormat(Qt::PlainText);
    date_time_label_->setAlignment(Qt::AlignCenter);
    date_time_label_->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: bold;"));
    top_bar->addWidget(date_time_label_);
    top_bar->addStretch();
    announcements_btn_ = make_icon_button("announcements_btn", "images/announcements.png");
    users_btn_ = make_icon_button("users_btn", "images/users.png");
    account_btn_ = make_icon_button("account_btn", "images/acount.png");
    settings_btn_ = make_icon_button("settings_btn", "images/settings.png");
    for (QPushButton* button : {announcements_btn_, users_btn_, account_btn_, settings_btn_}) top_bar->addWidget(button);
    connect(announcements_btn_, &QPushButton::clicked, this, &HomePage::show_announcements);
    connect(users_btn_, &QPushButton::clicked, this, [this] { main_window_->switch_page(QStringLiteral("users")); });
    connect(account_btn_, &QPushButton::clicked, this, &HomePage::show_account_info);
    connect(settings_btn_, &QPushButton::clicked, this,
            [this] { main_window_->switch_page(QStringLiteral("settings")); });
    layout->addLayout(top_bar);
    layout->addStretch();

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(20);
    live_widget_ = make_tile(lang_->get("live_tv"), "images/live.png", QStringLiteral("live"));
    movies_widget_ = make_tile(lang_->get("movies"), "images/movies.png", QStringLiteral("movies"));
    series_widget_ = make_tile(lang_->get("series"), "images/series.png", QStringLiteral("series"));
    for (CategoryWidget* tile : {live_widget_, movies_widget_, series_widget_}) tiles->addWidget(tile);
    layout->addLayout(tiles);
    layout->addStretch();

    auto* bottom_bar = new QHBoxLayout;
    expiration_label_ = new QLabel(lang_->get("expiration_date_loading"));
    expiration_label_->setObjectName(QStringLiteral("expiration_label"));
    const std::optional<AccountRecord>& account = main_window_->user_data();
    const QString account_name = account ? QString::fromStdString(account->account_name) : QStringLiteral("Unknown");
    // The name is the user's own: however long, it is cut to the room the bar leaves it.
    account_label_ = new ElidedLabel(lang_->get("account_label") + QStringLiteral(" : ") + account_name);
    account_label_->setObjectName(QStringLiteral("account_label"));
    for (QLabel* label : std::initializer_list<QLabel*>{expiration_label_, account_label_}) {
        // Plain text, so that an account name containing markup shows as it was typed.
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(LABEL_STYLE);
    }
    bottom_bar->addWidget(expiration_label_);
    bottom_bar->addStretch();
    bottom_bar->addWidget(account_label_);
    layout->addLayout(bottom_bar);

    // Started after expiration_label_ exists, because update_account_info writes the answer into
    // it. Until then the label shows the loading text.
    fetch_account_info();

    if (data_manager_) connect(data_manager_.get(), &DataManager::update_finished, this, &HomePage::on_update_finished);

    dt_timer_ = new QTimer(this);
    connect(dt_timer_, &QTimer::timeout, this, &HomePage::update_date_time);
    dt_timer_->start(1000);
    // The first tick comes a second later; this call fills the clock at once.
    update_date_time();

    // Comes last because apply_theme touches the labels and all three tiles.
    if (const std::optional<QString> theme = main_window_->current_theme()) apply_theme(*theme);
}

HomePage::~HomePage() = default;

QPushButton* HomePage::make_icon_button(const char* name, const char* picture) {
    auto* button = new QPushButton;
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    QString path = resource_qpath(picture);
    // A backslash is an escape character in a style sheet, so a Windows path would not survive
    // inside url().
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    button->setStyleSheet(QStringLiteral("QPushButton { border-image: url('%1'); background: transparent; }"
                                         " QPushButton:hover { background: rgba(255, 255, 255, 0.1); border-radius: 20px; }")
                              .arg(path));
    return button;
}

// data_type does triple duty: it is the key for the data manager, the name of the page that a
// click on the picture opens, and the start of the object name, as in "live_widget". A new tile
// also needs its case in tile_for, or its loading look would not be ended by on_update_finished.
CategoryWidget* HomePage::make_tile(const QString& title, const char* picture, const QString& data_type) {
    CategoryWidget::LastUpdateReader reader;
    if (data_manager_) {
        // Holds its own shared pointer, so the manager lives at least as long as the tile's
        // reader, whatever the page does with its copy.
        reader = [manager = data_manager_](const QString& type) { return manager->get_formatted_last_updated(type); };
    }
    auto* tile = new CategoryWidget(title, QLatin1String(picture), std::move(reader), data_type, *lang_);
    tile->setObjectName(data_type + QStringLiteral("_widget"));
    // data_type is captured by value: the parameter is a reference that may be gone by the time of
    // a click.
    connect(tile, &CategoryWidget::clicked, this, [this, data_type] { main_window_->switch_page(data_type); });
    connect(tile, &CategoryWidget::update_clicked, this, [this, data_type, tile] { update_data(data_type, tile); });
    return tile;
}

CategoryWidget* HomePage::tile_for(const QString& data_type) const {
    if (data_type == QLatin1String("live")) return live_widget_;
    if (data_type == QLatin1String("movies")) return movies_widget_;
    if (data_type == QLatin1String("series")) return series_widget_;
    return nullptr;
}

void HomePage::apply_theme(const QString& theme_name) {
    current_theme_ = theme_name;
    const bool light = theme_name == QLatin1String("light");
    // Selected by object name, so the background applies to the page alone; a bare declaration
    // would be inherited by the labels, buttons and tiles inside it.
    setStyleSheet(light ? QStringLiteral("QWidget#home_page { background-color: #F8F8F8; }")
                        : QStringLiteral("QWidget#home_page { background-color: #000000; }"));
    date_time_label_->setStyleSheet(light ? QStringLiteral("color: #333; background: transparent; font-size: 16px; font-weight: bold;")
                                          : QStringLiteral("color: white; background: transparent; font-size: 16px; font-weight: bold;"));
    expiration_label_->setStyleSheet(light ? QStringLiteral("color: #666; background: transparent; font-size: 16px; font-weight: bold;")
                                           : QStringLiteral("color: #ccc; background: transparent; font-size: 16px; font-weight: bold;"));
    account_label_->setStyleSheet(light ? QStringLiteral("color: #666; font-size: 16px; font-weight: bold;")
                                        : QStringLiteral("color: #ccc; background: transparent; font-size: 16px; font-weight: bold;"));
    for (CategoryWidget* tile : {live_widget_, movies_widget_, series_widget_}) tile->apply_theme(theme_name);
}

void HomePage::update_date_time() {
    const QDateTime now = QDateTime::currentDateTime();
    // Read at every tick, so that a change on the settings page shows within a second. A tick never
    // waits for a file that another program holds: it keeps the format last read or written.
    const std::optional<std::string> format =
        main_window_->db().setting_or_last_known("time_format", "24", Database::Wait::none);
    // The setting comes as an optional; without a value the clock falls back to "24", the same
    // default as in the query.
    date_time_label_->setText(home_texts::clock_text(now, *lang_, QString::fromStdString(format.value_or("24"))));
}

// Just passes the request on. The tile puts on the loading look by itself after its signal, and
// the end is reported through update_finished.
void HomePage::update_data(const QString& data_type, CategoryWidget*) {
    if (data_manager_) data_manager_->update_data(data_type);
}

void HomePage::on_update_finished(const QString& data_type, bool) {
    // Failed or not, and whoever started it: the tile stops and shows the time the cache now has.
    CategoryWidget* tile = tile_for(data_type);
    // A data type without a tile on this page needs no display.
    if (!tile) return;
    tile->stop_loading();
    tile->update_label();
}

void HomePage::show_account_info() {
    // account_wait_ is a weak pointer to the waiting mark of the request under way. The mark is
    // kept alive by the callback's copy after this method returns, so further clicks are ignored
    // until the callback releases it.
    if (!account_wait_.expired()) return;
    // The account of the moment of the click, as the sheet shows it.
    std::optional<AccountRecord> account = main_window_->user_data();
    auto wait = std::make_shared<WaitingClick>(account_btn_);
    account_wait_ = wait;
    background_request::run(
        this, [api = main_window_->api()] { return fetch_user_info(api.get()); },
        [this, wait, account = std::move(account)](const std::optional<boost::json::object>& info) mutable {
            // Released before the dialog opens: exec() does not return until the dialog is closed,
            // and the button would count as waiting for all that time.
            wait.reset();
            // The request may outlast the user's stay on the page; no dialog should open over
            // another page or a closed window.
            if (is_deactivated() || main_window_->closed()) return;
            // Without an answer the dialog still opens, with the account of the click and an empty
            // info object.
            AccountInfoDialog dialog(main_window_, account, info.value_or(boost::json::object()));
            dialog.exec();
        });
}

void HomePage::show_announcements() {
    // The page is passed as parent so that the dialog can take over its theme and language. It
    // lives on the stack and is gone once exec() returns.
    AnnouncementsDialog dialog(this);
    dialog.exec();
}

// Connected before the start, so that a quick answer is not missed. The thread runs detached from
// the page; worker_ is kept just so that go_quiet can cut the connection.
void HomePage::fetch_account_info() {
    auto* worker = new UserInfoWorker(main_window_->api());
    worker_ = worker;
    connect(worker, &UserInfoWorker::info_ready, this, &HomePage::update_account_info);
    start_detached(worker);
}

void HomePage::update_account_info(const boost::json::object& user_info) {
    expiration_label_->setText(home_texts::expiration_text(user_info, *lang_));
}

// Nothing under way is cancelled here: a running update or account fetch goes on, but its result
// no longer reaches the page. The tiles' spin timers are stopped directly, without stop_loading,
// so no closing animation is started. The request behind the account dialog is not covered by
// these calls; its callback makes its own check.
void HomePage::go_quiet() {
    dt_timer_->stop();
    for (CategoryWidget* tile : {live_widget_, movies_widget_, series_widget_}) tile->timer()->stop();
    if (data_manager_) disconnect(data_manager_.get(), nullptr, this, nullptr);
    if (worker_) disconnect(worker_, nullptr, this, nullptr);
}

}  // namespace zelvo
