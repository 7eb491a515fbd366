#pragma once

namespace zelvo::version_dialog {

// The updater's fixed text, run by "/bin/sh" once the program has quit: every path and bound reaches
// it as an argument (see updater_arguments), never inside the text.
const char* updater_script_text();

}  // namespace zelvo::version_dialog
