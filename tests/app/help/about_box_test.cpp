/*
 * Checks the About dialog first as a widget and then as a command. The early tests build a box and
 * read its frame, children, labels and button without showing it. Later ones show it without a
 * modal loop, send keys, clicks or a close, and read its visibility and result. The last two run
 * aboutCommand() with a ModalProbe constructed beforehand and then read the probe's record of each
 * run. Every test makes its own box, so nothing carries over.
 */
#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/help/about_box.h"
#include "app/help/modal_probe.h"
#include "app/modal.h"

using testing_help::ModalProbe;

namespace {

// What the main window's About command does: a fresh box each time, freed when it closes.
void aboutCommand(QWidget* owner) {
    // The box has an owner but lives on the stack: when the command returns it is destroyed and
    // takes itself off the owner's child list, so the owner never deletes it.
    TAboutBox box(owner);
    app::execModal(box);
}

}  // namespace

class AboutBoxTest : public QObject {
    Q_OBJECT

  private slots:
    void dialogFrame() {
        TAboutBox box;
        QCOMPARE(box.windowTitle(), QStringLiteral("バージョン情報"));
        QCOMPARE(box.size(), QSize(289, 175));
        // Equal minimum and maximum sizes are what keep the box from being resized.
        QCOMPARE(box.minimumSize(), QSize(289, 175));
        QCOMPARE(box.maximumSize(), QSize(289, 175));
        const Qt::WindowFlags flags = box.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
        QCOMPARE(box.font().family(), QStringLiteral("Arial"));
        QCOMPARE(box.font().pixelSize(), 13);
        QCOMPARE(box.Panel1->frameShape(), QFrame::Box);
        QCOMPARE(box.Panel1->frameShadow(), QFrame::Sunken);
    }

    // children() lists objects in the order they were added, so creating the same parts in another
    // order fails here. The box's own list is filtered to widgets, as a dialog may hold other
    // child objects too.
    void componentsInOrder() {
        TAboutBox box;
        QStringList panelChildren;
        for (QObject* child : box.Panel1->children())
            panelChildren << child->objectName();
        QCOMPARE(panelChildren, (QStringList{"ProductName", "Version", "NoticeLabel", "Comments"}));
        QStringList boxChildren;
        for (QObject* child : box.children())
            if (child->isWidgetType())
                boxChildren << child->objectName();
        QCOMPARE(boxChildren, (QStringList{"Panel1", "BitBtn1"}));
        QCOMPARE(box.findChild<QFrame*>("Panel1"), box.Panel1);
        QCOMPARE(box.findChild<QPushButton*>("BitBtn1"), box.BitBtn1);
    }

    // An empty text means that the wording is left open; labels() then asks only that the label
    // shows something.
    void labels_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("topLeft");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("alignment");
        QTest::newRow("ProductName") << "ProductName" << QPoint(56, 16)
                                     << "ORVANE MANAGER mail viewer" << int(Qt::AlignLeft);
        QTest::newRow("Version") << "Version" << QPoint(104, 32) << "version 2.2"
                                 << int(Qt::AlignLeft);
        QTest::newRow("NoticeLabel")
            << "NoticeLabel" << QPoint(40, 64) << QString() << int(Qt::AlignHCenter);
        QTest::newRow("Comments") << "Comments" << QPoint(40, 96) << QString()
                                  << int(Qt::AlignHCenter);
    }

    void labels() {
        QFETCH(QString, name);
        QFETCH(QPoint, topLeft);
        QFETCH(QString, text);
        QFETCH(int, alignment);
        TAboutBox box;
        auto* label = box.Panel1->findChild<QLabel*>(name);
        QVERIFY(label);
        QCOMPARE(label->pos(), topLeft);
        if (!text.isEmpty())
            QCOMPARE(label->text(), text);
        QVERIFY(!label->text().isEmpty());
        // Masked to the horizontal bits, since a label's alignment also carries a vertical part
        // that the table does not give.
        QCOMPARE(int(label->alignment() & Qt::AlignHorizontal_Mask), alignment);
        // Every label lies inside the panel's frame.
        const QRect inside = box.Panel1->contentsRect();
        QVERIFY2(inside.contains(label->geometry()), qPrintable(label->text()));
    }

    // Comments is left out because its width is fixed and its text wraps; the next test covers it.
    void labelsSizeThemselvesToTheirTexts() {
        TAboutBox box;
        for (QLabel* label : {box.ProductName, box.Version, box.NoticeLabel})
            QCOMPARE(label->size(), label->sizeHint());
    }

    void commentWrapsAtItsWidthInItsJapaneseFont() {
        TAboutBox box;
        QCOMPARE(box.Comments->width(), 185);
        QVERIFY(box.Comments->wordWrap());
        QCOMPARE(box.Comments->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
        QCOMPARE(box.Comments->font().pixelSize(), 13);
        QCOMPARE(box.Comments->height(), box.Comments->heightForWidth(185));
        QCOMPARE(box.Comments->height(), QFontMetrics(box.Comments->font()).height());  // one line

        // A longer comment grows downwards and keeps its width.
        box.Comments->setText(box.Comments->text().repeated(4));
        // The height wanted for the fourfold text at 185 pixels is compared with the height the
        // label still has from its single line.
        const int twoOrMoreLines = box.Comments->heightForWidth(185);
        QVERIFY(twoOrMoreLines > box.Comments->height());
    }

    void okButton() {
        TAboutBox box;
        QCOMPARE(box.BitBtn1->geometry(), QRect(104, 144, 75, 25));
        QCOMPARE(box.BitBtn1->text(), QStringLiteral("OK"));
        QVERIFY(!box.BitBtn1->icon().isNull());
        QVERIFY(box.BitBtn1->isDefault());
        QCOMPARE(box.BitBtn1->font().pixelSize(), 12);
    }

    void closingKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Enter") << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    }

    // Uses show() rather than a modal loop, so the test goes on after the key whether or not the
    // box closed. QDialog by itself rejects on Escape; this box must stay open. The result is read
    // only for closing keys, as an open box has none yet.
    void closingKeys() {
        QFETCH(int, key);
        QFETCH(bool, closes);
        TAboutBox box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::keyClick(&box, Qt::Key(key));
        QCOMPARE(box.isVisible(), !closes);
        if (closes)
            QCOMPARE(box.result(), int(QDialog::Accepted));
    }

    // With the focus on the button, Escape reaches the button before the dialog, a different path
    // from closingKeys(). The click afterwards shows that the box can still be accepted.
    void escapeOnTheButtonDoesNotCloseEither() {
        TAboutBox box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.BitBtn1->setFocus();
        QTest::keyClick(box.BitBtn1, Qt::Key_Escape);
        QVERIFY(box.isVisible());
        QTest::mouseClick(box.BitBtn1, Qt::LeftButton);
        QVERIFY(!box.isVisible());
        QCOMPARE(box.result(), int(QDialog::Accepted));
    }

    void closeButtonStillCloses() {
        TAboutBox box;
        box.show();
        QVERIFY(box.close());  // what the title bar's close button and Alt+F4 do
        QVERIFY(!box.isVisible());
        QCOMPARE(box.result(), int(QDialog::Rejected));
    }

    // The owner sits small in a corner, so a box centred over it would not pass for centred on the
    // screen. Moving the hidden box to 0, 0 makes the second show() do the centring again.
    void centredEachTimeItIsShown() {
        QWidget owner;
        owner.setGeometry(10, 10, 200, 100);
        TAboutBox box(&owner);
        box.show();
        QVERIFY(testing_help::centredOnScreen(box));
        box.hide();
        box.move(0, 0);
        box.show();
        QVERIFY(testing_help::centredOnScreen(box));
    }

    void aboutTwiceShowsTwoSeparateCentredBoxes() {
        QWidget owner;
        ModalProbe probe([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Return); });
        QList<QPointer<QDialog>> aliveWhileTheNextRuns;
        aboutCommand(&owner);
        // A QPointer turns null when its object is destroyed, so this entry, taken after the first
        // command returned, can show later that the first box is gone.
        aliveWhileTheNextRuns << probe.runs().last().dialog;
        aboutCommand(&owner);

        QCOMPARE(probe.runs().size(), 2);
        for (const ModalProbe::Run& run : probe.runs()) {
            QCOMPARE(run.className, QStringLiteral("app::TAboutBox"));
            QVERIFY(run.visible);
            QVERIFY(run.centred);
            QVERIFY(run.closedByAction);
            QCOMPARE(run.result, int(QDialog::Accepted));
            QVERIFY(!run.dialog);  // freed when its command ended
        }
        QVERIFY(!aliveWhileTheNextRuns.first());
        QCOMPARE(owner.findChildren<TAboutBox*>().size(), 0);
    }

    void aboutFromAHiddenStartUpBoxLeavesItHidden() {
        QWidget owner;
        TAboutBox startUpBox(&owner);
        ModalProbe probe;
        aboutCommand(&owner);
        QCOMPARE(probe.runs().size(), 1);
        // Compares the recorded address, because the run's dialog pointer is null once the command
        // has freed its box.
        QVERIFY(probe.runs().first().address != &startUpBox);
        QVERIFY(!startUpBox.isVisible());
    }
};

QTEST_MAIN(AboutBoxTest)
#include "about_box_test.moc"
