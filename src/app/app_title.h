#pragma once

#include <QString>

namespace app {

// The application title: the caption of the main window, of the taskbar button and of every
// error box.
inline QString applicationTitle() {
    return QStringLiteral("ORVANE MANAGER mail viewer");
}

}  // namespace app
