#pragma once

#include "core/update/update_installer.h"

#include <boost/json/object.hpp>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace zelvo {
class LanguageManager;
}

namespace zelvo::version_dialog {

// Asks the maker's service once for the latest version, on its own thread. Every run emits
// finished exactly once with {"success": true, "data": <answer>} or {"success": false, "error": text}.
class VersionCheckWorker : public QThread {
    Q_OBJECT
public:
    static constexpr const char* PATH = "/api/device/version?platform=linux";

    VersionCheckWorker();
    // Waits for a run still under way; dialogs start it with start_detached instead of owning it.
    ~VersionCheckWorker() override;

Q_SIGNALS:
    // Not the thread's own argument-less finished().
    void finished(const boost::json::object& result);

protected:
    void run() override;
};

// Whether `remote` names a later version than `current`: dotted parts compared as integers of any
// size, a longer list winning over its own start; when a part is no integer, whether the texts differ.
bool is_newer(const QString& remote, const QString& current);

// What the dialog talks to outside itself; every empty member takes the program's own.
struct VersionDialogSeams {
    // Starts the program with the arguments in a session of its own without waiting for it, handing
    // it the open descriptor `lock_fd` as its descriptor 3 (none for -1); false, with the reason,
    // when it cannot be started.
    std::function<bool(const QString& program, const QStringList& arguments, int lock_fd, QString* error)> launcher;
    // Asks the application to quit.
    std::function<void()> quit;
    // The installer for one attempt (the running program's places and the maker's key by default).
    std::function<UpdateWorker*(const QString& url)> make_update_worker;
};

// The running version against the one the maker's service names, with an Update button for a
// newer version that comes with a package address. The check starts in the constructor; a result
// that arrives after the dialog closed still fills it, and an update that ends after it closed still
// starts the updater and quits. The parent (a dialog context) gives the theme, its main window's first,
// and the texts.
class VersionDialog : public QDialog {
    Q_OBJECT
public:
    explicit VersionDialog(QWidget* parent = nullptr, VersionDialogSeams seams = {});
    ~VersionDialog() override;

    const QString& current_theme() const { return current_theme_; }
    QLabel* title() const { return title_; }
    QLabel* logo_lbl() const { return logo_lbl_; }
    QLabel* lbl_current() const { return lbl_current_; }
    QLabel* lbl_status() const { return lbl_status_; }
    QPushButton* btn_close() const { return btn_close_; }
    QPushButton* btn_update() const { return btn_update_; }
    // Null once its run has ended.
    VersionCheckWorker* worker() const { return worker_; }
    UpdateWorker* update_worker() const { return update_worker_; }
    const std::optional<QString>& update_url() const { return update_url_; }

    void on_check_finished(const boost::json::object& result);
    void start_update();
    void on_update_finished(bool success, const QString& msg);

private:
    // The parent's text for the key, or the Turkish default when the parent has no texts or the
    // language lacks the key.
    struct Texts {
        const LanguageManager* lang = nullptr;
        QString get(const char* key, const QString& fallback) const;
    };

    void check_version();
    void show_no_version();

    VersionDialogSeams seams_;
    Texts lang_texts_;
    QString current_theme_;
    QString text_color_;
    QString sub_text_color_;
    QString new_version_color_;
    QString up_to_date_color_;
    QLabel* title_ = nullptr;
    QLabel* logo_lbl_ = nullptr;
    QLabel* lbl_current_ = nullptr;
    QLabel* lbl_status_ = nullptr;
    QPushButton* btn_close_ = nullptr;
    QPushButton* btn_update_ = nullptr;
    QPointer<VersionCheckWorker> worker_;
    QPointer<UpdateWorker> update_worker_;
    std::optional<QString> update_url_;
    UpdatePlaces update_places_;
    std::unique_ptr<UpdateLock> update_lock_;
};

}  // namespace zelvo::version_dialog
