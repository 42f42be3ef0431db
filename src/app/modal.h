#pragma once

#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace app {

// Runs a dialog modally. Every modal box of the program (the error box, the About box) goes
// through here, so tests can replace the runner and no modal loop ever blocks them.
using ModalRunner = std::function<int(QDialog&)>;

int execModal(QDialog& dialog);

// Installs a runner (an empty one restores QDialog::exec) and returns the previous one.
ModalRunner setModalRunner(ModalRunner runner);

// Asks for a file to open or to save, through a file dialog; empty when the person cancels. Tests
// replace the chooser, as they do the modal runner.
struct FileRequest {
    QString caption;
    QString directory;  // where the dialog starts, or a file name to propose
    QString filter;     // "Mail stores (*.mdb)"
    bool save = false;
};
using FileChooser = std::function<QString(QWidget* parent, const FileRequest& request)>;

QString chooseFile(QWidget* parent, const FileRequest& request);
FileChooser setFileChooser(FileChooser chooser);

}  // namespace app
