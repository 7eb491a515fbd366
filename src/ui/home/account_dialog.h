#pragma once

#include "core/account_record.h"
#include "ui/widgets/elided_label.h"

#include <boost/json/object.hpp>

#include <QDialog>

#include <optional>

class QFormLayout;
class QPushButton;

namespace zelvo {

class LanguageManager;

// The account sheet: the stored account (server, user name, the password as a fixed mask) and the
// provider's account details from a fresh sign-in, or one offline line when that gave nothing. The
// opener makes the sign-in (fetch_user_info, off the GUI thread) before it builds the sheet, so that
// the sheet is whole from its first appearance. Texts and theme come from the main window given as
// parent; the caller runs it modally.
class AccountInfoDialog : public QDialog {
    Q_OBJECT
public:
    // What is shown in place of the password, whatever its length.
    static constexpr const char* PASSWORD_MASK = "••••••••";

    // info is the sign-in's account info, empty when it gave none.
    AccountInfoDialog(QWidget* main_window, std::optional<AccountRecord> user_data, const boost::json::object& info);

    const LanguageManager* lang() const { return lang_; }
    QFormLayout* form() const { return form_; }
    QPushButton* close_btn() const { return close_btn_; }
    // The value label of a row by its caption key ("server", "status", ...), or null.
    ElidedLabel* value_label(const char* key) const;

private:
    void add_row(const char* key, const QString& caption, const QString& value, const char* color = nullptr);

    const LanguageManager* lang_;
    QString value_color_;
    QFormLayout* form_;
    QPushButton* close_btn_;
};

}  // namespace zelvo
