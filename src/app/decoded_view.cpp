/*
 * Shows a stored mail decoded and offers its attachments for saving. A text enters through
 * filterSource, which decodes it when needed, or through adopt, which takes a finished decoding;
 * both keep the result in the members and end in showAttachments, which fills the row and has
 * placeBar fit it below the display pane. The event filter repeats that placement when the panes
 * are moved or resized. saveAttachment then reads from the same kept text, and the menu item
 * switches the decoding on and off.
 */
#include "app/decoded_view.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStyledItemDelegate>

#include "app/app_title.h"
#include "app/guard.h"
#include "app/main_form.h"
#include "app/modal.h"
#include "app/translation.h"

namespace app {
namespace {

constexpr int kBarHeight = 24;

QString utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Grid cells with encoded words show them decoded while decoding is on.
class DecodingDelegate : public QStyledItemDelegate {
  public:
    DecodingDelegate(const QAction& on, QObject* parent) : QStyledItemDelegate(parent), on_(on) {}
    QString displayText(const QVariant& value, const QLocale& locale) const override {
        const QString text = QStyledItemDelegate::displayText(value, locale);
        // An encoded word begins with "=?", so other texts skip the decoder. The switch is read at
        // each call, which is why a repaint is enough after it changes.
        if (!on_.isChecked() || !text.contains(QLatin1String("=?")))
            return text;
        return utf8(mail::decodeHeaderValue(text.toStdString()));
    }

  private:
    const QAction& on_;
};

QString sizeText(std::size_t size) {
    // Below 1024 the exact count is shown, as in "1023 bytes"; from there on the system locale
    // chooses unit and number format.
    if (size < 1024)
        return uiText("%1 bytes").arg(size);
    return QLocale::system().formattedDataSize(static_cast<qint64>(size));
}

}  // namespace

DecodedView::DecodedView(TForm1& form)
    : QObject(&form),
      form_(form),
      rawPane_(form.TextDataRichEdit),
      shownPane_(form.MailTextRichEdit) {
    form.miView->addSeparator();
    miVDecodeMime = form.miView->addAction(QStringLiteral("&Decode MIME"));
    miVDecodeMime->setObjectName(QStringLiteral("miVDecodeMime"));
    miVDecodeMime->setCheckable(true);
    miVDecodeMime->setChecked(true);
    // triggered comes from the user's choice, not from setChecked. The repaint brings the cells
    // back through the delegate, and the header filter must run again because its source text
    // depends on the switch.
    connect(miVDecodeMime, &QAction::triggered, this, [this] {
        runGuarded(&form_, [this] {
            form_.MailGrid->viewport()->update();
            form_.FilterHeaders();
        });
    });

    // A view does not own its column delegates, so this object is the parent. One delegate serves
    // both columns.
    auto* delegate = new DecodingDelegate(*miVDecodeMime, this);
    const QAbstractItemModel* model = form.MailGrid->model();
    // The columns are found by their titles, so their order may change freely, but a renamed title
    // loses the decoding.
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString title = model->headerData(column, Qt::Horizontal).toString();
        if (title == QLatin1String("Subject") || title == QLatin1String("UserName"))
            form.MailGrid->setItemDelegateForColumn(column, delegate);
    }

    AttachmentBar = new QWidget(form.ClientPanel);
    AttachmentBar->setObjectName(QStringLiteral("AttachmentBar"));
    AttachmentBar->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(AttachmentBar);
    layout->setContentsMargins(2, 1, 2, 1);
    auto* label = new QLabel(QStringLiteral("Attachments:"), AttachmentBar);
    AttachmentList = new QComboBox(AttachmentBar);
    AttachmentList->setObjectName(QStringLiteral("AttachmentList"));
    AttachmentList->setAccessibleName(QStringLiteral("Attachments"));
    label->setBuddy(AttachmentList);
    SaveAttachmentButton = new QPushButton(QStringLiteral("Save Attachment…"), AttachmentBar);
    SaveAttachmentButton->setObjectName(QStringLiteral("SaveAttachmentButton"));
    SaveAttachmentButton->setAccessibleName(QStringLiteral("Save attachment"));
    layout->addWidget(label);
    layout->addWidget(AttachmentList, 1);
    layout->addWidget(SaveAttachmentButton);
    AttachmentBar->hide();
    connect(SaveAttachmentButton, &QPushButton::clicked, this,
            [this] { runGuarded(&form_, [this] { saveAttachment(); }); });
    const QRect raw = form.TextDataRichEdit->geometry();
    setPane_ = form.MailTextRichEdit->geometry();
    // These distances are measured once, while both panes still have the places of the form's
    // layout, before any attachment row has shortened the display pane.
    left_ = setPane_.left() - raw.left();
    top_ = setPane_.top() - raw.top();
    right_ = setPane_.right() - raw.right();
    bottom_ = setPane_.bottom() - raw.bottom();
    // The filters go in last: the handler needs the row and the distances set above.
    form.MailTextRichEdit->installEventFilter(this);
    form.TextDataRichEdit->installEventFilter(this);
}

bool DecodedView::decoding() const {
    return miVDecodeMime->isChecked();
}

QString DecodedView::filterSource(const QString& rawText) {
    if (!decoding()) {
        mail_ = {};
        raw_.clear();
        showAttachments();
        return rawText;
    }
    if (rawText != raw_ || display_.isNull()) {
        Decoding d = decode(rawText);
        // All four parts are replaced together. saveAttachment uses a position in mail_ to find
        // content in rawUtf8_, so the two must come from the same text.
        raw_ = std::move(d.raw);
        rawUtf8_ = std::move(d.rawUtf8);
        mail_ = std::move(d.mail);
        display_ = std::move(d.display);
    }
    showAttachments();
    return display_;
}

// Works on its argument alone and touches no member or widget, unlike adopt, which ends in
// showAttachments and so belongs on the window's thread.
DecodedView::Decoding DecodedView::decode(const QString& rawText) {
    Decoding d;
    d.raw = rawText;
    d.rawUtf8 = rawText.toStdString();
    // A plain mail shows as it stands and has no attachments: told without parsing it as MIME.
    if (mail::showsAsStored(d.rawUtf8)) {
        d.display = rawText;
        return d;
    }
    d.mail = mail::decodeMail(d.rawUtf8, mail::DecodeNeeds::shown());
    // Nothing decoded: the raw text itself, so that the display is exactly as without.
    d.display = d.mail.displayText == d.rawUtf8 ? rawText : utf8(d.mail.displayText);
    return d;
}

void DecodedView::adopt(Decoding decoding) {
    raw_ = std::move(decoding.raw);
    rawUtf8_ = std::move(decoding.rawUtf8);
    mail_ = std::move(decoding.mail);
    display_ = std::move(decoding.display);
    showAttachments();
}

void DecodedView::showAttachments() {
    // The list is filled in the order of mail_.attachments, with one entry for each:
    // saveAttachment takes the list's index as the attachment's.
    AttachmentList->clear();
    for (const mail::Attachment& a : mail_.attachments) {
        // Without a name the type stands in: an unnamed image/png of 500 bytes reads "(image/png)
        // (500 bytes)".
        const QString name =
            a.name.empty() ? QStringLiteral("(%1)").arg(utf8(a.contentType)) : utf8(a.name);
        AttachmentList->addItem(QStringLiteral("%1 (%2)").arg(name, sizeText(a.size)));
    }
    // isHidden tells only whether the pane itself was hidden; isVisible would also be false while
    // the window is not yet shown.
    AttachmentBar->setVisible(!mail_.attachments.empty() && !shownPane_->isHidden());
    placeBar();
}

// The full place is worked out anew from the raw pane, not from the display pane's present
// geometry, so repeated calls do not shrink the pane further.
void DecodedView::placeBar() {
    // With attachments the display pane gives the row the bottom kBarHeight pixels of its place.
    QRect pane = rawPane_->geometry().adjusted(left_, top_, right_, bottom_);
    if (!mail_.attachments.empty()) {
        // QRect::bottom() is the last row inside, hence the + 1. A pane at y 100 and 200 high has
        // bottom 299: the row takes 276 to 299 and the pane keeps 176 pixels, ending at 275.
        AttachmentBar->setGeometry(pane.x(), pane.bottom() + 1 - kBarHeight, pane.width(),
                                   kBarHeight);
        AttachmentBar->raise();
        pane.setHeight(std::max(0, pane.height() - kBarHeight));
    }
    // Stored before setGeometry, whose move and resize events come back through eventFilter; there
    // the equal geometry marks them as this method's own and stops a further round.
    setPane_ = pane;
    shownPane_->setGeometry(pane);
}

bool DecodedView::eventFilter(QObject* watched, QEvent* event) {
    // The panes' events come also while the window's widgets go, after the form itself: the
    // filter reaches them through its own pointers, and does nothing once either has gone.
    if (!rawPane_ || !shownPane_)
        return QObject::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize || type == QEvent::Move) {
        // A new place from the panel: the raw pane's, or the display pane's full one again.
        if (watched == rawPane_ || shownPane_->geometry() != setPane_)
            placeBar();
    } else if (watched == shownPane_ && (type == QEvent::Show || type == QEvent::Hide)) {
        AttachmentBar->setVisible(!mail_.attachments.empty() && type == QEvent::Show);
    }
    // The events are only watched; the panes still receive them.
    return QObject::eventFilter(watched, event);
}

void DecodedView::saveAttachment() {
    // An empty list has the index -1.
    const int index = AttachmentList->currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= mail_.attachments.size())
        return;
    const std::optional<std::string> content =
        mail::attachmentContent(rawUtf8_, static_cast<std::size_t>(index));
    if (!content)
        return;
    // Content and name are both taken before the dialog opens, so nothing that happens in its
    // event loop can change what is written.
    const QString name = utf8(mail::safeFileName(mail_.attachments[index].name));
    QFileDialog dialog(&form_, uiText("Save Attachment"), QDir::homePath());
    dialog.setObjectName(QStringLiteral("SaveAttachmentDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.selectFile(name);
    if (execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    // QSaveFile writes to a temporary file and puts it in place at commit. If opening, writing or
    // committing fails, a file already at that path stays as it was, and errorString tells the
    // cause.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(content->data(), static_cast<qint64>(content->size())) !=
            static_cast<qint64>(content->size()) ||
        !file.commit()) {
        QMessageBox box(QMessageBox::Critical, applicationTitle(),
                        uiText("The attachment could not be saved as %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()),
                        QMessageBox::Ok, &form_);
        execModal(box);
    }
}

}  // namespace app
