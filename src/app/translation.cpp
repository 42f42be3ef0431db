/*
 * Installs the translators for a locale and looks up the window's texts by their English wording.
 * The uiText functions do the lookup, and a text without a translation comes back as it was.
 * statusText and translateTree build on them, for messages with a variable part and for whole
 * widget trees. Because widgets are translated in place from the text they hold,
 * installTranslation has to run before translateTree.
 */
#include "app/translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTranslator>
#include <QWidget>

namespace app {

namespace {

// Lookups match context and source text together, so an entry filed under another context is not
// found.
constexpr const char* kContext = "Window";

QTranslator& viewerTranslator() {
    static QTranslator t;
    return t;
}

QTranslator& qtTranslator() {
    static QTranslator t;
    return t;
}

QString& installedLanguage() {
    static QString language;
    return language;
}

}  // namespace

// The old translators go first, so a change to English leaves none installed. The result tells of
// the viewer's own texts alone: Qt's may be loaded even when it is false.
bool installTranslation(const QLocale& locale) {
    QCoreApplication::removeTranslator(&viewerTranslator());
    QCoreApplication::removeTranslator(&qtTranslator());
    installedLanguage().clear();
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return false;
    if (qtTranslator().load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator());
    if (!viewerTranslator().load(locale, QStringLiteral("orvane-viewer"), QStringLiteral("_"),
                                 QStringLiteral(":/i18n")))
        return false;
    QCoreApplication::installTranslator(&viewerTranslator());
    // Keeps the language without the territory: "de_DE" becomes "de".
    installedLanguage() = locale.name().section(QLatin1Char('_'), 0, 0);
    return true;
}

QString translationLanguage() {
    return installedLanguage();
}

QString uiText(const char* english) {
    return QCoreApplication::translate(kContext, english);
}

QString uiText(const QString& english) {
    if (english.isEmpty())
        return english;
    // Held in a variable because translate takes a bare pointer into these bytes.
    const QByteArray source = english.toUtf8();
    return QCoreApplication::translate(kContext, source.constData());
}

// The variable part is cut out so that the fixed pattern can be looked up: "Connecting database:
// mail..." loses its prefix and its last 3 characters, and "mail" goes in for %1. Other texts pass
// through untranslated.
QString statusText(const std::string& text) {
    const QString s = QString::fromStdString(text);
    const QString connecting = QStringLiteral("Connecting database: ");
    const QString cannot = QStringLiteral("Cannot connect to ");
    if (s.startsWith(connecting) && s.endsWith(QLatin1String("...")))
        return uiText("Connecting database: %1...").arg(s.mid(connecting.size()).chopped(3));
    if (s.startsWith(cannot) && s.endsWith(QLatin1Char('.')))
        return uiText("Cannot connect to %1.").arg(s.mid(cannot.size()).chopped(1));
    return s;
}

void translateTree(QWidget* root) {
    if (root == nullptr)
        return;
    // findChildren goes down through all levels but leaves out the root, which is added by hand.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!w->windowTitle().isEmpty())
            w->setWindowTitle(uiText(w->windowTitle()));
        if (!w->toolTip().isEmpty())
            w->setToolTip(uiText(w->toolTip()));
        if (!w->accessibleName().isEmpty())
            w->setAccessibleName(uiText(w->accessibleName()));
        if (auto* menu = qobject_cast<QMenu*>(w))
            menu->setTitle(uiText(menu->title()));
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->setText(uiText(button->text()));
        else if (auto* label = qobject_cast<QLabel*>(w))
            label->setText(uiText(label->text()));
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->setPlaceholderText(uiText(edit->placeholderText()));
        for (QAction* action : w->actions()) {
            // An action that opens a submenu takes its text from the menu's title, which is
            // translated with the QMenu itself.
            if (action->menu() != nullptr || action->isSeparator())
                continue;
            // An action shared by several widgets is translated once.
            if (action->property("orvane.translated").toBool())
                continue;
            action->setProperty("orvane.translated", true);
            action->setText(uiText(action->text()));
        }
    }
}

}  // namespace app
