#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;
class QPushButton;

namespace app {

// The program's help window: a top-level window of its own that shows one help file,
// HTML rendered as rich text, anything else as plain text. When the file cannot be read
// it shows a sentence that names the file and the reason instead.
class HelpWindow : public QWidget {
    Q_OBJECT

  public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Loads `path` afresh; returns false (and shows why) when it cannot be read.
    bool showFile(const QString& path);

    QString helpFile() const { return file_; }
    bool failed() const { return failed_; }
    // What the window shows, as plain text.
    QString shownText() const;
    QTextBrowser* browser() const { return browser_; }

    // Files larger than this are not loaded; a help file is a few dozen kilobytes.
    static constexpr qint64 maxFileSize = 16 * 1024 * 1024;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void showFailure(const QString& reason);

    QTextBrowser* browser_;
    QPushButton* closeButton_;
    QString file_;
    bool failed_ = false;
};

}  // namespace app
