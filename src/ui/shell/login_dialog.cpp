/*
 * Signs the user in, either with a new account typed into the form or with one already stored. A
 * new account is first checked against the server in a background request, and only an accepted
 * one is written to the database; a stored one is made active directly, without asking the server.
 * Both ways end in accept() once the database change has succeeded, and otherwise leave the dialog
 * open with a message. A weak pointer to the running sign-in and a count of the dialog's endings
 * keep a second click or a late answer from acting.
 */
#include "ui/shell/login_dialog.h"

#include "core/background_request.h"
#include "core/database.h"
#include "core/database_failure.h"
#include "core/xtream_api.h"
#include "ui/shell/styles.h"
#include "ui/widgets/failure_notice.h"
#include "ui/widgets/waiting_click.h"
#include "utils/language.h"
#include "utils/mask.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvo {

LoginDialog::LoginDialog(Database& db, const LanguageManager& lang_manager)
    : QDialog(nullptr), db_(db), lang_(lang_manager) {
    setWindowTitle(lang_.get("app_name"));
    setFixedSize(400, 500);
    setStyleSheet(QString::fromUtf8(Styles::DARK_THEME));
    // finished is emitted on accept as well as on reject, so the count moves however the dialog
    // ends. A sign-in remembers the count it started with and can tell later that its dialog has
    // been closed since.
    connect(this, &QDialog::finished, this, [this] { ++endings_; });

    layout_ = new QVBoxLayout(this);
    layout_->setSpacing(20);
    layout_->setContentsMargins(40, 40, 40, 40);

    auto* title = new QLabel(lang_.get("login"), this);
    title->setObjectName(QStringLiteral("title_label"));
    title->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold; color: #E50914;"));
    title->setAlignment(Qt::AlignCenter);
    layout_->addWidget(title);

    auto* form = new QFormLayout;
    form->setSpacing(15);
    url_input_ = new QLineEdit(this);
    url_input_->setObjectName(QStringLiteral("url_input"));
    url_input_->setPlaceholderText(QStringLiteral("http://example.com:8080"));
    form->addRow(lang_.get("server_url"), url_input_);
    username_input_ = new QLineEdit(this);
    username_input_->setObjectName(QStringLiteral("username_input"));
    username_input_->setPlaceholderText(lang_.get("username"));
    form->addRow(lang_.get("username"), username_input_);
    password_input_ = new QLineEdit(this);
    password_input_->setObjectName(QStringLiteral("password_input"));
    password_input_->setPlaceholderText(lang_.get("password"));
    password_input_->setEchoMode(QLineEdit::Password);
    form->addRow(lang_.get("password"), password_input_);
    layout_->addLayout(form);

    login_btn_ = new QPushButton(lang_.get("login"), this);
    login_btn_->setObjectName(QStringLiteral("login_btn"));
    login_btn_->setStyleSheet(QStringLiteral("background-color: #E50914; border: none; padding: 12px;"));
    connect(login_btn_, &QPushButton::clicked, this, &LoginDialog::handle_login);
    layout_->addWidget(login_btn_);

    std::vector<AccountRecord> users;
    // Without the accounts the dialog still signs in with a new one; the list is left out.
    try_database_read(db_, "the accounts", [&] { users = db_.get_users(); });
    // The box and its button exist only when there is an account to choose, so handle_switch
    // checks the box before using it.
    if (!users.empty()) {
        layout_->addWidget(new QLabel(lang_.get("switch_user"), this));
        user_combo_ = new QComboBox(this);
        user_combo_->setObjectName(QStringLiteral("user_combo"));
        for (const AccountRecord& user : users) {
            // The password's length is not shown either: every account gets the same mask.
            user_combo_->addItem(QString::fromStdString(user.account_name) + QStringLiteral(" (") +
                                     QString::fromUtf8(CREDENTIAL_MASK) + QStringLiteral(")"),
                                 QVariant::fromValue<qint64>(user.id));
        }
        layout_->addWidget(user_combo_);
        switch_btn_ = new QPushButton(lang_.get("switch_user"), this);
        switch_btn_->setObjectName(QStringLiteral("switch_btn"));
        connect(switch_btn_, &QPushButton::clicked, this, &LoginDialog::handle_switch);
        layout_->addWidget(switch_btn_);
    }
}

// Starts one sign-in at a time. All three fields are trimmed, the password included, so a field of
// blanks counts as empty and spaces around a password are not sent.
void LoginDialog::handle_login() {
    if (!signing_in_.expired()) return;
    const QString url = url_input_->text().trimmed();
    const QString username = username_input_->text().trimmed();
    const QString password = password_input_->text().trimmed();
    if (url.isEmpty() || username.isEmpty() || password.isEmpty()) {
        QMessageBox::warning(this, lang_.get("error"), lang_.get("fill_fields"));
        return;
    }

    auto api = std::make_shared<XtreamAPI>(url.toStdString(), username.toStdString(), password.toStdString());
    auto wait = std::make_shared<WaitingClick>(login_btn_);
    // Held weakly: the request's callback owns the wait, and once that is released the pointer
    // expires and the next click is let in.
    signing_in_ = wait;
    background_request::run(
        this, [api] { return api->authenticate().has_value(); },
        [this, wait, ending = endings_, url, username, password](bool accepted) mutable {
            // Released before any box opens below, so the sign-in no longer counts as running
            // while a message is shown. Resetting the captured pointer is why the lambda is
            // mutable.
            wait.reset();
            // If the dialog was closed while the request ran, the count went from, say, 0 to 1,
            // and the answer is dropped: no box appears and no account is stored.
            if (ending != endings_) return;
            if (!accepted) {
                QMessageBox::critical(this, lang_.get("error"), lang_.get("auth_failed"));
                return;
            }
            // The form asks for no display name; the user name is what the user typed to tell it apart.
            // Added and made active together: a failure stores neither, so a retry adds one account.
            const auto failure = try_database_change(db_, "the account added", [&] {
                db_.add_active_user(username.toStdString(), username.toStdString(), password.toStdString(),
                                    url.toStdString());
                return true;
            });
            if (!failure) accept();
            else tell_database_failure(this, DatabaseAccess::change, *failure, &lang_);
        });
}

void LoginDialog::handle_switch() {
    // The index is -1 once the last entry has been removed.
    if (!user_combo_ || user_combo_->currentIndex() < 0) return;
    const std::int64_t id = user_combo_->currentData().value<qint64>();
    // The answer of set_active_user is passed on as the result of the change, unlike in
    // handle_login, where the lambda itself answers true.
    const auto failure = try_database_change(db_, "the account chosen", [&] { return db_.set_active_user(id); });
    if (!failure) {
        accept();
        return;
    }
    if (failure->problem == DatabaseProblem::gone) {
        // Removed by another copy: nothing is left to choose there.
        user_combo_->removeItem(user_combo_->currentIndex());
        // With two accounts listed, removing one leaves the button enabled; removing the second
        // disables it. The form above still works for a new account.
        switch_btn_->setEnabled(user_combo_->count() > 0);
    }
    tell_database_failure(this, DatabaseAccess::change, *failure, &lang_);
}

}  // namespace zelvo
