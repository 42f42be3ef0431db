#include "app/help/about_box.h"

#include <algorithm>

#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include "app/app_title.h"
#include "app/fonts.h"
#include "app/translation.h"
#include "orvane/version.h"

namespace app {

namespace {

// A label that sizes itself to its text and keeps its left edge at `left`.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                  Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->move(left, top);
    label->adjustSize();
    return label;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("AboutBox"));
    // The comment's Japanese font goes by the name Japanese Windows gives it.
    installFontSubstitutions();
    setWindowTitle(QStringLiteral("バージョン情報"));
    setFont(pixelFont(QStringLiteral("Arial"), 13));
    setFixedSize(289, 175);
    setSizeGripEnabled(false);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // A one-pixel groove: lowered outer edge, raised inner edge.
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setMidLineWidth(0);
    Panel1->setGeometry(8, 8, 273, 129);

    ProductName = makeLabel(Panel1, "ProductName", applicationTitle(), 56, 16, Qt::AlignLeft);
    Version = makeLabel(Panel1, "Version", uiText("version %1").arg(QStringLiteral(ORVANE_VERSION)),
                        104, 32, Qt::AlignLeft);
    NoticeLabel = makeLabel(Panel1, "NoticeLabel", QStringLiteral("Read-only mail store viewer"),
                            40, 64, Qt::AlignHCenter);

    Comments = new QLabel(QStringLiteral("メールの閲覧専用です。"), Panel1);
    Comments->setObjectName(QStringLiteral("Comments"));
    Comments->setFont(pixelFont(kPGothic, 13));
    Comments->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Comments->setWordWrap(true);
    // Breaks at 185 pixels and grows downwards when the text needs more lines.
    Comments->setGeometry(40, 96, 185, std::max(13, Comments->heightForWidth(185)));

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                              QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setFont(pixelFont(QStringLiteral("Arial"), 12));
    BitBtn1->setGeometry(104, 144, 75, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    ProductName->setAccessibleName(ProductName->text());
    Version->setAccessibleName(Version->text());
    BitBtn1->setAccessibleName(QStringLiteral("OK"));
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
    // No button answers Escape, so Escape leaves the box open.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutBox::showEvent(QShowEvent* event) {
    centreOnScreen();
    QDialog::showEvent(event);
    if (windowHandle() != nullptr)
        windowHandle()->installEventFilter(this);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    // Once on the screen the window manager's frame is known: centre again if it differs from
    // the one the box was centred with.
    if (watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->frameMargins() != centredWith_)
        centreOnScreen();
    return QDialog::eventFilter(watched, event);
}

void TAboutBox::centreOnScreen() {
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame is centred, not the client area. Before the box was first shown its frame is not
    // known yet; the owner's frame stands in for it.
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull() && parentWidget() && parentWidget()->window()->windowHandle())
        frame = parentWidget()->window()->windowHandle()->frameMargins();
    centredWith_ = frame;
    QRect outer(QPoint(), size().grownBy(frame));
    outer.moveCenter(screen->availableGeometry().center());
    setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size()));
}

}  // namespace app
