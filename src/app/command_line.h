#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class TForm1;

namespace app {

// orvane-viewer [--prefix DIR] [--reset-settings] [STORE.MDB]
struct StartOptions {
    QString prefix;  // the Wine prefix in place of WINEPREFIX; empty: WINEPREFIX or ~/.wine
    QString store;   // a store file to open in place of the registry's; empty: the registry's
    bool resetSettings = false;  // start from the first-run defaults
    bool help = false;
};

// The options of a command line (arguments()[0] is the program); nullopt with a message a
// person can act on when they are wrong.
std::optional<StartOptions> parseStartOptions(const QStringList& arguments, QString* error);

// The command line's usage text.
QString usageText();

// Reads the command line (before the application object exists, so that --help needs no
// display). Returns -1 to go on with `options`, or the exit code after printing the usage
// (--help) or what is wrong.
int readCommandLine(int argc, char** argv, StartOptions& options);

// Prepares the window for the options: the prefix, the settings file, the store.
void applyStartOptions(TForm1& form, const StartOptions& options);

}  // namespace app
