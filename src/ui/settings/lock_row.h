#pragma once

#include <QColor>
#include <QWidget>
#include <QPixmap>
#include <QString>

#include <string>

class QMouseEvent;
class QPaintEvent;

namespace zelvo {

// One category of the parental dialog: its id as text, the data type of the tab that built it and
// whether it is hidden. Any press on it asks for a toggle; the row itself only shows the state it is
// given.
//
// The row paints its box, its lock and its name itself, where a frame with two labels would lay them
// out: under the style sheets of the dialog and the window every widget costs the sheet engine's
// work, and a tab of a few thousand rows with three widgets each took a third of a second to build.
// For the same reason it is a plain widget: a frame asks the sheet engine for its margins as it is made.
class LockRow : public QWidget {
    Q_OBJECT
public:
    // The row's colours, by theme.
    struct Look {
        QColor background;
        QColor hover;
        QColor text;
        static Look of_theme(bool light);
    };

    // lock: the lock picture as shown (see lock_picture), shared by all rows; a null picture shows "🔒".
    LockRow(std::string cat_id, std::string tab_name, bool is_hidden, const QString& name, QPixmap lock, Look look,
            QWidget* parent = nullptr);

    // The lock picture read and scaled once, for all rows of a build; null when it cannot be read.
    static QPixmap lock_picture();

    const std::string& cat_id() const { return cat_id_; }
    const std::string& tab_name() const { return tab_name_; }
    bool is_hidden() const { return is_hidden_; }
    const QString& name() const { return name_; }
    // Stores the state and shows the lock for it.
    void set_hidden(bool hidden);

    // Where the lock and the name are drawn, as a 24 x 24 box and a name box after it would lie.
    QRect lock_rect() const;
    QRect name_rect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void pressed(LockRow* row);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QFont name_font() const;
    int name_width() const;  // measured once per font

    std::string cat_id_;
    std::string tab_name_;
    bool is_hidden_;
    QString name_;
    QPixmap lock_;
    Look look_;
    mutable int name_width_ = -1;
};

}  // namespace zelvo
