#include "app/help/help_engine.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include "app/help/help_path.h"
#include "app/help/help_window.h"
#include "app/translation.h"

namespace app {

namespace {

HelpEngine& installedEngine() {
    static HelpEngine engine;
    return engine;
}

QString& helpFileOfApplication() {
    static QString file;
    return file;
}

QPointer<HelpWindow>& helpWindow() {
    static QPointer<HelpWindow> window;
    return window;
}

// The help window has no parent (it is a window of its own, like a help viewer), so it is
// deleted when the application object goes, while widgets still work.
void deleteHelpWindow() {
    delete helpWindow().data();
}

void showInHelpWindow(QWidget* owner, const QString& helpFile) {
    HelpWindow* window = helpWindow();
    if (!window) {
        static bool cleanupRegistered = false;
        if (!cleanupRegistered) {
            qAddPostRoutine(deleteHelpWindow);
            cleanupRegistered = true;
        }
        window = new HelpWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        if (owner)
            window->move(owner->window()->frameGeometry().topLeft() + QPoint(32, 32));
        helpWindow() = window;
    }
    window->showFile(helpFile);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

void showHelpContents(QWidget* owner, const QString& helpFile) {
    if (const HelpEngine& engine = installedEngine())
        engine(owner, helpFile);
    else
        showInHelpWindow(owner, helpFile);
}

HelpEngine setHelpEngine(HelpEngine engine) {
    HelpEngine previous = std::move(installedEngine());
    installedEngine() = std::move(engine);
    return previous;
}

QString currentHelpFile() {
    return helpFileOfApplication();
}

void setCurrentHelpFile(const QString& helpFile) {
    helpFileOfApplication() = helpFile;
}

void runHelpCommand(QWidget* owner) {
    // The help file in the language of the menus when there is one, else the English one.
    setCurrentHelpFile(
        findHelpFile(QCoreApplication::applicationFilePath(), translationLanguage()));
    showHelpContents(owner, currentHelpFile());
}

HelpWindow* openHelpWindow() {
    return helpWindow().data();
}

}  // namespace app
