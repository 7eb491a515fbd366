#pragma once

#include "core/media_engine.h"

#include <QDialog>

class QListWidget;
class QListWidgetItem;

namespace zelvo {

// Picks one audio or subtitle track of the stream that plays. A title containing "Altyazı" makes it
// the subtitle list, with its own "Devre Dışı" entry first; the engine's id -1 entry is left out of
// both kinds. Only a click on an entry accepts. Always dark, whatever the theme.
class TrackSelectionDialog : public QDialog {
    Q_OBJECT
public:
    TrackSelectionDialog(QWidget* parent, const QString& title, const TrackList& tracks, int current_track_id);

    // The clicked entry's id; before any click, the current id given at construction.
    int get_selected_track() const { return selected_track_id_; }
    QListWidget* list_widget() const { return list_widget_; }

public Q_SLOTS:
    void on_item_clicked(QListWidgetItem* item);

private:
    QListWidget* list_widget_ = nullptr;
    int selected_track_id_;
};

}  // namespace zelvo
