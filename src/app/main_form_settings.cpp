// TForm1: what the window remembers between runs, in the settings file.
#include <QCloseEvent>
#include <QDebug>
#include <QHeaderView>

#include "app/main_form.h"
#include "app/viewer_settings.h"
#include "display/header_filter.h"

// The path is kept before the reset check, so a reset run reads nothing but still writes its
// settings there at close. An empty settingsPath_ is what turns saving off.
void TForm1::useSettingsFile(const QString& path, bool reset) {
    settingsPath_ = path;
    if (reset)
        return;
    QString problem;
    const std::optional<app::ViewerSettings> settings = app::readSettings(path, &problem);
    if (!settings) {
        // Never a crash and never lost: the file is left as it is and the defaults hold.
        qWarning().noquote() << "orvane-viewer:" << problem;
        // With the path empty, saveSettings returns at once, so closing the window does not
        // overwrite the file that could not be read.
        settingsPath_.clear();
        return;
    }
    applySettings(*settings);
}

void TForm1::applySettings(const app::ViewerSettings& s) {
    if (!s.geometry.isEmpty() && restoreGeometry(s.geometry))
        geometryRestored_ = true;
    if (!s.state.isEmpty())
        restoreState(s.state);
    if (s.split)
        ClientPanel->setSplit(*s.split);
    if (!s.gridHeader.isEmpty())
        MailGrid->horizontalHeader()->restoreState(s.gridHeader);
    if (s.sortColumn)
        MailGrid->sortBy(*s.sortColumn,
                         s.sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (s.headerLevel) {
        // The activation sequence starts at this level instead of Normal.
        startHeaderLevel_ = *s.headerLevel;
        QAction* items[] = {miVHeaderSimple, miVHeaderNormal, miVHeaderAll};
        // Level 1 picks miVHeaderSimple and 3 miVHeaderAll, so the value must lie in 1 to 3.
        // setChecked emits no triggered signal, so no text is filtered here.
        items[*s.headerLevel - 1]->setChecked(true);
    }
    // The handler toggles, so it runs only when the saved state differs from the present one.
    if (s.wrap && *s.wrap != miVWordWrap->isChecked())
        miVWordWrapClick();
    // changeFontSize takes a difference: 14 saved with the panes at 10 gives +4.
    if (s.fontPoints)
        changeFontSize(*s.fontPoints - MailTextRichEdit->font().pointSize());
    if (QAction* decode = findChild<QAction*>(QStringLiteral("miVDecodeMime"));
        decode != nullptr && s.decodeMime && decode->isChecked() != *s.decodeMime)
        decode->trigger();
    lastFolders_ = s.lastFolders;
    recentStores_ = s.recentStores.mid(0, 5);
    rebuildRecentMenu();
}

// rememberFolder puts the current folder into lastFolders_ before that map is copied. After Quit
// the store is already closed and the call adds nothing, but closeStore has recorded the folder by
// then.
app::ViewerSettings TForm1::currentSettings() {
    rememberFolder();
    app::ViewerSettings s;
    s.geometry = saveGeometry();
    s.state = saveState();
    s.split = ClientPanel->split();
    s.gridHeader = MailGrid->horizontalHeader()->saveState();
    s.sortColumn = MailGrid->gridModel()->sortColumn();
    s.sortDescending = MailGrid->gridModel()->sortOrder() == Qt::DescendingOrder;
    // HeaderLevel starts at 0 and gets its level in FormActivate; a window closed before that
    // writes back the level it would have started with.
    s.headerLevel = activated_ && HeaderLevel >= display::Brief && HeaderLevel <= display::All
                        ? HeaderLevel
                        : startHeaderLevel_;
    s.wrap = miVWordWrap->isChecked();
    s.fontPoints = MailTextRichEdit->font().pointSize();
    if (const QAction* decode = findChild<QAction*>(QStringLiteral("miVDecodeMime")))
        s.decodeMime = decode->isChecked();
    s.lastFolders = lastFolders_;
    s.recentStores = recentStores_;
    return s;
}

void TForm1::saveSettings() {
    if (settingsPath_.isEmpty())
        return;
    QString problem;
    if (!app::writeSettings(settingsPath_, currentSettings(), &problem))
        qWarning().noquote() << "orvane-viewer:" << problem;
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Written when the program ends, never beside the store.
    saveSettings();
    QMainWindow::closeEvent(event);
}
