#pragma once

#include <QFrame>
#include <QPixmap>
#include <QString>

#include <string>

class QLabel;
class QMouseEvent;

namespace zelvo {

// One category of the parental dialog: its id as text, the data type of the tab that built it and
// whether it is hidden. Any press on it, also on its labels, asks for a toggle; the row itself only
// shows the state it is given.
class LockRow : public QFrame {
    Q_OBJECT
public:
    // lock: the lock picture as shown (see lock_picture), shared by all rows; a null picture shows "🔒".
    LockRow(std::string cat_id, std::string tab_name, bool is_hidden, const QString& name, QPixmap lock,
            QWidget* parent = nullptr);

    // The lock picture read and scaled once, for all rows of a build; null when it cannot be read.
    static QPixmap lock_picture();

    const std::string& cat_id() const { return cat_id_; }
    const std::string& tab_name() const { return tab_name_; }
    bool is_hidden() const { return is_hidden_; }
    // Stores the state and shows the lock for it.
    void set_hidden(bool hidden);

    QLabel* lock_icon() const { return lock_icon_; }
    QLabel* name_label() const { return name_label_; }

Q_SIGNALS:
    void pressed(LockRow* row);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void show_lock();

    std::string cat_id_;
    std::string tab_name_;
    bool is_hidden_;
    QPixmap lock_;
    QLabel* lock_icon_;
    QLabel* name_label_;
};

}  // namespace zelvo
