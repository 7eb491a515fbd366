/*
 * Shows the running version in a modal-style dialog, asks a web service for the latest one and, on
 * request, hands a downloaded update to a separate updater process. The constructor builds the
 * widgets and then starts the check on a worker thread; its JSON result comes back by signal, and
 * the status line and the Update button follow from it. A click on that button starts an update
 * worker, whose end leads to marking the update as handed over, launching the updater with the
 * lock's descriptor and quitting. Both workers run detached and are held only through QPointer, so
 * the dialog does not own them. Launching, quitting and making the update worker go through
 * replaceable functions.
 */
#include "ui/settings/version_dialog.h"

#include "core/http_client.h"
#include "core/update/updater_process.h"
#include "ui/home/workers.h"
#include "ui/shell/dialog_context.h"
#include "ui/shell/styles.h"
#include "utils/constants.h"
#include "utils/language.h"
#include "utils/logger.h"
#include "utils/py_compat.h"
#include "utils/resource.h"

#include <boost/json/value.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaType>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <exception>
#include <string>
#include <vector>

namespace zelvo::version_dialog {
namespace {

namespace json = boost::json;

const auto logger = get_logger("ui.version_dialog");

// A JSON string is taken by its bytes as UTF-8, so it shows without quotes; a value of another
// type goes through its printed form. This lets an error or version of an unexpected type still
// give readable text.
QString text_of(const json::value& value) {
    if (value.is_string()) {
        const json::string& text = value.get_string();
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    return QString::fromStdString(py::str(value));
}

// Spawned rather than started through QProcess, which can neither place a descriptor nor keep one
// from the child: the updater must get the update's lock, and nothing else of ours but its
// standard streams on the null device. The program quits right after, so the child is not waited for.
bool start_detached_process(const QString& program, const QStringList& arguments, int lock_fd, QString* error) {
    std::vector<std::string> texts;
    // Arguments go through the file name encoding, as paths do, because the child receives bytes
    // and not QString's UTF-16.
    for (const QString& argument : arguments) texts.push_back(QFile::encodeName(argument).toStdString());
    std::string why;
    if (start_updater_process(QFile::encodeName(program).toStdString(), texts, lock_fd, &why)) return true;
    if (error) *error = QString::fromLocal8Bit(why.c_str());
    return false;
}

// The button is made without a parent; adding it to a layout of the dialog gives it one, and with
// it an owner.
QPushButton* make_button(const char* name, const QString& text, QSize size) {
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(size);
    return button;
}

}  // namespace

// The result crosses from the worker's thread to the dialog's by a queued connection, for which Qt
// must be able to copy the argument as a registered type.
VersionCheckWorker::VersionCheckWorker() { qRegisterMetaType<json::object>("boost::json::object"); }

// Destroying a QThread that still runs aborts the program, hence the wait.
VersionCheckWorker::~VersionCheckWorker() { wait(); }

void VersionCheckWorker::run() {
    json::object result;
    try {
        HttpClient client;
        HttpOptions options;
        options.timeout = std::chrono::seconds(5);
        const HttpResponse response = client.get(service_url() + PATH, {}, options);
        if (response.status == 200) {
            // Parsed before success is written: a body that is no JSON throws here and ends in the
            // handler below as a failed check.
            json::value data = response.json();
            result["success"] = true;
            result["data"] = std::move(data);
        } else {
            result["success"] = false;
            result["error"] = "Status Code: " + std::to_string(response.status);
        }
    } catch (const std::exception& error) {
        // Assigns a whole new object, so nothing set before the exception remains beside the
        // error.
        result = json::object{{"success", false}, {"error", error.what()}};
    }
    // Stands outside the try block so that the good answer, the bad status and the exception share
    // this one emission.
    Q_EMIT finished(result);
}

// Compares part by part, the first difference deciding: for "1.10.0" against "1.9.2" the first
// parts tie and 10 beats 9, so the result is true, where a comparison of plain texts would say the
// opposite.
bool is_newer(const QString& remote, const QString& current) {
    const auto numbers = [](const QString& version) -> std::optional<std::vector<std::string>> {
        std::vector<std::string> parts;
        for (const QString& part : version.split(QLatin1Char('.'))) {
            std::optional<std::string> number = py::int_text(part.toStdString());
            // One part that is no integer discards the whole list, so a version is never compared
            // by half of its parts.
            if (!number) return std::nullopt;
            parts.push_back(std::move(*number));
        }
        return parts;
    };
    const auto remote_parts = numbers(remote);
    const auto current_parts = numbers(current);
    // Without numbers there is no order, only a difference: "2.0-beta" against "2.0" counts as
    // newer because the texts differ.
    if (!remote_parts || !current_parts) return remote != current;
    for (std::size_t i = 0; i < remote_parts->size() && i < current_parts->size(); ++i) {
        const int order = py::compare_int_text((*remote_parts)[i], (*current_parts)[i]);
        if (order != 0) return order > 0;
    }
    // All shared parts are equal here. "2.1.1" against "2.1" gives 3 > 2 and is newer; the
    // reverse, or two equal lists, is not.
    return remote_parts->size() > current_parts->size();
}

QString VersionDialog::Texts::get(const char* key, const QString& fallback) const {
    return lang ? lang->get(key, fallback) : fallback;
}

VersionDialog::VersionDialog(QWidget* parent, VersionDialogSeams seams)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), seams_(std::move(seams)) {
    // Empty members are filled once here, since calling an empty std::function throws; the later
    // methods call them without a check.
    if (!seams_.launcher) seams_.launcher = &start_detached_process;
    if (!seams_.quit) seams_.quit = [] { QCoreApplication::quit(); };
    if (!seams_.make_update_worker) seams_.make_update_worker = [](const QString& url) { return new UpdateWorker(url); };

    current_theme_ = dialog_theme(parent, ThemeOrder::main_window_first);
    const bool light = current_theme_ == QLatin1String("light");
    text_color_ = light ? QStringLiteral("#333") : QStringLiteral("white");
    sub_text_color_ = light ? QStringLiteral("#666") : QStringLiteral("#CCC");
    // The amber of a new version and the green of an up-to-date one hardly read on the light
    // background; there they take the text colour.
    new_version_color_ = light ? text_color_ : QStringLiteral("#FFC107");
    up_to_date_color_ = light ? text_color_ : QStringLiteral("#4CAF50");
    lang_texts_.lang = dialog_lang(parent);

    // The added rule reaches every label in the dialog; a label's own style sheet, set further
    // down, takes precedence over it for the properties it names.
    setStyleSheet(Styles::get_dialog_style(current_theme_) +
                  QStringLiteral(" QLabel { background: transparent; border: none; color: %1; }").arg(text_color_));
    setFixedSize(450, 350);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->setContentsMargins(30, 30, 30, 30);

    title_ = new QLabel(lang_texts_.get("version_info", QStringLiteral("Versiyon Bilgisi")));
    title_->setObjectName(QStringLiteral("title"));
    title_->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold;"));
    title_->setAlignment(Qt::AlignCenter);
    layout->addWidget(title_);

    logo_lbl_ = new QLabel;
    logo_lbl_->setObjectName(QStringLiteral("logo_lbl"));
    const QPixmap logo(resource_qpath("images/logo.png"));
    // A picture that cannot be loaded leaves the label empty. Otherwise it is fitted into 150 by
    // 50 without distortion: one of 600 by 100 would become 150 by 25.
    if (!logo.isNull()) logo_lbl_->setPixmap(logo.scaled(150, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo_lbl_->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo_lbl_);

    auto* info_container = new QWidget;
    info_container->setObjectName(QStringLiteral("info_container"));
    info_container->setAttribute(Qt::WA_TranslucentBackground);
    info_container->setStyleSheet(QStringLiteral("background-color: transparent;"));
    auto* info_layout = new QVBoxLayout(info_container);
    info_layout->setSpacing(10);

    lbl_current_ = new QLabel(lang_texts_.get("current_version", QStringLiteral("Mevcut Sürüm")) +
                              QStringLiteral(": ") + QLatin1String(APP_VERSION));
    lbl_current_->setObjectName(QStringLiteral("lbl_current"));
    lbl_current_->setStyleSheet(QStringLiteral("font-size: 18px; color: %1;").arg(text_color_));
    lbl_current_->setAlignment(Qt::AlignCenter);
    info_layout->addWidget(lbl_current_);

    // The service's texts reach this line; never read as markup.
    lbl_status_ = new QLabel(lang_texts_.get("checking_version", QStringLiteral("Kontrol ediliyor...")));
    lbl_status_->setObjectName(QStringLiteral("lbl_status"));
    lbl_status_->setTextFormat(Qt::PlainText);
    // The dialog's width is fixed at 450 and its margins take 60, so a long error has to wrap
    // within what remains.
    lbl_status_->setWordWrap(true);
    lbl_status_->setStyleSheet(QStringLiteral("font-size: 16px; color: %1; font-style: italic;").arg(sub_text_color_));
    lbl_status_->setAlignment(Qt::AlignCenter);
    info_layout->addWidget(lbl_status_);
    layout->addWidget(info_container);

    layout->addStretch();

    auto* btn_container = new QHBoxLayout;
    btn_container->addStretch();
    btn_close_ = make_button("btn_close", lang_texts_.get("close", QStringLiteral("Kapat")), QSize(100, 40));
    connect(btn_close_, &QPushButton::clicked, this, &QDialog::accept);
    btn_container->addWidget(btn_close_);
    btn_update_ = make_button("btn_update", lang_texts_.get("update", QStringLiteral("Güncelle")), QSize(120, 40));
    btn_update_->setStyleSheet(
        QStringLiteral("background-color: #28a745; color: white; border: none; font-weight: bold;"));
    // Stays hidden until a newer version with an address is found. A hidden widget takes no room
    // in the layout, so until then the two stretches centre the close button alone.
    btn_update_->hide();
    connect(btn_update_, &QPushButton::clicked, this, &VersionDialog::start_update);
    btn_container->addWidget(btn_update_);
    btn_container->addStretch();
    layout->addLayout(btn_container);

    // Comes last because the handler of the result writes to the labels and button built above.
    check_version();
}

VersionDialog::~VersionDialog() = default;

void VersionDialog::check_version() {
    // On its own: a check still waiting when the dialog goes is neither stopped nor waited for.
    worker_ = new VersionCheckWorker;
    // Connected before the thread starts, or a quick answer could be missed. With the dialog as
    // receiver the slot runs in its thread, and the connection ends if the dialog is destroyed
    // first.
    connect(worker_, &VersionCheckWorker::finished, this, &VersionDialog::on_check_finished);
    start_detached(worker_);
}

// Used when the service did answer but named no usable version. The text key is the one the failed
// check falls back on; only the Turkish defaults differ.
void VersionDialog::show_no_version() {
    lbl_status_->setText(lang_texts_.get("version_check_error", QStringLiteral("Versiyon bilgisi alınamadı.")));
}

// Sorts the answer in order: failed check, data of the wrong shape, missing version, version that
// is no text, nothing newer, newer version. Each case but the last returns after setting the
// status line, so the Update button can only appear at the end.
void VersionDialog::on_check_finished(const boost::json::object& result) {
    const json::value failed(false);
    if (!py::truthy(py::get(result, "success", failed))) {
        const json::value* error = result.if_contains("error");
        const QString reason =
            error ? text_of(*error)
                  : lang_texts_.get("version_check_error", QStringLiteral("Sunucuya bağlanılamadı."));
        lbl_status_->setText(lang_texts_.get("error_prefix", QStringLiteral("Hata")) + QStringLiteral(": ") + reason);
        // Setting a style sheet replaces the label's previous one entirely, so size and weight are
        // given again and the italics of the checking text go.
        lbl_status_->setStyleSheet(QStringLiteral("color: #F44336; font-size: 14px; font-weight: bold;"));
        return;
    }
    const json::value* data = result.if_contains("data");
    if (data && !data->is_object()) {
        // An answer of the wrong shape is no version; the dialog must not stay on "checking".
        ZLOG_WARNING(logger, "Version answer is not an object: {}", py::str(*data));
        show_no_version();
        return;
    }
    const json::value& version = data ? py::get(data->get_object(), "version", py::none()) : py::none();
    // An answer without data was given the none value above, so it ends here together with one
    // whose object lacks the version.
    if (!py::truthy(version)) {
        show_no_version();
        return;
    }
    if (!version.is_string()) {
        ZLOG_WARNING(logger, "Version in the answer is not a text: {}", py::str(version));
        show_no_version();
        return;
    }
    const QString remote = text_of(version);
    // Not newer covers older as well as equal: a service naming 1.4 to a program at 1.5 reads as
    // up to date.
    if (!is_newer(remote, QLatin1String(APP_VERSION))) {
        lbl_status_->setText(QStringLiteral("✔️ ") + lang_texts_.get("app_up_to_date", QStringLiteral("Uygulamanız güncel.")));
        lbl_status_->setStyleSheet(
            QStringLiteral("color: %1; font-size: 16px; font-weight: bold;").arg(up_to_date_color_));
        return;
    }
    lbl_status_->setText(QStringLiteral("⚠️ ") +
                         lang_texts_.get("new_version_available", QStringLiteral("Yeni sürüm mevcut")) +
                         QStringLiteral(": ") + remote);
    lbl_status_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 16px; font-weight: bold;").arg(new_version_color_));
    // The pointer cannot be null here: without data the version was none and the method has
    // returned.
    const json::value& address = py::get(data->get_object(), "update_url", py::none());
    // An address that is missing or no text becomes an empty string. The new version is then still
    // announced, but without a button.
    update_url_ = address.is_string() ? text_of(address) : QString();
    if (!update_url_->isEmpty()) btn_update_->show();
}

void VersionDialog::start_update() {
    // The method is public and can be called without the button, so it checks the address itself:
    // unset before a newer version was found, empty when none came with it.
    if (!update_url_ || update_url_->isEmpty()) return;
    lbl_status_->setText(QStringLiteral("Güncelleme başlatılıyor..."));
    // Prevents a second click from starting another worker beside this one; the end of the attempt
    // enables the button again.
    btn_update_->setEnabled(false);
    update_worker_ = seams_.make_update_worker(*update_url_);
    // The label itself is the receiver, so progress replaces the status text without passing
    // through the dialog.
    connect(update_worker_, &UpdateWorker::progress, lbl_status_, &QLabel::setText);
    // Kept here: the worker deletes itself once its run has ended.
    update_places_ = update_worker_->places();
    connect(update_worker_, &UpdateWorker::finished, this, &VersionDialog::on_update_finished);
    start_detached(update_worker_);
}

// On failure msg is the reason to show; on success it goes into the updater's arguments. The steps
// keep a fixed order: take the lock from the worker, mark the handover, launch, quit. If the
// worker is already gone there is no lock, and the launcher gets -1 as descriptor.
void VersionDialog::on_update_finished(bool success, const QString& msg) {
    // Done before the outcome is looked at, so that a failed attempt can be repeated with the same
    // address.
    btn_update_->setEnabled(true);
    if (!success) {
        lbl_status_->setText(QStringLiteral("Hata: ") + msg);
        return;
    }
    lbl_status_->setText(QStringLiteral("Yeniden başlatılıyor..."));
    // The lock passes to the updater; the copy held here goes with the process.
    update_lock_ = update_worker_ ? update_worker_->take_lock() : nullptr;
    // Shared by both failures below: the lock held here is dropped, as this attempt no longer
    // needs it, and the program keeps running with the reason shown.
    const auto failed = [this](const QString& error) {
        update_lock_.reset();
        lbl_status_->setText(QStringLiteral("Hata: ") + error);
    };
    // Said before the updater starts, while the lock is still held: a start by hand from then on
    // waits for this update instead of running beside it.
    try {
        // If the mark cannot be made, the updater is not started at all.
        mark_handed_over(update_places_);
    } catch (const std::exception& error) {
        failed(QString::fromLocal8Bit(error.what()));
        return;
    }
    QString error;
    if (!seams_.launcher(QStringLiteral("/bin/sh"), updater_arguments(update_places_, msg),
                         update_lock_ ? update_lock_->fd() : -1, &error)) {
        // The mark is withdrawn while the lock is still held, just as it was made; only then does
        // the failure handler drop the lock.
        unmark_handed_over(update_places_);
        failed(error);
        return;
    }
    // Reached only when the updater has started. The default asks the event loop to end and
    // returns, so the dialog is still intact when this method finishes.
    seams_.quit();
}

}  // namespace zelvo::version_dialog
