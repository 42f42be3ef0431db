#pragma once

#include <QIcon>

namespace app {

// The program's identity on the desktop: its version, its desktop file name (orvane-viewer, the
// entry installed under share/applications, so that the task bar matches the window to it) and
// the window icon every window of the program shows. Call once the application object exists.
void setDesktopIdentity();

// The program's icon: the theme's orvane-viewer where it is installed, else the copy built into
// the program.
QIcon applicationIcon();

}  // namespace app
