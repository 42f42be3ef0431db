#pragma once

#include <exception>
#include <functional>

class QString;
class QWidget;

namespace app {

// The application's default error handler: a modal box with the failure's message, the
// application title as caption, an error icon and an OK button (shown through execModal).
void showErrorBox(QWidget* parent, const QString& message);

// Runs one event handler. A failure ends the handler where it happened (what it did stays done)
// and is shown by the default error handler; the program then goes on. Every slot and event
// handler of the window enters its work through here, so no exception crosses Qt's event loop.
void runGuarded(QWidget* parent, const std::function<void()>& handler);

}  // namespace app
