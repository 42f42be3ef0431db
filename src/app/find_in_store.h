#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <string>

class QAction;
class QProgressBar;
class TForm1;

namespace search {
class Index;
struct Hit;
}  // namespace search

namespace app {

class FindInStoreDialog;
class SearchIndexer;

// Search over every folder for the main window: the Edit menu's "Find in Mail Store…"
// (Ctrl+Shift+F), the index built in the background and brought up to date whenever the window
// is activated with the store connected, and its progress as a small bar at the right end of
// the status bar (the status line's texts are left alone). The index is first made when the
// search is first used: a session that never searches writes nothing.
class FindInStore : public QObject {
    Q_OBJECT
  public:
    explicit FindInStore(TForm1* form);
    ~FindInStore() override;

    QAction* miEFindInStore = nullptr;
    QProgressBar* SearchIndexProgress = nullptr;
    SearchIndexer* indexer() const { return indexer_; }
    FindInStoreDialog* dialog() const { return dialog_; }

    // Opens the dialog (made on first use) with the focus in its search field.
    void showDialog();
    // The steps of a choice by hand: the hit's folder name into the folder box, then the
    // message's row made current in the grid. A reason when the message is not there.
    QString chooseHit(const search::Hit& hit);
    // Starts an update of the index when the store is connected and may have changed, and the
    // index exists or `create` (the search is being used) asks for it.
    void updateIndex(bool create = false);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    search::Index* searchIndex();

    TForm1* form_;
    SearchIndexer* indexer_ = nullptr;
    FindInStoreDialog* dialog_ = nullptr;
    std::unique_ptr<search::Index> index_;
    std::string identity_;
    std::string lastStamp_;
    bool rebuild_ = false;
};

// Adds the search to the window; the window owns what it makes.
FindInStore* installFindInStore(TForm1* form);

}  // namespace app
