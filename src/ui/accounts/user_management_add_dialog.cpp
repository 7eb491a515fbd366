/*
 * Builds the form for a new account and hands its entries back as plain data. Save ends the dialog
 * as accepted; the caller then reads the entries with get_data, which works after closing because
 * the fields live as long as the dialog object.
 */
#include "ui/accounts/user_management_add_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvo::user_management {
namespace {

const QString FIELD_STYLE = QStringLiteral("background-color: #333; color: white; padding: 5px;");

// The parent owns the field; the form layout only places it. Object names let a field be found
// with findChild.
QLineEdit* make_input(QWidget* parent, const char* object_name) {
    auto* input = new QLineEdit(parent);
    input->setObjectName(QString::fromUtf8(object_name));
    input->setStyleSheet(FIELD_STYLE);
    return input;
}

}  // namespace

AddUserDialog::AddUserDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Add User"));
    setFixedSize(400, 400);
    setStyleSheet(QStringLiteral("background-color: #121212; color: white;"));

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;

    type_combo_ = new QComboBox(this);
    type_combo_->setObjectName(QStringLiteral("type_combo"));
    // The order matters: get_data takes index 0 as "xtream" and any other index as "m3u". A new
    // first entry would change what is stored.
    type_combo_->addItems({QStringLiteral("Xtream Codes"), QStringLiteral("M3U Playlist")});
    type_combo_->setStyleSheet(FIELD_STYLE);
    name_input_ = make_input(this, "name_input");
    url_input_ = make_input(this, "url_input");
    url_input_->setPlaceholderText(QStringLiteral("http://url:port"));
    user_input_ = make_input(this, "user_input");
    pass_input_ = make_input(this, "pass_input");
    // Hides the typing only; text() still gives the real password to get_data.
    pass_input_->setEchoMode(QLineEdit::Password);

    form->addRow(QStringLiteral("Type:"), type_combo_);
    form->addRow(QStringLiteral("Name (Optional):"), name_input_);
    form->addRow(QStringLiteral("URL:"), url_input_);
    form->addRow(QStringLiteral("Username:"), user_input_);
    form->addRow(QStringLiteral("Password:"), pass_input_);
    layout->addLayout(form);

    save_btn_ = new QPushButton(QStringLiteral("Save"), this);
    save_btn_->setObjectName(QStringLiteral("save_btn"));
    save_btn_->setStyleSheet(
        QStringLiteral("background-color: #E50914; color: white; padding: 10px; font-weight: bold;"));
    connect(save_btn_, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(save_btn_);
}

// The values follow the member order of AddUserData: type, name, url, username, password. All but
// the type are strings, too, so a swap would compile unnoticed.
AddUserData AddUserDialog::get_data() const {
    return {type_combo_->currentIndex() == 0 ? QStringLiteral("xtream") : QStringLiteral("m3u"), name_input_->text(),
            url_input_->text(), user_input_->text(), pass_input_->text()};
}

}  // namespace zelvo::user_management
