#pragma once

// How the chosen message's text reaches the two text panes. A text of up to kLongText bytes goes
// in at once, as it always has. A longer one would hold the window for seconds: it is converted,
// decoded, filtered and made into the panes' documents on a thread of its own while the window
// goes on, the display pane saying "Loading…" meanwhile; then both panes show it whole at once.
// A long text's document is made ready for its pane there too, and when the panes leave it, it
// is freed on a thread of its own: the window's thread neither builds nor tears down megabytes.
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <cstddef>
#include <memory>
#include <string>

class QPlainTextEdit;
class QTextDocument;
class TForm1;

namespace app {

// Stored texts from this size on (bytes of UTF-8) are loaded on another thread.
inline constexpr std::size_t kLongText = std::size_t{2} << 20;

class TextPanes : public QObject {
    Q_OBJECT
  public:
    explicit TextPanes(TForm1& form);
    ~TextPanes() override;

    // The current message's text as stored (empty for none): the raw pane and the form's raw
    // text now, or the loading of a long text started.
    void setStored(std::string stored);
    // The display pane again at the current header level and decoding. False when the text is
    // short: the caller filters it at once.
    bool filterLong();
    // Whether a long text is still being loaded.
    bool loading() const { return job_ != nullptr; }
    // Waits for the loading under way, if any, and shows its text.
    void finish();

  private:
    struct Job;
    void start(bool withRaw);
    void adopt(const std::shared_ptr<Job>& job);
    void place(QPlainTextEdit* pane, QTextDocument* document);
    // Gives the pane an empty document of the same look in place of a long text's document,
    // which is freed on disposer_.
    void release(QPlainTextEdit* pane);
    void dispose(QTextDocument* document);

    TForm1& form_;
    std::shared_ptr<const std::string> stored_;  // the long text shown or loading; else null
    std::shared_ptr<Job> job_;                   // the loading under way
    QThread disposer_;                           // frees the documents the panes leave
    QThreadPool pool_;                           // last: waits for its work before the rest goes
};

}  // namespace app
