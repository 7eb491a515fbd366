#pragma once

#include "core/account_record.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLayout;
class QPushButton;
class QStackedWidget;

namespace zelvo {
class LanguageManager;
class StyledInput;
}  // namespace zelvo

// Kept apart from the account manager's own add form (zelvo::user_management::AddUserDialog).
namespace zelvo::users_page {

// What the dialog hands back: the entries of the tab open when it is read, each exactly as typed.
struct AddUserData {
    QString type;  // "xtream" or "m3u"
    QString name;
    QString url;
    QString username;  // empty on the M3U tab
    QString password;  // empty on the M3U tab

    bool operator==(const AddUserData&) const = default;
};

// The add and edit account dialog of the users page: an Xtream tab (name, server, user name,
// password) and an M3U tab (name, playlist address). It checks, converts and stores nothing itself;
// the page stores the entries through the saver, while the dialog is still open, and reads get_data
// once it ends accepted. Texts come from the parent's translations, the theme from the parent's main
// window before the parent's own.
class AddUserDialog : public QDialog {
    Q_OBJECT
public:
    // Stores the entries; false when they could not be stored (the saver has told the user why).
    using Saver = std::function<bool(const AddUserData& data)>;
    // With a record the dialog edits it: its tab opens filled, and the captions say so.
    explicit AddUserDialog(QWidget* parent = nullptr, std::optional<AccountRecord> user_data = std::nullopt);

    const std::optional<AccountRecord>& user_data() const { return user_data_; }
    const LanguageManager* lang() const { return lang_; }
    const QString& theme() const { return theme_; }

    QLabel* heading() const { return heading_; }
    QPushButton* btn_xtream() const { return btn_xtream_; }
    QPushButton* btn_m3u() const { return btn_m3u_; }
    QStackedWidget* stack() const { return stack_; }
    StyledInput* x_name() const { return x_name_; }
    StyledInput* x_url() const { return x_url_; }
    StyledInput* x_user() const { return x_user_; }
    StyledInput* x_pass() const { return x_pass_; }
    StyledInput* m_name() const { return m_name_; }
    StyledInput* m_url() const { return m_url_; }
    QPushButton* btn_cancel() const { return btn_cancel_; }
    QPushButton* btn_save() const { return btn_save_; }

    // 0 shows the Xtream page, 1 the M3U page.
    void switch_tab(int index);
    void update_tab_styles();
    // Only the tab open now counts, whatever the kind of the record being edited.
    AddUserData get_data() const;
    // Called by Save; without one, Save accepts at once.
    void set_saver(Saver saver) { saver_ = std::move(saver); }
    // What Save does: the dialog ends accepted once the saver has stored the entries.
    void save();

private:
    void load_user_data();
    StyledInput* add_field(QLayout* page, const char* object_name, const QString& placeholder,
                           bool is_password = false);

    std::optional<AccountRecord> user_data_;
    Saver saver_;
    const LanguageManager* lang_;
    QString theme_;

    QLabel* heading_ = nullptr;
    QPushButton* btn_xtream_ = nullptr;
    QPushButton* btn_m3u_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    StyledInput* x_name_ = nullptr;
    StyledInput* x_url_ = nullptr;
    StyledInput* x_user_ = nullptr;
    StyledInput* x_pass_ = nullptr;
    StyledInput* m_name_ = nullptr;
    StyledInput* m_url_ = nullptr;
    QPushButton* btn_cancel_ = nullptr;
    QPushButton* btn_save_ = nullptr;
};

}  // namespace zelvo::users_page
