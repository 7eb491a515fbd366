/*
 * Shows the stored accounts as a grid of cards and carries out what a click on a card asks for.
 * Database reads and changes run at once, and load_users then rebuilds the grid from the table.
 * The agreement text and the sign-in instead go on in a continuation that holds a WaitingClick;
 * waiting_ only observes it, which is how add_user and switch_user know to ignore a click. Each
 * continuation lets go of the wait before it opens a modal box. Adding and editing share one
 * dialog, whose saver stores the entries while it is still open.
 */
#include "ui/accounts/users_page.h"

#include "core/background_request.h"
#include "core/database.h"
#include "core/database_failure.h"
#include "ui/accounts/agreement_dialog.h"
#include "ui/widgets/custom_message_box.h"
#include "ui/widgets/failure_notice.h"
#include "ui/accounts/users_page_add_dialog.h"
#include "ui/accounts/add_user_card.h"
#include "ui/accounts/user_card.h"
#include "ui/widgets/waiting_click.h"
#include "utils/logger.h"
#include "utils/language.h"
#include "utils/m3u_account.h"
#include "utils/mask.h"
#include "utils/resource.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace zelvo {
namespace {

// Turns a running position into a cell: position 5 gives row 5 / 4 = 1 and column 5 % 4 = 1.
constexpr int COLUMNS = 4;

// The account name when it holds more than blanks, else the user name.
QString display_name(const AccountRecord& account) {
    const QString name = QString::fromStdString(account.account_name);
    // Trimming serves only the test: a name of two blanks gives the user name, while " Home " is
    // returned with its blanks.
    return name.trimmed().isEmpty() ? QString::fromStdString(account.username) : name;
}

// Only asks the event loop to return; the code after the call still runs, so show_agreement has to
// return by itself.
void end_event_loop(int status) { QCoreApplication::exit(status); }

}  // namespace

// Takes database, language and theme from the window, with "dark" when the window names no theme.
// The theme is copied here and changes later only through apply_theme.
UsersPage::UsersPage(MainWindow* main_window, ExitFunction exit_app)
    : main_window_(main_window),
      db_(&main_window->db()),
      lang_(main_window->lang()),
      current_theme_(main_window->current_theme().value_or(QStringLiteral("dark"))),
      exit_app_(exit_app ? std::move(exit_app) : ExitFunction(end_event_loop)) {
    // A plain QWidget subclass does not paint a style sheet background without this, and the page
    // colour set in apply_theme would not show.
    setAttribute(Qt::WA_StyledBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 20);
    auto* logo = new QLabel;
    logo->setObjectName(QStringLiteral("logo_label"));
    const QPixmap picture(resource_qpath("images/logo.png"));
    // A picture that cannot be loaded leaves the label empty. Otherwise it is fitted into 150 x 50
    // with its proportions kept, so 300 x 300 becomes 50 x 50.
    if (!picture.isNull()) logo->setPixmap(picture.scaled(150, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    top->addWidget(logo);
    top->addStretch();
    // Only a window signed in when the page is built has a home to go back to.
    if (main_window_->user_data()) {
        home_button_ = new QPushButton;
        home_button_->setObjectName(QStringLiteral("home_button"));
        home_button_->setFixedSize(40, 40);
        home_button_->setCursor(Qt::PointingHandCursor);
        // The path goes into a style sheet, where a backslash starts an escape, so Windows
        // separators are turned into slashes first.
        home_button_->setStyleSheet(
            QStringLiteral("QPushButton { border-image: url(\"%1\"); background: transparent; }"
                           " QPushButton:hover { background: rgba(255, 255, 255, 0.1); border-radius: 20px; }")
                .arg(resource_qpath("images/home.png").replace(QLatin1Char('\\'), QLatin1Char('/'))));
        connect(home_button_, &QPushButton::clicked, this,
                [this] { main_window_->switch_page(QStringLiteral("home")); });
        top->addWidget(home_button_);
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
    // apply_theme finds the scroll area by this name; the two must be changed together.
    scroll->setObjectName(QStringLiteral("cards_scroll"));
    // Lets the card widget grow to the width of the view, which gives the grid's horizontal
    // centring room to work.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    cards_ = new QWidget;
    cards_->setObjectName(QStringLiteral("cards"));
    grid_layout_ = new QGridLayout(cards_);
    grid_layout_->setSpacing(20);
    grid_layout_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    scroll->setWidget(cards_);
    layout->addWidget(scroll);

    // Cards first, theme second: apply_theme uses title_label_ and grid_layout_ unchecked and also
    // walks the cards, so it must come after everything is built.
    load_users();
    apply_theme(current_theme_);
}

// Reads the whole table before touching the grid, so a failed read cannot leave it half empty.
bool UsersPage::load_users(Database::Wait wait) {
    std::vector<AccountRecord> accounts;
    if (try_database_read(*db_, "the accounts", [&] { accounts = db_->get_users(wait); })) {
        // The cards stay as they were; a page built without any still offers to add one.
        if (grid_layout_->count() == 0) add_card(0);
        return false;
    }
    // Backwards, because takeAt moves the later items down by one.
    for (int index = grid_layout_->count() - 1; index >= 0; --index) {
        QLayoutItem* item = grid_layout_->takeAt(index);
        if (QWidget* card = item->widget()) {
            // deleteLater acts only once control is back in the event loop; until then the old
            // card would still be drawn among the new ones.
            card->hide();
            card->deleteLater();
        }
        // takeAt passes ownership of the item to the caller. Deleting it does not delete the card,
        // which is still a child of cards_.
        delete item;
    }

    int position = 0;
    for (const AccountRecord& account : accounts) {
        auto* card = new UserCard(account.id, display_name(account), account.active != 0);
        connect(card, &UserCard::clicked, this, &UsersPage::switch_user);
        connect(card, &UserCard::edit_clicked, this, &UsersPage::edit_user);
        connect(card, &UserCard::delete_clicked, this, &UsersPage::delete_user);
        // A new card has to be given the theme here, as apply_theme reaches only the cards that
        // are in the grid when it runs.
        card->apply_theme(current_theme_);
        grid_layout_->addWidget(card, position / COLUMNS, position % COLUMNS);
        ++position;
    }
    // position now equals the number of accounts: with none the add card takes the first cell,
    // with four it opens the second row.
    add_card(position);
    return true;
}

// Adding the card to the grid makes cards_ its parent, so it is owned there and is disabled along
// with the others during a wait.
void UsersPage::add_card(int position) {
    auto* card = new AddUserCard(lang_);
    card->apply_theme(current_theme_);
    connect(card, &AddUserCard::clicked, this, &UsersPage::add_user);
    grid_layout_->addWidget(card, position / COLUMNS, position % COLUMNS);
}

void UsersPage::apply_theme(const QString& theme_name) {
    current_theme_ = theme_name;
    // Any name other than "light" gets the dark colours.
    const bool light = theme_name == QLatin1String("light");
    const QString text = light ? QStringLiteral("#333") : QStringLiteral("white");
    // By class, so that the cards and labels keep their own grounds. Qt spells a namespaced class
    // with "--" in selectors.
    setStyleSheet(QStringLiteral("zelvo--UsersPage { background-color: %1; }")
                      .arg(light ? QStringLiteral("#F8F8F8") : QStringLiteral("#000000")));
    // The window carries no sheet in the dark theme, so the bar of many cards would be drawn bare: it
    // gets the light theme's kind of bar, in the dark theme's colours.
    if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("cards_scroll"))) {
        scroll->setStyleSheet(light ? QStringLiteral("background: transparent; border: none;")
                                    : QStringLiteral("* { background: transparent; border: none; }"
                                                     " QScrollBar:vertical { border: none; background: #121212;"
                                                     " width: 10px; margin: 0px; }"
                                                     " QScrollBar::handle:vertical { background: #333333;"
                                                     " min-height: 20px; border-radius: 5px; }"
                                                     " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                                                     " { height: 0px; }"));
    }
    title_label_->setStyleSheet(
        QStringLiteral("font-size: 28px; font-weight: bold; color: %1; margin-bottom: 20px;").arg(text));
    if (home_label_) {
        home_label_->setStyleSheet(
            QStringLiteral("color: %1; font-weight: bold; font-size: 14px; margin-left: 5px;").arg(text));
    }
    // The grid itself is the list of cards. Those that load_users took out and that still await
    // deletion are no longer in it and are skipped.
    for (int index = 0; index < grid_layout_->count(); ++index) {
        QWidget* widget = grid_layout_->itemAt(index)->widget();
        if (auto* card = qobject_cast<UserCard*>(widget)) {
            card->apply_theme(theme_name);
        } else if (auto* add_card = qobject_cast<AddUserCard*>(widget)) {
            add_card->apply_theme(theme_name);
        }
    }
}

// The page keeps only a weak reference, so waiting() turns false by itself when the caller's
// pointer is gone. Callers check waiting() first, since a second call would replace the reference
// to the first wait.
std::shared_ptr<WaitingClick> UsersPage::start_waiting() {
    auto wait = std::make_shared<WaitingClick>(cards_);
    waiting_ = wait;
    return wait;
}

void UsersPage::add_user() {
    if (waiting()) return;
    bool any = false;
    // Asks the table rather than counting cards, which may be out of date after a failed reload.
    // If it cannot be read, neither the agreement nor the form is opened.
    if (auto failure = try_database_read(*db_, "the accounts", [&] { any = !db_->get_users().empty(); })) {
        tell_database_failure(this, DatabaseAccess::read, *failure);
        return;
    }
    if (any) {
        open_add_dialog();
        return;
    }
    // The pointer from start_waiting moves straight into the continuation, so the cards stay
    // disabled until the text has arrived.
    background_request::run(this, [] { return AgreementDialog::load_agreement(); },
                            [this, wait = start_waiting()](const AgreementText& agreement) mutable {
                                // The agreement dialog runs its own event loop; without the reset
                                // the cards would stay disabled for as long as it and the add form
                                // are open.
                                wait.reset();
                                // A window closed for a restart asks nothing more of the user.
                                if (main_window_->closed()) return;
                                show_agreement(agreement);
                            });
}

void UsersPage::show_agreement(const AgreementText& agreement) {
    // The pointer turns null if the dialog is deleted while exec runs, and deleting null does
    // nothing, so it is not deleted twice.
    QPointer<AgreementDialog> dialog = new AgreementDialog(agreement, this);
    const int answer = dialog->exec();
    delete dialog.data();
    // Closing the dialog without accepting counts as declining. Accepting is not recorded here, so
    // the next add asks again for as long as the table is empty.
    if (answer != QDialog::Accepted) {
        exit_app_(0);
        return;
    }
    open_add_dialog();
}

// Without a record the dialog adds; with one it edits that account. The savers capture locals of
// their callers by reference, which holds because exec returns only after the dialog has ended.
bool UsersPage::run_account_dialog(std::optional<AccountRecord> record, const users_page::AddUserDialog::Saver& saver) {
    QPointer<users_page::AddUserDialog> dialog = new users_page::AddUserDialog(this, std::move(record));
    // Stored while the dialog is open: one that cannot be stored leaves it open as typed.
    dialog->set_saver(saver);
    const int result = dialog->exec();
    // The dialog must still exist as well: one deleted during exec counts as not stored.
    const bool accepted = dialog && result == QDialog::Accepted;
    delete dialog.data();
    return accepted;
}

void UsersPage::open_add_dialog() {
    std::string kind;
    // The saver's answer decides whether the dialog closes: true when store_account gave a kind,
    // false when it had to report a failure, so that the user can try again.
    const bool added = run_account_dialog(std::nullopt, [this, &kind](const users_page::AddUserData& data) {
        std::optional<std::string> stored = store_account(data);
        if (stored) kind = std::move(*stored);
        return stored.has_value();
    });
    if (!added) return;
    load_users();
    // The text follows the kind stored, not the tab used: an M3U address converted to an Xtream
    // account is announced as "user_added".
    CustomMessageBox::show_info(this, lang_->get("success"),
                                kind == "xtream" ? lang_->get("user_added") : lang_->get("m3u_user_added"));
}

std::optional<std::string> UsersPage::store_account(const users_page::AddUserData& data) {
    const std::string name = data.name.toStdString();
    const std::string url = data.url.toStdString();
    // Stays empty for a playlist account; the rest of the method tells the two kinds apart by this
    // alone.
    std::optional<XtreamAccount> account;
    if (data.type == QLatin1String("xtream")) {
        account = XtreamAccount{url, data.username.toStdString(), data.password.toStdString()};
    } else {
        try {
            // An address that cannot be converted throws before account is assigned. That is no
            // failure for the user: it is logged, and the address is stored as a playlist below.
            account = m3u_to_xtream(url, M3uConversion::users_page);
        } catch (const std::invalid_argument& error) {
            ZPRINT_LOGGED("ui.users_page", "M3U parse error: " + std::string(error.what()));
        }
    }
    const auto failure = try_database_change(*db_, "the account added", [&] {
        // A converted address is stored with the server address and credentials taken from it; a
        // playlist keeps the address as typed, with empty user name and password.
        if (account) db_->add_user(name, account->username, account->password, account->url, "xtream");
        else db_->add_user(name, "", "", url, "m3u");
        return true;
    });
    if (failure) {
        tell_database_failure(this, DatabaseAccess::change, *failure);
        return std::nullopt;
    }
    return account ? "xtream" : "m3u";
}

// Reads the account afresh by its id, so the dialog starts from what is stored now and not from
// what the card shows.
void UsersPage::edit_user(std::int64_t user_id) {
    std::optional<AccountRecord> record;
    if (auto failure = try_database_read(*db_, "the account to edit", [&] { record = db_->get_user(user_id); })) {
        tell_database_failure(this, DatabaseAccess::read, *failure);
        return;
    }
    if (!record) {
        // An account missing from the table is reported like a failed change, which also rebuilds
        // the cards and so removes this one.
        tell_change_failure(account_gone(*db_, "the account to edit"));
        return;
    }

    // Set by the saver and read after the dialog has closed, to tell a stored edit from an account
    // that vanished; both close the dialog.
    bool gone = false;
    const bool closed = run_account_dialog(record, [this, user_id, &gone](const users_page::AddUserData& data) {
        // Edited entries are stored as they are: an address is converted only when it is added.
        const auto failure = try_database_change(*db_, "the account edited", [&] {
            if (data.type == QLatin1String("xtream")) {
                return db_->update_user(user_id, data.name.toStdString(), data.username.toStdString(),
                                        data.password.toStdString(), data.url.toStdString(), "xtream");
            }
            // Saving as a playlist clears the stored user name and password, also for an account
            // that was an Xtream one before.
            return db_->update_user(user_id, data.name.toStdString(), "", "", data.url.toStdString(), "m3u");
        });
        // Three outcomes: stored closes the dialog, a vanished account closes it after the
        // message, and any other failure returns false and leaves it open.
        if (!failure) return true;
        tell_database_failure(this, DatabaseAccess::change, *failure);
        // An account removed meanwhile leaves nothing to edit: the dialog closes, and its card goes.
        gone = failure->problem == DatabaseProblem::gone;
        return gone;
    });
    if (!closed) return;
    load_users();
    // For a vanished account the failure has already been told, so only the cards are rebuilt.
    if (!gone) CustomMessageBox::show_info(this, lang_->get("success"), lang_->get("user_updated"));
}

void UsersPage::delete_user(std::int64_t user_id) {
    if (!CustomMessageBox::show_question(this, lang_->get("confirm"), lang_->get("delete_user_confirm"))) return;
    const auto failure = try_database_change(*db_, "the account deleted", [&] { return db_->delete_user(user_id); });
    // First, while the action's wait for a held file still counts: a deletion that failed leaves the card.
    load_users();
    if (failure) tell_database_failure(this, DatabaseAccess::change, *failure);
}

void UsersPage::switch_user(std::int64_t user_id) {
    if (waiting()) return;
    // on_user_login is given no owner for the callback, so the callback checks for itself that the
    // page still exists.
    QPointer<UsersPage> page(this);
    main_window_->on_user_login(user_id, [page, user_id, wait = start_waiting()](const LoginResult& result) mutable {
        // The cards come back before anything is shown: a failure box is modal.
        wait.reset();
        if (page) page->on_login_finished(user_id, result);
    });
}

void UsersPage::tell_change_failure(const DatabaseFailure& failure) {
    // Rebuilt first, so that the card is gone before the modal message appears.
    if (failure.problem == DatabaseProblem::gone) load_users();
    tell_database_failure(this, DatabaseAccess::change, failure);
}

// Takes the outcomes in order: a database failure, a success, then a refusal by the provider. Each
// of the first two returns, so the credentials message is reached only when the sign-in itself
// failed.
void UsersPage::on_login_finished(std::int64_t user_id, const LoginResult& result) {
    if (const auto& failure = result.database_failure) {
        // Choosing an account that is gone is told as any change of a gone account is.
        if (failure->problem == DatabaseProblem::gone) tell_change_failure(*failure);
        else tell_database_failure(this, DatabaseAccess::read, *failure);
        return;
    }
    // Only a successful sign-in changes the active account; after a refusal the earlier choice
    // stays.
    if (result.success) {
        // The sign-in stands when the choice cannot be remembered.
        const auto failure =
            try_database_change(*db_, "the account chosen", [&] { return db_->set_active_user(user_id); });
        if (failure) tell_change_failure(*failure);
        return;
    }
    QString message = lang_->get("check_credentials");
    // Without an error text the message is just the advice to check the credentials; with
    // "timeout", a blank line and "Hata: timeout" follow it.
    if (result.error && !result.error->empty()) {
        QString error = QString::fromStdString(*result.error);
        // The window keeps the account it just tried; the provider's text may quote its request.
        if (const auto& account = main_window_->user_data(); account && account->id == user_id) {
            // Masks both the user name and the password. The id test makes sure that they belong
            // to the account just tried and not to another one the window holds.
            error = mask_credentials_q(error, QString::fromStdString(account->username),
                                       QString::fromStdString(account->password));
        }
        message += QStringLiteral("\n\nHata: ") + error;
    }
    CustomMessageBox::show_info(this, lang_->get("error"), message);
}

}  // namespace zelvo
