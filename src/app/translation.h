#pragma once

#include <QLocale>
#include <QString>
#include <string>

class QWidget;

namespace app {

// The user interface in the locale's language: the viewer's own translation (Japanese; the .ts
// file beside this one, built into the program) and Qt's for its standard dialogs. Under an
// English or C locale nothing is installed and every text stays as the program writes it.
// Returns whether a translation of the viewer was installed.
bool installTranslation(const QLocale& locale = QLocale());

// The language of the installed translation of the viewer ("ja"); empty when none is
// installed (an English or C locale, or a language without a translation).
QString translationLanguage();

// A text of the window in the installed language ("Window" context of the .ts file).
QString uiText(const char* english);
QString uiText(const QString& english);

// A status text of the connection steps ("Connecting database: <path>...", "Cannot connect to
// <name>.") in the installed language; other texts as they are.
QString statusText(const std::string& text);

// Replaces the texts of a widget tree (captions, titles, menus and their items, tooltips,
// placeholders) by their translations; texts without one stay. The window calls it once its
// controls exist, the About command on each box it shows.
void translateTree(QWidget* root);

}  // namespace app
