/*
 * Turns the program's arguments into StartOptions and hands them to the main form.
 * readCommandLine() decodes argv and lets parseStartOptions() do the parsing, which prints nothing
 * itself; then it either returns an exit code or fills in the options that applyStartOptions()
 * takes. As this runs before the application object exists, Qt's own arguments are still in the
 * list and must be recognised and passed over.
 */
#include "app/command_line.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

#include "app/main_form.h"
#include "app/viewer_settings.h"

namespace app {

namespace {

// "C:\ORVANE\Data\CABDATA.MDB" names a file inside the Wine prefix and stays as it is.
bool isWindowsPath(const QString& path) {
    // The separator is required, so "C:mail.mdb" does not match here. Any backslash also makes a
    // path a Windows path, even in a relative one.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return drive.match(path).hasMatch() || path.contains(QLatin1Char('\\'));
}

// Qt's own options, which the application object takes out of the command line later.
bool isQtOption(const QString& arg, bool& takesValue) {
    // These take the next argument as their value unless it is attached with "=".
    static const QStringList withValue{QStringLiteral("platform"),
                                       QStringLiteral("platformpluginpath"),
                                       QStringLiteral("platformtheme"),
                                       QStringLiteral("plugin"),
                                       QStringLiteral("qwindowgeometry"),
                                       QStringLiteral("qwindowtitle"),
                                       QStringLiteral("qwindowicon"),
                                       QStringLiteral("style"),
                                       QStringLiteral("stylesheet"),
                                       QStringLiteral("display"),
                                       QStringLiteral("geometry"),
                                       QStringLiteral("title"),
                                       QStringLiteral("name"),
                                       QStringLiteral("session")};
    static const QStringList flags{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                   QStringLiteral("nograb"), QStringLiteral("dograb"),
                                   QStringLiteral("sync")};
    // One dash or two are accepted: "-style" and "--style" both give "style".
    QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    // Must be read before the next line cuts the value off. "-style=fusion" leaves takesValue
    // false, "-style fusion" makes it true.
    const bool inlineValue = name.contains(QLatin1Char('='));
    name = name.section(QLatin1Char('='), 0, 0);
    takesValue = withValue.contains(name) && !inlineValue;
    return withValue.contains(name) || flags.contains(name);
}

}  // namespace

QString usageText() {
    return QStringLiteral(
        "Usage: orvane-viewer [--prefix DIR] [--reset-settings] [STORE.MDB]\n"
        "Shows the mail of ORVANE MANAGER's mail store, read only.\n"
        "\n"
        "  STORE.MDB          open this mail store file (a host path, or a Windows path such as\n"
        "                     C:\\ORVANE\\Data\\CABDATA.MDB inside the Wine prefix) instead of "
        "the\n"
        "                     one ORVANE MANAGER's registry names\n"
        "  --prefix DIR       the Wine prefix of ORVANE MANAGER, in place of WINEPREFIX\n"
        "  --reset-settings   start with the first-run window; the settings are written anew\n"
        "                     on exit\n"
        "  --version          print the version and exit\n"
        "  --help             print this text and exit\n");
}

std::optional<StartOptions> parseStartOptions(const QStringList& arguments, QString* error) {
    StartOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--prefix") || a.startsWith(QLatin1String("--prefix="))) {
            // "--prefix=" is 9 characters long, so this leaves the directory. For a bare
            // "--prefix" it is empty and replaced below.
            QString dir = a.mid(9);
            if (a == QLatin1String("--prefix")) {
                if (i + 1 >= arguments.size()) {
                    *error = QStringLiteral("--prefix needs the Wine prefix's directory");
                    return std::nullopt;
                }
                // Advancing i consumes the directory, so the loop does not take it for the store.
                dir = arguments[++i];
            }
            // This also refuses an empty directory, as in "--prefix=".
            if (!QFileInfo(dir).isDir()) {
                *error = QStringLiteral("--prefix: %1 is no directory").arg(dir);
                return std::nullopt;
            }
            // Made absolute so that it does not depend on the working directory later. If the
            // option is repeated, the last one counts.
            options.prefix = QDir(dir).absolutePath();
        } else if (a == QLatin1String("--reset-settings")) {
            options.resetSettings = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Parsing goes on, so a wrong argument after --help still gives the error instead of
            // the help.
            options.help = true;
        } else if (bool takesValue = false;
                   a.startsWith(QLatin1Char('-')) && isQtOption(a, takesValue)) {
            // Skips the value, which would otherwise be taken for the store. If it is missing, i
            // passes the end and the loop stops.
            if (takesValue)
                ++i;
        } else if (a.startsWith(QLatin1Char('-')) && a != QLatin1String("-")) {
            *error = QStringLiteral("unknown option %1 (see --help)").arg(a);
            return std::nullopt;
        } else if (options.store.isEmpty()) {
            // A Windows path must stay untouched, because absoluteFilePath() would put the host's
            // current directory in front of it. Run in /tmp, "a/b.mdb" becomes "/tmp/a/b.mdb". A
            // lone "-" also arrives here and counts as a file name.
            options.store =
                isWindowsPath(a) || QDir::isAbsolutePath(a) ? a : QFileInfo(a).absoluteFilePath();
        } else {
            *error =
                QStringLiteral("only one mail store can be opened (%1, %2)").arg(options.store, a);
            return std::nullopt;
        }
    }
    return options;
}

int readCommandLine(int argc, char** argv, StartOptions& options) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString error;
    std::optional<StartOptions> parsed = parseStartOptions(arguments, &error);
    if (!parsed) {
        // Errors go to stderr with exit code 2, while the help that was asked for goes to stdout
        // with 0.
        std::fprintf(stderr, "orvane-viewer: %s\n%s", qPrintable(error), qPrintable(usageText()));
        return 2;
    }
    if (parsed->help) {
        std::fputs(qPrintable(usageText()), stdout);
        return 0;
    }
    // Written only when the program is to go on; with an exit code the caller's options stay
    // unchanged.
    options = *parsed;
    return -1;
}

void applyStartOptions(TForm1& form, const StartOptions& options) {
    // An empty prefix leaves the environment's WINEPREFIX as it is. Otherwise it is replaced for
    // this whole process, before the form is given its settings and store.
    if (!options.prefix.isEmpty())
        qputenv("WINEPREFIX", QFile::encodeName(options.prefix));
    form.useSettingsFile(defaultSettingsPath(), options.resetSettings);
    form.StorePath = options.store;
}

}  // namespace app
