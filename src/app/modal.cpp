#include "app/modal.h"

#include <QDialog>

namespace app {

namespace {
ModalRunner& runner() {
    static ModalRunner r;
    return r;
}
}  // namespace

int execModal(QDialog& dialog) {
    if (runner())
        return runner()(dialog);
    return dialog.exec();
}

ModalRunner setModalRunner(ModalRunner r) {
    ModalRunner previous = std::move(runner());
    runner() = std::move(r);
    return previous;
}

}  // namespace app
