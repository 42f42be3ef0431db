#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace app {

// What the window remembers between runs. Unset fields keep the first-run defaults.
struct ViewerSettings {
    QByteArray geometry;    // QWidget::saveGeometry
    QByteArray state;       // QMainWindow::saveState
    QByteArray gridHeader;  // the grid's column widths and order (QHeaderView::saveState)
    std::optional<int> split;
    std::optional<int> sortColumn;  // -1: the store's order
    bool sortDescending = false;
    std::optional<int> headerLevel;  // 1 to 3
    std::optional<bool> wrap;
    std::optional<int> fontPoints;
    std::optional<bool> decodeMime;
    QMap<QString, QString> lastFolders;  // per store, the folder last chosen
    QStringList recentStores;
};

// The settings file: $XDG_CONFIG_HOME/orvane-viewer/orvane-viewer.conf, that is
// ~/.config/orvane-viewer/orvane-viewer.conf unless XDG_CONFIG_HOME says otherwise.
QString defaultSettingsPath();

// Reads the file; a missing file gives the defaults. A file that is damaged or was written by a
// newer version gives nullopt and says why in `problem`; values out of their range are left
// out one by one.
std::optional<ViewerSettings> readSettings(const QString& path, QString* problem = nullptr);

// Writes the file (its folder made when missing); false with `problem` when it cannot.
bool writeSettings(const QString& path, const ViewerSettings& settings, QString* problem = nullptr);

}  // namespace app
