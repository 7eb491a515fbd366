#pragma once

#include "core/database_failure.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QListWidget;
class QPushButton;

namespace zelvo {

class Database;
class WaitingClick;

namespace user_management {

// A list-based manager of the stored accounts: add (after a sign-in test), delete, mark as the
// account signed in at start, and switch by ending the program so that the next start signs in
// with the chosen account. The sign-in test of an add waits for the provider off the GUI thread, with
// the add button disabled. Fixed English texts and dark colours.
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
    // Opens the add form, tests an Xtream account against the provider and, with the answer, stores
    // it or tells that it failed. An answer that comes after the manager ended is dropped.
    void add_user();
    void edit_user();
    void delete_user();
    void set_active();
    void switch_user();

private:
    QPushButton* add_button(const QString& text, const char* object_name, const QString& style);
    // A change of the database that failed, told at once.
    void tell(const DatabaseFailure& failure);

    QPointer<QWidget> main_window_;
    Database& db_;
    QListWidget* user_list_ = nullptr;
    QPushButton* add_btn_ = nullptr;
    std::weak_ptr<WaitingClick> adding_;
    // Counts the manager's endings: an answer asked for before the latest one is for a manager left.
    int endings_ = 0;
};

}  // namespace user_management
}  // namespace zelvo
