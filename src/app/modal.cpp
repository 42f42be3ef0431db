/*
 * Shows modal dialogs and file choosers through two replaceable hooks, each shared by the whole
 * process. While a hook is empty, Qt's own dialog runs instead. Each setter hands back the hook it
 * replaces, so a caller can put it back afterwards.
 */
#include "app/modal.h"

#include <QDialog>
#include <QFileDialog>

namespace app {

namespace {
// A default-constructed std::function tests false, so execModal uses QDialog::exec until a runner
// is installed.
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

namespace {
FileChooser& chooser() {
    static FileChooser c;
    return c;
}
}  // namespace

QString chooseFile(QWidget* parent, const FileRequest& request) {
    if (chooser())
        return chooser()(parent, request);
    return request.save ? QFileDialog::getSaveFileName(parent, request.caption, request.directory,
                                                       request.filter)
                        : QFileDialog::getOpenFileName(parent, request.caption, request.directory,
                                                       request.filter);
}

FileChooser setFileChooser(FileChooser c) {
    FileChooser previous = std::move(chooser());
    chooser() = std::move(c);
    return previous;
}

}  // namespace app
