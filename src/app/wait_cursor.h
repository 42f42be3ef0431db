#pragma once

#include <QApplication>
#include <QCursor>

namespace app {

// Shows the wait cursor for the lifetime of the object (connecting, reloading lists).
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace app
