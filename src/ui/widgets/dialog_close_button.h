#pragma once

#include <QPoint>

class QDialog;
class QPushButton;

namespace zelvo {

// The round close button of the details dialogs: 30 × 30 at `position`, the drawn cross when the
// picture is there, red on hover; a press rejects the dialog.
QPushButton* make_dialog_close_button(QDialog* dialog, QPoint position);

}  // namespace zelvo
