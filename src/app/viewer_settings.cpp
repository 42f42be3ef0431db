/*
 * Saves the window's layout and view choices as an INI file and loads them back. Loading first
 * checks the raw bytes, the format number and the parser's status, and only then takes the values
 * one by one, so a bad number or flag costs just its own field. Both directions share the same key
 * names, and an optional field that is unset is not written, so it comes back unset.
 */
#include "app/viewer_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

#include "app/translation.h"

namespace app {

namespace {

// The settings format written here; a file of a later format is not read.
constexpr int kFormat = 1;

// Both bounds are inclusive: with 1 and 3, a stored 3 is returned, while 4, "abc" or a missing key
// gives nullopt.
std::optional<int> intIn(const QSettings& s, const char* key, int low, int high) {
    bool ok = false;
    const int v = s.value(QLatin1String(key)).toInt(&ok);
    if (!s.contains(QLatin1String(key)) || !ok || v < low || v > high)
        return std::nullopt;
    return v;
}

// Takes only the exact words "true" and "false"; QVariant's own toBool would read nearly any other
// text as true, so "1" or "yes" counts as unset here.
std::optional<bool> boolOf(const QSettings& s, const char* key) {
    if (!s.contains(QLatin1String(key)))
        return std::nullopt;
    const QString v = s.value(QLatin1String(key)).toString();
    if (v == QLatin1String("true"))
        return true;
    if (v == QLatin1String("false"))
        return false;
    return std::nullopt;
}

}  // namespace

QString defaultSettingsPath() {
    // GenericConfigLocation is $XDG_CONFIG_HOME, or ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/orvane-viewer/orvane-viewer.conf");
}

std::optional<ViewerSettings> readSettings(const QString& path, QString* problem) {
    ViewerSettings out;
    if (!QFileInfo::exists(path))
        return out;
    // QSettings reads nearly anything: a file that is not text, or has no format number of
    // ours, is taken for damaged too.
    bool text = true;
    if (QFile file(path); file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The decoder converts lazily: assigning to a QString is what runs it, and hasError() says
        // something about these bytes only afterwards.
        const QString decoded = utf8(bytes);
        // A zero byte is valid UTF-8, so it needs a test of its own.
        text = !bytes.contains('\0') && !utf8.hasError();
    }
    QSettings s(path, QSettings::IniFormat);
    bool numbered = false;
    // Only the flag matters here: a missing number and one that is not an integer both leave it
    // false.
    s.value(QStringLiteral("format")).toInt(&numbered);
    if (!text || !numbered || s.status() != QSettings::NoError) {
        if (problem)
            *problem = uiText(
                           "the settings file %1 is damaged; it is ignored (start with "
                           "--reset-settings to replace it)")
                           .arg(path);
        return std::nullopt;
    }
    // With kFormat at 1, a file numbered 2 stops here, while 1 or less is read on.
    if (const int format = s.value(QStringLiteral("format")).toInt(); format > kFormat) {
        if (problem)
            *problem = uiText(
                           "the settings file %1 is of a newer version (%2); it is ignored "
                           "and left as it is")
                           .arg(path)
                           .arg(format);
        return std::nullopt;
    }
    out.geometry = s.value(QStringLiteral("window/geometry")).toByteArray();
    out.state = s.value(QStringLiteral("window/state")).toByteArray();
    out.gridHeader = s.value(QStringLiteral("grid/header")).toByteArray();
    out.split = intIn(s, "window/split", -100000, 100000);
    out.sortColumn = intIn(s, "grid/sortColumn", -1, 63);
    out.sortDescending = boolOf(s, "grid/sortDescending").value_or(false);
    out.headerLevel = intIn(s, "view/headerLevel", 1, 3);
    out.wrap = boolOf(s, "view/wrap");
    out.fontPoints = intIn(s, "view/fontPoints", 1, 1638);
    out.decodeMime = boolOf(s, "view/decodeMime");
    // Keys are relative to the array entry until endArray(), so recentStores can be read only
    // after it. A store listed twice keeps the later folder.
    const int folders = s.beginReadArray(QStringLiteral("lastFolders"));
    for (int i = 0; i < folders; ++i) {
        s.setArrayIndex(i);
        const QString store = s.value(QStringLiteral("store")).toString();
        if (!store.isEmpty())
            out.lastFolders[store] = s.value(QStringLiteral("folder")).toString();
    }
    s.endArray();
    out.recentStores = s.value(QStringLiteral("recentStores")).toStringList();
    // QString() equals every empty string, so this drops all blank entries.
    out.recentStores.removeAll(QString());
    return out;
}

bool writeSettings(const QString& path, const ViewerSettings& in, QString* problem) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings s(path, QSettings::IniFormat);
    // Drops the keys loaded from an existing file; otherwise a field that is now unset would keep
    // its old stored value.
    s.clear();
    s.setValue(QStringLiteral("format"), kFormat);
    s.setValue(QStringLiteral("window/geometry"), in.geometry);
    s.setValue(QStringLiteral("window/state"), in.state);
    if (in.split)
        s.setValue(QStringLiteral("window/split"), *in.split);
    s.setValue(QStringLiteral("grid/header"), in.gridHeader);
    if (in.sortColumn)
        s.setValue(QStringLiteral("grid/sortColumn"), *in.sortColumn);
    s.setValue(QStringLiteral("grid/sortDescending"), in.sortDescending);
    if (in.headerLevel)
        s.setValue(QStringLiteral("view/headerLevel"), *in.headerLevel);
    if (in.wrap)
        s.setValue(QStringLiteral("view/wrap"), *in.wrap);
    if (in.fontPoints)
        s.setValue(QStringLiteral("view/fontPoints"), *in.fontPoints);
    if (in.decodeMime)
        s.setValue(QStringLiteral("view/decodeMime"), *in.decodeMime);
    s.beginWriteArray(QStringLiteral("lastFolders"), static_cast<int>(in.lastFolders.size()));
    int i = 0;
    for (auto it = in.lastFolders.cbegin(); it != in.lastFolders.cend(); ++it, ++i) {
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("store"), it.key());
        s.setValue(QStringLiteral("folder"), it.value());
    }
    s.endArray();
    s.setValue(QStringLiteral("recentStores"), in.recentStores);
    // Writes now rather than in the destructor, which would run after the return, too late for
    // status() to report a failure.
    s.sync();
    if (s.status() != QSettings::NoError) {
        if (problem)
            *problem = uiText("the settings cannot be written to %1").arg(path);
        return false;
    }
    return true;
}

}  // namespace app
