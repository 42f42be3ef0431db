#pragma once

#include <functional>

class QDialog;

namespace app {

// Runs a dialog modally. Every modal box of the program (the error box, the About box) goes
// through here, so tests can replace the runner and no modal loop ever blocks them.
using ModalRunner = std::function<int(QDialog&)>;

int execModal(QDialog& dialog);

// Installs a runner (an empty one restores QDialog::exec) and returns the previous one.
ModalRunner setModalRunner(ModalRunner runner);

}  // namespace app
