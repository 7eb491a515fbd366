/*
 * Builds a frameless dialog for adding or editing an account: two tab buttons over a stack of two
 * pages, with cancel and save below. The constructor makes the widgets first, then styles the tabs
 * and, if it was given a record, fills the matching page. The stack's current page is the state
 * the rest depends on: switch_tab changes it together with the checked buttons, and get_data reads
 * it to choose which fields count. Saving passes those entries to the saver, whose answer decides
 * whether the dialog closes.
 */
#include "ui/accounts/users_page_add_dialog.h"

#include "ui/shell/dialog_context.h"
#include "ui/widgets/styled_input.h"
#include "ui/shell/styles.h"
#include "utils/language.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>


namespace zelvo::users_page {
namespace {

// Both values are page positions in stack_, so they must follow the order in which the constructor
// adds the pages.
constexpr int XTREAM_TAB = 0;
constexpr int M3U_TAB = 1;

// A null hover gives a sheet without a hover rule, so the button keeps its colour under the mouse.
QString action_button_style(const char* background, const char* text, const char* hover) {
    QString sheet = QStringLiteral(
                        "QPushButton { background-color: %1; color: %2; border-radius: 5px; padding: 10px 20px;"
                        " font-weight: bold; }")
                        .arg(QLatin1String(background), QLatin1String(text));
    if (hover) sheet += QStringLiteral(" QPushButton:hover { background-color: %1; }").arg(QLatin1String(hover));
    return sheet;
}

// Checkable but not exclusive by itself: switch_tab has to check one tab and uncheck the other.
QPushButton* make_tab(const QString& object_name, const QString& text, bool checked) {
    auto* tab = new QPushButton(text);
    tab->setObjectName(object_name);
    tab->setCheckable(true);
    tab->setChecked(checked);
    return tab;
}

}  // namespace

AddUserDialog::AddUserDialog(QWidget* parent, std::optional<AccountRecord> user_data)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog),
      user_data_(std::move(user_data)),
      lang_(dialog_lang(parent)),
      theme_(dialog_theme(parent, ThemeOrder::main_window_first)) {
    const bool editing = user_data_.has_value();
    const bool light = theme_ == QLatin1String("light");

    QString title;
    if (editing) {
        title = lang_ ? lang_->get("edit_user") : QStringLiteral("Kullanıcı Düzenle");
    } else {
        title = lang_ ? lang_->get("new_user") : QStringLiteral("Yeni Kullanıcı Ekle");
    }
    setWindowTitle(title);
    setFixedSize(500, 450);
    setStyleSheet(Styles::get_dialog_style(theme_));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->setContentsMargins(20, 20, 20, 20);

    heading_ = new QLabel(title);
    heading_->setObjectName(QStringLiteral("heading"));
    heading_->setAlignment(Qt::AlignCenter);
    heading_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: %1; border: none;")
                                .arg(light ? QStringLiteral("#333") : QStringLiteral("white")));
    layout->addWidget(heading_);

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(0);
    // Starts checked to match the stack, where the first page added becomes the current one.
    btn_xtream_ = make_tab(QStringLiteral("btn_xtream"),
                           lang_ ? lang_->get("xtream_codes") : QStringLiteral("Xtream Codes"), true);
    btn_m3u_ = make_tab(QStringLiteral("btn_m3u"),
                        lang_ ? lang_->get("m3u_playlist") : QStringLiteral("M3U Playlist"), false);
    // A click on the open tab unchecks it first; switch_tab checks it again.
    connect(btn_xtream_, &QPushButton::clicked, this, [this] { switch_tab(XTREAM_TAB); });
    connect(btn_m3u_, &QPushButton::clicked, this, [this] { switch_tab(M3U_TAB); });
    tabs->addWidget(btn_xtream_);
    tabs->addWidget(btn_m3u_);
    tabs->addStretch();
    layout->addLayout(tabs);

    stack_ = new QStackedWidget;
    stack_->setObjectName(QStringLiteral("stack"));
    // The stack takes ownership of the page; the returned layout is what add_field fills. The
    // order of the calls sets the index: the first page gets 0, the second 1.
    const auto add_page = [this] {
        auto* page = new QWidget;
        auto* fields = new QVBoxLayout(page);
        fields->setSpacing(15);
        fields->setContentsMargins(0, 10, 0, 10);
        stack_->addWidget(page);
        return fields;
    };
    QVBoxLayout* xtream = add_page();
    const QString name_placeholder = lang_ ? lang_->get("account_name_label") : QStringLiteral("Hesap Adı");
    x_name_ = add_field(xtream, "x_name", name_placeholder);
    x_url_ = add_field(xtream, "x_url", lang_ ? lang_->get("url_label") : QStringLiteral("URL"));
    x_user_ = add_field(xtream, "x_user", lang_ ? lang_->get("username") : QStringLiteral("username"));
    x_pass_ = add_field(xtream, "x_pass", lang_ ? lang_->get("password") : QStringLiteral("Password"), true);
    xtream->addStretch();
    QVBoxLayout* m3u = add_page();
    m_name_ = add_field(m3u, "m_name", name_placeholder);
    m_url_ = add_field(m3u, "m_url", lang_ ? lang_->get("m3u_url_label") : QStringLiteral("M3U URL"));
    m3u->addStretch();
    layout->addWidget(stack_);

    // No stretch: the two buttons share the width.
    auto* buttons = new QHBoxLayout;
    btn_cancel_ = new QPushButton(lang_ ? lang_->get("cancel") : QStringLiteral("İptal"));
    btn_cancel_->setObjectName(QStringLiteral("btn_cancel"));
    btn_cancel_->setStyleSheet(light ? action_button_style("#E0E0E0", "#333", nullptr)
                                     : action_button_style("#333", "white", nullptr));
    QString save_text;
    if (editing) {
        save_text = lang_ ? lang_->get("update") : QStringLiteral("Güncelle");
    } else {
        save_text = lang_ ? lang_->get("save") : QStringLiteral("Kaydet");
    }
    btn_save_ = new QPushButton(save_text);
    btn_save_->setObjectName(QStringLiteral("btn_save"));
    btn_save_->setStyleSheet(light ? action_button_style("#E0E0E0", "#333", "#666")
                                   : action_button_style("#555", "white", "#666"));
    connect(btn_cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_save_, &QPushButton::clicked, this, &AddUserDialog::save);
    buttons->addWidget(btn_cancel_);
    buttons->addWidget(btn_save_);
    layout->addLayout(buttons);

    // Both steps need the tabs, stack and fields to exist. A new account never reaches switch_tab
    // here, so without this first call its tabs would lack their own style.
    update_tab_styles();
    if (editing) load_user_data();
}

// The field takes the theme when it is built, so theme_ must be set before the first call.
StyledInput* AddUserDialog::add_field(QLayout* page, const char* object_name, const QString& placeholder,
                                      bool is_password) {
    auto* field = new StyledInput(placeholder, is_password, theme_);
    field->setObjectName(QString::fromLatin1(object_name));
    page->addWidget(field);
    return field;
}

// Serves the clicks and load_user_data alike. setChecked does not emit clicked, so this can't call
// itself through the buttons. The styles come last because they are derived from the checked
// states.
void AddUserDialog::switch_tab(int index) {
    stack_->setCurrentIndex(index);
    btn_xtream_->setChecked(index == XTREAM_TAB);
    btn_m3u_->setChecked(index == M3U_TAB);
    update_tab_styles();
}

// Reads each button's checked state, not the stack, so it has to run after that state changes. In
// the dark theme, for example, the open tab gets #555 with white text and the closed one #2B2B2B
// with #888.
void AddUserDialog::update_tab_styles() {
    const bool light = theme_ == QLatin1String("light");
    // Lands at %3, after "border: none" in the same rule, so in the light theme this border wins.
    // In the dark theme it is empty and the tab stays borderless.
    const QString frame = light ? QStringLiteral(" border: 1px solid #CCC; border-bottom: none;") : QString();
    const auto style = [&](bool open) {
        const char* background = light ? (open ? "#F8F8F8" : "#E0E0E0") : (open ? "#555" : "#2B2B2B");
        const char* text = open ? (light ? "#555" : "white") : "#888";
        // Square at the bottom, so the open tab meets its page; the dialog's button rule rounds all four.
        return QStringLiteral(
                   "QPushButton { background-color: %1; color: %2; padding: 10px 20px; border: none;"
                   " font-weight: bold; font-size: 14px; border-top-left-radius: 5px;"
                   " border-top-right-radius: 5px; border-bottom-left-radius: 0px;"
                   " border-bottom-right-radius: 0px;%3 }")
            .arg(QLatin1String(background), QLatin1String(text), frame);
    };
    btn_xtream_->setStyleSheet(style(btn_xtream_->isChecked()));
    btn_m3u_->setStyleSheet(style(btn_m3u_->isChecked()));
}

// Needs user_data_ to hold a record; the constructor ensures this by calling it only when editing.
void AddUserDialog::load_user_data() {
    const AccountRecord& record = *user_data_;
    const QString name = QString::fromStdString(record.account_name);
    const QString url = QString::fromStdString(record.url);
    if (record.type == "xtream") {
        switch_tab(XTREAM_TAB);
        x_name_->setText(name);
        x_user_->setText(QString::fromStdString(record.username));
        x_pass_->setText(QString::fromStdString(record.password));
        x_url_->setText(url);
    } else {
        // Any other kind is edited as a playlist address; its credentials, if any, stay hidden.
        switch_tab(M3U_TAB);
        m_name_->setText(name);
        m_url_->setText(url);
    }
}

// The missing saver is tested first because calling an empty std::function throws. The caller can
// then still read the entries with get_data.
void AddUserDialog::save() {
    // A save that failed leaves the dialog open with what was typed.
    if (!saver_ || saver_(get_data())) accept();
}

// Changing tabs while editing changes the kind: an Xtream record saved from the M3U tab comes back
// as "m3u" with that page's name and address and no credentials.
AddUserData AddUserDialog::get_data() const {
    if (stack_->currentIndex() == XTREAM_TAB) {
        return {QStringLiteral("xtream"), x_name_->text(), x_url_->text(), x_user_->text(), x_pass_->text()};
    }
    return {QStringLiteral("m3u"), m_name_->text(), m_url_->text(), QString(), QString()};
}

}  // namespace zelvo::users_page
