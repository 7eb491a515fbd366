#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace zelvo {

// Asks which of the two lists, the watch history and the favourites, are to be emptied.
class CacheCleaningDialog : public QDialog {
    Q_OBJECT
public:
    struct Choices {
        bool history = false;
        bool favorites = false;
    };

    explicit CacheCleaningDialog(QWidget* parent = nullptr);

    // What the boxes say at the moment of the call.
    Choices get_selected_options() const;

    QCheckBox* chk_history() const { return chk_history_; }
    QCheckBox* chk_favorites() const { return chk_favorites_; }
    QPushButton* btn_cancel() const { return btn_cancel_; }
    QPushButton* btn_clean() const { return btn_clean_; }

private:
    QCheckBox* chk_history_;
    QCheckBox* chk_favorites_;
    QPushButton* btn_cancel_;
    QPushButton* btn_clean_;
};

}  // namespace zelvo
