#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

class QLineEdit;
class TForm1;

namespace app {

// The quick filter: a small field above the message grid (Ctrl+F shows it, Escape empties and
// hides it) that leaves in the grid only the folder's messages whose subject or sender (UserName
// or UserID) contains the typed text, by the matching rules the search uses (case and
// full-width/half-width forms ignored). With decoding on, encoded subjects and names are
// matched as the grid shows them.
class QuickFilter : public QObject {
    Q_OBJECT
  public:
    explicit QuickFilter(TForm1& form);

    QLineEdit* QuickFilterEdit = nullptr;

    void open();
    void clear();
    bool active() const { return !needle_.empty(); }
    // The messages the filter leaves in the grid.
    int shown() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void apply(const QString& text);
    bool accepts(int row);
    void fold();

    TForm1& form_;
    std::string needle_;               // folded
    std::vector<std::string> folded_;  // per result row, its subject and sender folded
    bool foldedDecoding_ = false;
    bool stale_ = true;
};

}  // namespace app
