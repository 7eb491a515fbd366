#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace zelvo::user_management {

// What the add form holds, each text exactly as typed.
struct AddUserData {
    QString type;  // "xtream" or "m3u"
    QString name;
    QString url;
    QString username;
    QString password;

    bool operator==(const AddUserData&) const = default;
};

// The account manager's small add form. It checks nothing: "Save" accepts whatever was typed.
// Fixed English texts and dark colours.
class AddUserDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddUserDialog(QWidget* parent = nullptr);

    AddUserData get_data() const;

    QComboBox* type_combo() const { return type_combo_; }
    QLineEdit* name_input() const { return name_input_; }
    QLineEdit* url_input() const { return url_input_; }
    QLineEdit* user_input() const { return user_input_; }
    QLineEdit* pass_input() const { return pass_input_; }
    QPushButton* save_btn() const { return save_btn_; }

private:
    QComboBox* type_combo_ = nullptr;
    QLineEdit* name_input_ = nullptr;
    QLineEdit* url_input_ = nullptr;
    QLineEdit* user_input_ = nullptr;
    QLineEdit* pass_input_ = nullptr;
    QPushButton* save_btn_ = nullptr;
};

}  // namespace zelvo::user_management
