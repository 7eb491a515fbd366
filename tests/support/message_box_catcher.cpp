/*
 * Hands the modal watcher an action that first copies what a message box shows and then clicks it
 * away, since the box may not outlive the click.
 */
#include "support/message_box_catcher.h"

#include <QAbstractButton>
#include <QDialog>

#include <ostream>

namespace zelvo::test {

MessageBoxCatcher::MessageBoxCatcher()
    : watcher_([this](QWidget* modal) {
          if (auto* box = qobject_cast<QMessageBox*>(modal)) {
              box_ = {box->windowTitle(), box->text(), box->icon()};
              if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                  ok->click();
                  return;
              }
          }
          // A message box without an OK button comes here too, already noted.
          if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      }) {}

void PrintTo(const MessageBoxCatcher::Box& box, std::ostream* os) {
    *os << "{" << box.title.toStdString() << ", " << box.text.toStdString() << ", icon " << int(box.icon) << "}";
}

}  // namespace zelvo::test
