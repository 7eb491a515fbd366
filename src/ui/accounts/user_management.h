#pragma once

#include <QDialog>
#include <QPointer>

class QListWidget;
class QPushButton;

namespace zelvo {

class Database;

namespace user_management {

// A list-based manager of the stored accounts: add (after a sign-in test), delete, mark as the
// account signed in at start, and switch by ending the program so that the next start signs in
// with the chosen account. Fixed English texts and dark colours.
class UserManagerDialog : public QDialog {
    Q_OBJECT
public:
    // `main_window` is the parent and the window that a switch closes; `db` is its database and
    // must outlive the dialog.
    UserManagerDialog(QWidget* main_window, Database& db);

    // Refills the list; the selection is lost.
    void load_users();

    QListWidget* user_list() const { return user_list_; }

public Q_SLOTS:
    void add_user();
    void edit_user();
    void delete_user();
    void set_active();
    void switch_user();

private:
    QPushButton* add_button(const QString& text, const char* object_name, const QString& style);

    QPointer<QWidget> main_window_;
    Database& db_;
    QListWidget* user_list_ = nullptr;
};

}  // namespace user_management
}  // namespace zelvo
