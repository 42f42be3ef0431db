#pragma once

#include <QDialog>
#include <QMargins>

class QFrame;
class QLabel;
class QPushButton;

namespace app {

// The About box: product line, version, a notice and a comment in a bevelled panel, and an
// OK button. Fixed size, centred on the screen each time it is shown. Enter closes it with
// Accepted; Escape does nothing; the close button and Alt+F4 close it.
class TAboutBox : public QDialog {
    Q_OBJECT

  public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* NoticeLabel;
    QLabel* Comments;
    QPushButton* BitBtn1;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void centreOnScreen();
    QMargins centredWith_;
};

}  // namespace app

using app::TAboutBox;
