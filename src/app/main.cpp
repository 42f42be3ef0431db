#include <QApplication>

#include "app/app_title.h"
#include "app/help/about_box.h"
#include "app/main_form.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(app::applicationTitle());
    TForm1 Form1;
    // Created at start-up and kept hidden until the program ends.
    TAboutBox AboutBox(&Form1);
    Form1.show();
    return QApplication::exec();
}
