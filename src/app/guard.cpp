#include "app/guard.h"

#include <QMessageBox>
#include <QString>

#include "app/app_title.h"
#include "app/modal.h"
#include "app/translation.h"

namespace app {

void showErrorBox(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Critical, applicationTitle(), message, QMessageBox::Ok, parent);
    execModal(box);
}

void runGuarded(QWidget* parent, const std::function<void()>& handler) {
    QString message;
    try {
        handler();
        return;
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = uiText("An unexpected error stopped the command.");
    }
    // Shown outside the catch block: the box runs an event loop of its own.
    showErrorBox(parent, message);
}

}  // namespace app
