#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ORVANE MANAGER mail viewer"));
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("ORVANE MANAGER mail viewer"));
    w.show();
    return app.exec();
}
