#pragma once

namespace zelvo::version_dialog {

// The updater's fixed text, run by "/bin/sh" once the program has quit: every path and bound reaches
// it as an argument (see updater_arguments), never inside the text.
const char* updater_script_text();

// How the script's undo and keep end when what undoes the update looks damaged (a name that no
// update writes, a link in place of its folder, saved/, the list or the record): nothing changed.
inline constexpr int UPDATER_STATE_DAMAGED = 3;

// How the script's keep ends when the update is not one to keep: its undo has begun (an undo once
// begun is finished, whatever the new program says), or its new program has not said it started.
// Nothing changed.
inline constexpr int UPDATER_NOT_TO_KEEP = 4;

}  // namespace zelvo::version_dialog
