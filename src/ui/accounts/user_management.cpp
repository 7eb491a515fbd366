/*
 * Shows the stored accounts in a list and lets buttons change them in the database. load_users
 * puts each account's id into its row, and delete_user, set_active and switch_user read it back
 * through current_id, so both sides must agree on role and type. add_user runs in two halves: the
 * form and the start of a sign-in test, then an answer that stores the account only if the dialog
 * has not ended since. Changes that fail go through tell, which reports them in the dialog's own
 * language.
 */
#include "ui/accounts/user_management.h"

#include "core/background_request.h"
#include "core/database.h"
#include "core/database_failure.h"
#include "core/xtream_api.h"
#include "ui/accounts/user_management_add_dialog.h"
#include "ui/widgets/failure_notice.h"
#include "ui/widgets/waiting_click.h"
#include "utils/language.h"
#include "utils/mask.h"

#include <QIcon>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace zelvo::user_management {
namespace {

// The hover colour needs the selector form; the other buttons pass bare declarations, which cannot
// name a state.
const QString ICON_BUTTON_STYLE = QStringLiteral(
    "QPushButton { background-color: #333; padding: 15px; border-radius: 5px; }"
    "QPushButton:hover { background-color: #444; }");

// Gives the id that load_users stored in the current row, or nothing when no row is current, as in
// an empty list. The callers then return without a message.
std::optional<std::int64_t> current_id(const QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    if (!item) return std::nullopt;
    return item->data(Qt::UserRole).value<qint64>();
}

}  // namespace

UserManagerDialog::UserManagerDialog(QWidget* main_window, Database& db)
    : QDialog(main_window), main_window_(main_window), db_(db) {
    setWindowTitle(QStringLiteral("User Management"));
    setFixedSize(500, 600);
    setStyleSheet(QStringLiteral("background-color: #121212; color: white;"));
    // A dialog that has finished can still exist and be shown again, so each ending is counted
    // rather than flagged. add_user compares the count before and after its wait.
    connect(this, &QDialog::finished, this, [this] { ++endings_; });

    auto* layout = new QVBoxLayout(this);
    user_list_ = new QListWidget(this);
    user_list_->setObjectName(QStringLiteral("user_list"));
    user_list_->setStyleSheet(QStringLiteral("background-color: #1F1F1F; border: none;"));
    layout->addWidget(user_list_);

    auto* buttons = new QVBoxLayout;
    // The only button kept as a member: add_user hands it to WaitingClick for the length of the
    // sign-in test.
    add_btn_ = add_button(QStringLiteral("Add User"), "add_btn",
                          QStringLiteral("background-color: #E50914; padding: 10px;"));
    connect(add_btn_, &QPushButton::clicked, this, &UserManagerDialog::add_user);
    buttons->addWidget(add_btn_);

    // Loaded from the working folder, where the program has always looked for these two.
    QPushButton* edit = add_button({}, "edit_btn", ICON_BUTTON_STYLE);
    edit->setIcon(QIcon(QStringLiteral("images/edit.png")));
    edit->setIconSize(QSize(32, 32));
    edit->setToolTip(QStringLiteral("Edit User"));
    connect(edit, &QPushButton::clicked, this, &UserManagerDialog::edit_user);
    buttons->addWidget(edit);

    QPushButton* remove = add_button({}, "delete_btn", ICON_BUTTON_STYLE);
    remove->setIcon(QIcon(QStringLiteral("images/delete.png")));
    remove->setIconSize(QSize(32, 32));
    remove->setToolTip(QStringLiteral("Delete User"));
    connect(remove, &QPushButton::clicked, this, &UserManagerDialog::delete_user);
    buttons->addWidget(remove);

    QPushButton* active = add_button(QStringLiteral("Set as Active (Auto-Login)"), "set_active_btn",
                                     QStringLiteral("background-color: #333; padding: 10px;"));
    connect(active, &QPushButton::clicked, this, &UserManagerDialog::set_active);
    buttons->addWidget(active);

    QPushButton* switch_to = add_button(QStringLiteral("Switch to Selected"), "switch_btn",
                                        QStringLiteral("background-color: #228B22; padding: 10px;"));
    connect(switch_to, &QPushButton::clicked, this, &UserManagerDialog::switch_user);
    buttons->addWidget(switch_to);
    layout->addLayout(buttons);

    // Runs last, since it fills user_list_, which must exist by then.
    load_users();
}

// The dialog becomes the button's parent and so its owner; the caller still has to connect it and
// put it into a layout.
QPushButton* UserManagerDialog::add_button(const QString& text, const char* object_name, const QString& style) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::fromUtf8(object_name));
    button->setStyleSheet(style);
    return button;
}

void UserManagerDialog::load_users() {
    std::vector<AccountRecord> users;
    // The list stays as it was when the table cannot be read.
    if (try_database_read(db_, "the accounts", [&] { users = db_.get_users(); })) return;
    user_list_->clear();
    for (const AccountRecord& user : users) {
        // The same mask for every password, so not even its length shows.
        QString text = QString::fromStdString(user.account_name) + QStringLiteral(" (") +
                       QString::fromUtf8(CREDENTIAL_MASK) + QStringLiteral(")");
        if (user.active == 1) text += QStringLiteral(" [ACTIVE]");
        // Passing the list to the constructor appends the row and gives the list ownership, so the
        // clear() of the next refill deletes it.
        auto* item = new QListWidgetItem(text, user_list_);
        // Stored as qint64 because current_id asks for that type under the same role.
        item->setData(Qt::UserRole, QVariant::fromValue<qint64>(user.id));
    }
}

void UserManagerDialog::add_user() {
    // adding_ expires once the last holder of the wait lets go, so a call made during a sign-in
    // test does nothing.
    if (!adding_.expired()) return;
    AddUserDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
    const AddUserData data = dialog.get_data();

    // Only the Xtream type goes on; for the other one nothing is tested or stored.
    if (data.type != QStringLiteral("xtream")) {
        QMessageBox::warning(this, QStringLiteral("Info"), QStringLiteral("M3U support coming soon."));
        return;
    }
    // Shared, so that the task keeps the client alive after add_user has returned.
    auto api = std::make_shared<XtreamAPI>(data.url.toStdString(), data.username.toStdString(),
                                           data.password.toStdString());
    auto wait = std::make_shared<WaitingClick>(add_btn_);
    adding_ = wait;
    // The first function only reports whether the sign-in gave a result; the second does all the
    // work on the dialog and the database. The count of endings is copied now, after the form has
    // closed, and so marks the start of the test.
    background_request::run(
        this, [api] { return api->authenticate().has_value(); },
        [this, wait, ending = endings_, data](bool accepted) mutable {
            // Let go before any message box: those are modal, and the add button would stay
            // disabled behind them.
            wait.reset();
            // A test started at count 0 and answered after the dialog closed finds 1 and is
            // dropped, even if the dialog has been opened again by then.
            if (ending != endings_) return;
            if (!accepted) {
                QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Authentication failed."));
                return;
            }
            const auto failure = try_database_change(db_, "the account added", [&] {
                db_.add_user(data.name.toStdString(), data.username.toStdString(), data.password.toStdString(),
                             data.url.toStdString(), "xtream");
                // The change has to report a bool; add_user of the database gives none that is
                // used here, so returning normally counts as done.
                return true;
            });
            // Before either message, so that the list behind the box already shows what is stored.
            load_users();
            if (failure) tell(*failure);
            else QMessageBox::information(this, QStringLiteral("Success"), QStringLiteral("User added successfully."));
        });
}

void UserManagerDialog::edit_user() {
    QMessageBox::information(this, QStringLiteral("Info"), QStringLiteral("Edit feature coming soon."));
}

void UserManagerDialog::delete_user() {
    const auto id = current_id(user_list_);
    if (!id) return;
    const auto failure = try_database_change(db_, "the account deleted", [&] { return db_.delete_user(*id); });
    load_users();
    if (failure) tell(*failure);
}

void UserManagerDialog::set_active() {
    const auto id = current_id(user_list_);
    if (!id) return;
    const auto failure = try_database_change(db_, "the account chosen", [&] { return db_.set_active_user(*id); });
    // Refilling moves the [ACTIVE] mark to the new row; the row's text is built only in
    // load_users.
    load_users();
    if (failure) {
        tell(*failure);
        return;
    }
    QMessageBox::information(this, QStringLiteral("Success"),
                             QStringLiteral("User set as active. Will auto-load on restart."));
}

// Makes the same change as set_active but then closes the main window, so a successful choice does
// not refill the list. On failure the window stays open. Without a main window only the message is
// shown.
void UserManagerDialog::switch_user() {
    const auto id = current_id(user_list_);
    if (!id) return;
    if (const auto failure =
            try_database_change(db_, "the account chosen", [&] { return db_.set_active_user(*id); })) {
        // An account removed meanwhile leaves the list.
        if (failure->problem == DatabaseProblem::gone) load_users();
        tell(*failure);
        return;
    }
    // Blocks until it is dismissed, so the user reads the text before the window closes.
    QMessageBox::information(this, QStringLiteral("Restart Required"),
                             QStringLiteral("Please restart the application to switch user."));
    // No restart is asked for: the program ends and the next start signs in with this account.
    if (main_window_) main_window_->close();
}

// Only failed changes are passed here, hence the fixed DatabaseAccess::change. The static language
// object is built at the first failure and reused by later ones.
void UserManagerDialog::tell(const DatabaseFailure& failure) {
    // In English, as every other text of this dialog.
    static const LanguageManager english(std::string("en"));
    tell_database_failure(this, DatabaseAccess::change, failure, &english);
}

}  // namespace zelvo::user_management
