#include <QApplication>

#include "app/app_title.h"
#include "app/command_line.h"
#include "app/help/about_box.h"
#include "app/main_form.h"

int main(int argc, char** argv) {
    // [--prefix DIR] [--reset-settings] [STORE.MDB]; --help and wrong options end here.
    app::StartOptions options;
    if (const int exitCode = app::readCommandLine(argc, argv, options); exitCode >= 0)
        return exitCode;
    QApplication application(argc, argv);
    QApplication::setApplicationName(app::applicationTitle());
    TForm1 Form1;
    app::applyStartOptions(Form1, options);
    // Created at start-up and kept hidden until the program ends.
    TAboutBox AboutBox(&Form1);
    Form1.show();
    return QApplication::exec();
}
