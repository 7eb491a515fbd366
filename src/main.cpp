#include "ui/shell/app_main.h"

#include <X11/Xlib.h>

int main(int argc, char* argv[]) {
    // libVLC draws into our windows from its own threads; this must come before any other X call.
    XInitThreads();
    return zelvo::run_application(argc, argv);
}
