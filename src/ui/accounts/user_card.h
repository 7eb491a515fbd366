#pragma once

#include "ui/widgets/elided_label.h"

#include <QFrame>
#include <QString>

#include <cstdint>

class QLabel;
class QMouseEvent;
class QPushButton;

namespace zelvo {

// One stored account on the users page: avatar, display name and a bar with edit and delete
// buttons. A passive view: it only reports presses, each signal carrying the account's id. A press
// of any mouse button on the card counts, and so does any press on the bar's buttons other than the
// left one, which the buttons do not take.
class UserCard : public QFrame {
    Q_OBJECT
public:
    // `name` is shown exactly as given, cut with "…" where it is wider than the card. `is_active` is
    // accepted and not shown: the signed-in account's card looks like every other card.
    UserCard(std::int64_t user_id, const QString& name, bool is_active, QWidget* parent = nullptr);

    std::int64_t user_id() const { return user_id_; }
    QLabel* avatar_lbl() const { return avatar_lbl_; }
    ElidedLabel* name_lbl() const { return name_lbl_; }
    QFrame* actions_frame() const { return actions_frame_; }
    QPushButton* btn_edit() const { return btn_edit_; }
    QPushButton* btn_del() const { return btn_del_; }

    // "light" gives the light look, any other name the dark one.
    void apply_theme(const QString& theme_name);

Q_SIGNALS:
    // Emitted on the press, before the frame's own handling; a slot may rebuild the page, so the
    // card must only ever be deleted later.
    void clicked(std::int64_t user_id);
    void edit_clicked(std::int64_t user_id);
    void delete_clicked(std::int64_t user_id);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::int64_t user_id_;
    QLabel* avatar_lbl_ = nullptr;
    ElidedLabel* name_lbl_ = nullptr;
    QFrame* actions_frame_ = nullptr;
    QPushButton* btn_edit_ = nullptr;
    QPushButton* btn_del_ = nullptr;
};

}  // namespace zelvo
