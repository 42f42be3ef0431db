#pragma once

// The small dialog of File > Export Folder… and Export All Folders…: the format, the target
// folder, and what to do when the target holds an earlier export.
#include <QDialog>
#include <functional>

#include "export/exporter.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace app {

class ExportDialog : public QDialog {
    Q_OBJECT
  public:
    // `chooseFolder` asks for the target folder (a file dialog; tests give their own).
    ExportDialog(QWidget* parent, const QString& what,
                 std::function<QString(QWidget*, const QString&)> chooseFolder);

    // The options as chosen (format, out, force, resume); folders are the caller's.
    exporting::ExportOptions options() const;

    QComboBox* FormatBox = nullptr;
    QLineEdit* TargetEdit = nullptr;
    QPushButton* BrowseButton = nullptr;
    QComboBox* ExistingBox = nullptr;
    QPushButton* OkButton = nullptr;

  private:
    void updateOk();
};

}  // namespace app
