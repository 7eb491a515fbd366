#pragma once

#include "ui/home/announcements_worker.h"

#include <boost/json/array.hpp>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QString>

class QScrollArea;
class QVBoxLayout;

namespace zelvo {

class LanguageManager;

// The maker's announcements, one card per record in the service's order. The list is fetched on a
// worker thread started by the constructor (none is sent once a fetch in the process has
// succeeded). The theme is that of the parent's main window, the texts the parent's; without them the
// dialog is dark and English. Both buttons reject.
class AnnouncementsDialog : public QDialog {
    Q_OBJECT
public:
    explicit AnnouncementsDialog(QWidget* parent = nullptr);
    ~AnnouncementsDialog() override;

    const LanguageManager* lang() const { return lang_; }
    const QString& current_theme() const { return current_theme_; }
    QScrollArea* scroll() const { return scroll_; }
    QWidget* content_widget() const { return content_widget_; }
    QVBoxLayout* content_layout() const { return content_layout_; }
    // Null once the list has arrived.
    QLabel* loading_lbl() const { return loading_lbl_; }
    // Null once its run has ended (it deletes itself) or the dialog has closed.
    AnnouncementsWorker* worker() const { return worker_; }

    void on_data_loaded(const boost::json::array& data);
    void on_error(const QString& err);

    void done(int result) override;

private:
    void stop_listening();

    const LanguageManager* lang_;
    QString current_theme_;
    QScrollArea* scroll_;
    QWidget* content_widget_;
    QVBoxLayout* content_layout_;
    QPointer<QLabel> loading_lbl_;
    QPointer<AnnouncementsWorker> worker_;
};

}  // namespace zelvo
