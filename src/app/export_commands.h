#pragma once

// File > Export Folder…, Export All Folders… and Save Message As…. An export runs on a thread
// of its own with its own connection to the store, so the window stays responsive; a progress
// dialog shows how far it is and can cancel it, and what was written stays whole.
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "export/exporter.h"

class QAction;
class QProgressDialog;
class QThread;
class QWidget;
class TForm1;

namespace app {

// What a person chooses in the dialogs, behind a seam so tests need no modal loop.
struct ExportChoosers {
    // The export options (format, target, what to do with existing files); nullopt: cancelled.
    std::function<std::optional<exporting::ExportOptions>(QWidget* parent, const QString& what)>
        exportOptions;
    // The path to save a message to; empty: cancelled.
    std::function<QString(QWidget* parent, const QString& suggested)> messagePath;
};
// Installs choosers (empty members restore the real dialogs) and returns the previous ones.
ExportChoosers setExportChoosers(ExportChoosers choosers);

// Called on the export thread after each progress report (none by default). Tests hold an
// export there, so that what they do while it runs cannot race its end on a busy machine.
// Taken when an export starts; returns the previous hook.
using ExportProgressHook = std::function<void(const exporting::Progress&)>;
ExportProgressHook setExportProgressHookForTesting(ExportProgressHook hook);

class ExportCommands : public QObject {
    Q_OBJECT
  public:
    // Adds the three commands to the form's File menu, before Exit.
    explicit ExportCommands(TForm1* form);
    // A running export is cancelled and waited for.
    ~ExportCommands() override;

    QAction* miFExportFolder = nullptr;
    QAction* miFExportAll = nullptr;
    QAction* miFSaveMessage = nullptr;
    QProgressDialog* ExportProgress = nullptr;  // while an export runs

    bool running() const { return thread_ != nullptr; }
    // The report of the last export that ended.
    const exporting::ExportReport& lastReport() const { return report_; }

  signals:
    void exportFinished();

  private:
    void exportFolders(bool all);
    void saveMessage();
    void start(exporting::ExportOptions options);
    void showProgress();
    void finish();

    TForm1* form_;
    QThread* thread_ = nullptr;
    std::atomic<bool> cancel_{false};
    // Written by the export thread, read on the window's thread.
    std::atomic<std::int64_t> done_{0};
    std::atomic<std::int64_t> total_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<bool> progressPosted_{false};
    exporting::ExportReport report_;
    std::string error_;
    std::string out_;
};

}  // namespace app
