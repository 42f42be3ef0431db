#pragma once

// The decoded view of the main window: the View menu's "&Decode MIME" item, the text the header
// filter runs over, decoded subjects and senders in the grid, and the row of attachments below
// the display pane with "Save Attachment…".
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <string>
#include <vector>

#include "mail/mime_message.h"

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;
class TForm1;

namespace app {

class DecodedView : public QObject {
    Q_OBJECT
  public:
    // Adds the item (checked) at the end of the View menu, the decoding to the grid's Subject
    // and UserName columns and the attachment row, hidden, to the form's panel.
    explicit DecodedView(TForm1& form);

    // What the header filter runs over: with decoding on, the decoded header lines, an empty
    // line and the decoded text (the stored text itself when it needs no decoding); with it off,
    // rawText unchanged. Shows the attachment row when the message has attachments.
    QString filterSource(const QString& rawText);

    // A stored text decoded as filterSource decodes it; made on any thread.
    struct Decoding {
        QString raw;
        std::string rawUtf8;
        mail::DecodedMail mail;
        QString display;
    };
    static Decoding decode(const QString& rawText);
    // Takes a decoding made elsewhere as that of its raw text (filterSource then returns its
    // display text) and shows its attachments.
    void adopt(Decoding decoding);

    bool decoding() const;
    // The attachments of the message last given to filterSource (none while decoding is off).
    const std::vector<mail::Attachment>& attachments() const { return mail_.attachments; }

    // Saves the attachment chosen in the row: a save dialog (through the modal seam) offering
    // its own name made safe, in the home folder; only the file chosen there is written.
    void saveAttachment();

    QAction* miVDecodeMime = nullptr;
    QWidget* AttachmentBar = nullptr;
    QComboBox* AttachmentList = nullptr;
    QPushButton* SaveAttachmentButton = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showAttachments();
    void placeBar();

    TForm1& form_;
    QPointer<QWidget> rawPane_;    // the form's TextDataRichEdit
    QPointer<QWidget> shownPane_;  // the form's MailTextRichEdit
    QString raw_;                  // the text last decoded
    std::string rawUtf8_;
    mail::DecodedMail mail_;  // its decoding
    QString display_;
    // The display pane's place as the panel lays it out, as edges' distances from the raw
    // pane's (the two are laid out together).
    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    QRect setPane_;  // the geometry placeBar last gave the display pane
};

}  // namespace app
