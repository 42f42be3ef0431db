#include <QApplication>

#include <cstdio>
#include <string_view>

#include "app/app_title.h"
#include "app/command_line.h"
#include "app/help/about_box.h"
#include "app/help/desktop_identity.h"
#include "app/main_form.h"
#include "app/translation.h"
#include "orvane/version.h"

int main(int argc, char** argv) {
    // --version prints and exits before anything touches the display.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") {
            std::fputs("orvane-viewer " ORVANE_VERSION "\n", stdout);
            return 0;
        }
    }
    // [--prefix DIR] [--reset-settings] [STORE.MDB]; --help and wrong options end here.
    app::StartOptions options;
    if (const int exitCode = app::readCommandLine(argc, argv, options); exitCode >= 0)
        return exitCode;
    QApplication application(argc, argv);
    QApplication::setApplicationName(app::applicationTitle());
    app::setDesktopIdentity();
    // Japanese menus and texts under a Japanese locale; English ones as written otherwise.
    app::installTranslation();
    TForm1 Form1;
    app::applyStartOptions(Form1, options);
    // Created at start-up and kept hidden until the program ends.
    TAboutBox AboutBox(&Form1);
    Form1.show();
    return QApplication::exec();
}
