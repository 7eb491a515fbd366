/*
 * Builds the whole sheet in the constructor: colours first, then the title, the form rows and the
 * close button. The rows go through add_row, which names both labels after a key; value_label
 * later finds a value by that name. The account's own three rows are added in any case, and the
 * sign-in info decides whether the provider's details or a single red status row follow. add_row
 * reads value_color_ and form_, so both must be set before the first row.
 */
#include "ui/home/account_dialog.h"

#include "ui/home/account_dates.h"
#include "ui/shell/dialog_context.h"
#include "ui/widgets/elided_label.h"
#include "utils/language.h"
#include "utils/mask.h"
#include "utils/py_compat.h"

#include <boost/json/value.hpp>

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>


namespace zelvo {
namespace {

// Serves both as the text shown for a missing value and as the default put in place of absent
// provider fields.
const QString NOT_AVAILABLE = QStringLiteral("N/A");

// Strings are taken by pointer and size; other kinds go through py::str, so a count sent as the
// number 2 reads like one sent as the text "2".
QString text_of(const boost::json::value& value) {
    if (value.is_string()) {
        const boost::json::string& text = value.get_string();
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    return QString::fromStdString(py::str(value));
}

QString q(const std::string& text) { return QString::fromStdString(text); }

// A date of the account info as dd.mm.yyyy in local time, or the value as it came when it is none.
QString date_text(const boost::json::value& seconds) {
    // The error text of local_date is dropped here: a value such as "soon" has no date and is
    // shown as "soon".
    const account_dates::LocalDate local = account_dates::local_date(seconds);
    return local.date ? local.date->toString(QStringLiteral("dd.MM.yyyy")) : text_of(seconds);
}

// Addresses pasted from a playlist link can carry the account in their user part or query.
QString masked_server(const AccountRecord& account) {
    // Two passes: the first is given the account's own user name and password, the second works on
    // its result without them.
    const std::string masked = mask_credentials(account.url, account.username, account.password);
    return q(mask_stream_url(masked));
}

}  // namespace

AccountInfoDialog::AccountInfoDialog(QWidget* main_window, std::optional<AccountRecord> user_data,
                                     const boost::json::object& info)
    : QDialog(main_window, Qt::FramelessWindowHint | Qt::Dialog), lang_(dialog_lang(main_window)) {
    // May be null, so the texts below carry a Turkish fallback for that case.
    const LanguageManager* lang = lang_;
    setWindowTitle(lang ? lang->get("account_info_title") : QStringLiteral("Hesap Bilgileri"));
    setFixedSize(400, 500);

    // Any theme name other than "light" gets the dark colours.
    const bool light = dialog_theme(main_window, ThemeOrder::own_first) == QLatin1String("light");
    value_color_ = light ? QStringLiteral("#333") : QStringLiteral("#ccc");
    // The colours fill %1 to %6 in this order: background, text, border, button fill, button text,
    // button hover. %2 is used twice, for the dialog and for its labels, so the arguments must
    // keep their places.
    setStyleSheet(QStringLiteral("QDialog { background-color: %1; color: %2; border: 5px solid %3; }"
                                 " QLabel { border: none; color: %2; }"
                                 " QPushButton { background-color: %4; color: %5; padding: 10px; border: none;"
                                 " font-weight: bold; border-radius: 5px; }"
                                 " QPushButton:hover { background-color: %6; }")
                      .arg(light ? QStringLiteral("#F8F8F8") : QStringLiteral("#121212"),
                           light ? QStringLiteral("#333") : QStringLiteral("white"),
                           light ? QStringLiteral("#CCC") : QStringLiteral("#333"),
                           light ? QStringLiteral("#E0E0E0") : QStringLiteral("#333"),
                           light ? QStringLiteral("#333") : QStringLiteral("white"),
                           light ? QStringLiteral("#D0D0D0") : QStringLiteral("#444")));

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(lang ? lang->get("active_user_info") : QStringLiteral("Aktif Kullanıcı Bilgileri"));
    title->setObjectName(QStringLiteral("title_label"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: #E50914; margin-bottom: 20px;"));
    layout->addWidget(title);

    // Has no parent yet: the labels added to it become children of the dialog only when addLayout
    // puts the form into the main layout further down.
    form_ = new QFormLayout;
    form_->setSpacing(15);

    add_row("server", lang ? lang->get("server") : QStringLiteral("Sunucu"),
            user_data ? masked_server(*user_data) : NOT_AVAILABLE);
    add_row("username", lang ? lang->get("username") : QStringLiteral("Kullanıcı Adı"),
            user_data ? q(user_data->username) : NOT_AVAILABLE);
    // The stored password is not read for this row, and the mask stands even when there is no
    // account. Its bullets are not Latin-1, hence the UTF-8 conversion.
    add_row("password", lang ? lang->get("password") : QStringLiteral("Şifre"), QString::fromUtf8(PASSWORD_MASK));

    if (!info.empty()) {
        // A named value rather than a temporary, because results of py::get are bound to
        // references below and may refer to the default passed in. The same holds for not_trial
        // and active_status.
        const boost::json::value not_available(NOT_AVAILABLE.toStdString());
        add_row("max_connections", lang ? lang->get("max_connections") : QStringLiteral("Maksimum Bağlantı"),
                text_of(py::get(info, "max_connections", not_available)));
        // The row's key differs from the provider's field: value_label wants "active_connections",
        // the info holds "active_cons".
        add_row("active_connections", lang ? lang->get("active_connections") : QStringLiteral("Aktif Bağlantı"),
                text_of(py::get(info, "active_cons", not_available)));

        const boost::json::value not_trial("0");
        const boost::json::value& trial = py::get(info, "is_trial", not_trial);
        // Only the text "1" means a trial; an absent field takes the default "0" and shows as no.
        const bool is_trial = trial.is_string() && trial.get_string() == "1";
        add_row("trial", lang ? lang->get("trial") : QStringLiteral("Deneme"),
                is_trial ? (lang ? lang->get("yes") : QStringLiteral("Evet"))
                         : (lang ? lang->get("no") : QStringLiteral("Hayır")));

        const boost::json::value active_status("Active");
        const boost::json::value& status = py::get(info, "status", active_status);
        // The comparison is exact and case-sensitive. An absent status counts as active, while any
        // other text, such as "Banned", shows as inactive in red.
        const bool active = status.is_string() && status.get_string() == "Active";
        add_row("status", lang ? lang->get("status") : QStringLiteral("Durum"),
                active ? (lang ? lang->get("active") : QStringLiteral("Aktif"))
                       : (lang ? lang->get("inactive") : QStringLiteral("Pasif")),
                active ? "#00aa00" : "red");

        const boost::json::value& created_at = py::get(info, "created_at", not_available);
        // False for an absent field, which took the default, and for a provider that sends "N/A"
        // itself; neither is then tried as a date.
        const bool created_known = !(created_at.is_string() && created_at.get_string() == "N/A");
        add_row("created_at", lang ? lang->get("created_at") : QStringLiteral("Oluşturulma Tarihi"),
                created_known ? date_text(created_at) : NOT_AVAILABLE);

        const boost::json::value& exp_date = py::get(info, "exp_date", not_available);
        // Lowercased so that spellings such as "NULL" and "None" match the words below. An absent
        // exp_date arrives as "N/A", becomes "n/a" and is therefore shown as unlimited; only what
        // passes all these tests is read as a date.
        const std::string exp_words = py::lower(py::str(exp_date));
        const bool unlimited = account_dates::is_unlimited_expiry(exp_date) || exp_words == "none" ||
                               exp_words == "null" || exp_words == "n/a" || exp_words.empty();
        add_row("expiration_date", lang ? lang->get("expiration_date") : QStringLiteral("Bitiş Tarihi"),
                unlimited ? (lang ? lang->get("unlimited") : QStringLiteral("Sınırsız")) : date_text(exp_date));
    } else {
        add_row("status", lang ? lang->get("status") : QStringLiteral("Durum"),
                lang ? lang->get("offline_api_error") : QStringLiteral("Çevrimdışı / API Hatası"), "red");
    }

    // Hands the form to the main layout and makes its labels children of the dialog. value_label
    // searches those children, so it finds no row before this point.
    layout->addLayout(form_);
    layout->addStretch();

    close_btn_ = new QPushButton(lang ? lang->get("close") : QStringLiteral("Kapat"));
    close_btn_->setObjectName(QStringLiteral("close_btn"));
    connect(close_btn_, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close_btn_);
}

// The key goes into the object names "caption_" + key and "value_" + key, so it should be unique
// within the sheet. A null color means the theme's value_color_; "red" or "#00aa00" overrides it
// for that row alone.
void AccountInfoDialog::add_row(const char* key, const QString& caption, const QString& value, const char* color) {
    auto* caption_lbl = new QLabel(caption + QLatin1Char(':'));
    caption_lbl->setObjectName(QStringLiteral("caption_") + QLatin1String(key));
    // Values come from the account and the provider: never read as markup, and cut to the sheet's width.
    auto* value_lbl = new ElidedLabel(value);
    value_lbl->setObjectName(QStringLiteral("value_") + QLatin1String(key));
    value_lbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value_lbl->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;")
                                 .arg(color ? QString::fromLatin1(color) : value_color_));
    form_->addRow(caption_lbl, value_lbl);
}

// The result depends on which rows were built: "trial", for example, gives null on a sheet made
// with empty info.
ElidedLabel* AccountInfoDialog::value_label(const char* key) const {
    return findChild<ElidedLabel*>(QStringLiteral("value_") + QLatin1String(key));
}

}  // namespace zelvo
