#pragma once

#include <QDialog>

#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace zelvo {

class Database;
class LanguageManager;
class WaitingClick;

// Chooses the account the program signs in with: a new provider account, tested against the
// provider and stored, or one of the stored accounts. Either way the choice is left as the active
// account in the database; accepting hands back nothing else. The sign-in test waits for the
// provider off the GUI thread, with the sign-in button disabled. Always dark.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    // Both must outlive the dialog. The stored accounts are read once, here.
    LoginDialog(Database& db, const LanguageManager& lang_manager);

    QLineEdit* url_input() const { return url_input_; }
    QLineEdit* username_input() const { return username_input_; }
    QLineEdit* password_input() const { return password_input_; }
    QPushButton* login_btn() const { return login_btn_; }
    // Null when no account was stored when the dialog was built; so is the switch button.
    QComboBox* user_combo() const { return user_combo_; }
    QPushButton* switch_btn() const { return switch_btn_; }

public Q_SLOTS:
    // Tests the typed account against the provider; with the answer, stores it and accepts, or tells
    // that it failed. An answer that comes after the dialog ended is dropped.
    void handle_login();
    void handle_switch();

private:
    Database& db_;
    const LanguageManager& lang_;
    QVBoxLayout* layout_ = nullptr;
    QLineEdit* url_input_ = nullptr;
    QLineEdit* username_input_ = nullptr;
    QLineEdit* password_input_ = nullptr;
    QPushButton* login_btn_ = nullptr;
    QComboBox* user_combo_ = nullptr;
    QPushButton* switch_btn_ = nullptr;
    std::weak_ptr<WaitingClick> signing_in_;
    // Counts the dialog's endings: an answer asked for before the latest one is for a dialog left.
    int endings_ = 0;
};

}  // namespace zelvo
