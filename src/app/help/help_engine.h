#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace app {

class HelpWindow;

// Opens a help file at its contents. The default engine shows the file in the program's
// help window (one window, reused while it is open, never modal); a missing or unreadable
// file is reported in that window. Tests replace the engine through setHelpEngine.
using HelpEngine = std::function<void(QWidget* owner, const QString& helpFile)>;

void showHelpContents(QWidget* owner, const QString& helpFile);

// Installs an engine (an empty one restores the help window) and returns the previous one.
HelpEngine setHelpEngine(HelpEngine engine);

// The application's help file: empty until the Help command first sets it.
QString currentHelpFile();
void setCurrentHelpFile(const QString& helpFile);

// The whole Help command: derives the help file from the running executable's path,
// stores it as the application's help file and opens it at its contents.
void runHelpCommand(QWidget* owner);

// The help window the default engine has open, or nullptr.
HelpWindow* openHelpWindow();

}  // namespace app
