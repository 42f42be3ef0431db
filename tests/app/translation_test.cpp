// The Japanese user interface: chosen by the locale, covering menus, buttons, the counts label,
// the status texts and the display pane's advice, with no visible text left in English.
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>

#include "app/app_title.h"
#include "app/export_dialog.h"
#include "app/find_dialog.h"
#include "app/help/about_box.h"
#include "app/help/help_engine.h"
#include "app/help/help_path.h"
#include "app/quick_filter.h"
#include "app/translation.h"
#include "form_harness.h"

using namespace apptest;

namespace {

// Words that stay as they are in Japanese too: names of things, not sentences.
QString withoutNames(QString text) {
    text.remove(app::applicationTitle());
    // Paths are the store's, not the window's words.
    static const QRegularExpression paths(QStringLiteral("[A-Za-z]:\\\\\\S*|/\\S*"));
    text.remove(paths);
    static const QRegularExpression names(QStringLiteral(
        "ORVANE MANAGER|OrvaneCabData|CABDATA\\.MDB|DatabaseDir|WINEPREFIX|MIME|PDF|ODBC|Ctrl|"
        "Wine|--prefix DIR|\\*\\.mdb|\\*\\.MDB|ID|Maildir|mbox|\\.eml"));
    return text.remove(names);
}

// The visible texts of the window that are still English: three letters in a row.
QStringList englishTexts(QWidget* root) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    QStringList found;
    auto check = [&](const QString& where, const QString& text) {
        if (withoutNames(text).contains(word))
            found << where + ": " + text;
    };
    check(QStringLiteral("title"), root->windowTitle());
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) && !qobject_cast<QMenu*>(w))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            check(w->objectName(), label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            check(w->objectName(), button->text());
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            check(w->objectName(), menu->title());
            for (QAction* a : menu->actions())
                if (!a->isSeparator() && a->menu() == nullptr && a->data().isNull())
                    check(a->objectName(), a->text());
        }
        if (auto* box = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < box->count(); ++i)
                check(w->objectName(), box->itemText(i));
        if (!w->toolTip().isEmpty())
            check(w->objectName() + " tooltip", w->toolTip());
    }
    return found;
}

class Japanese {
  public:
    Japanese() {
        QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
        installed = app::installTranslation(QLocale(QLocale::Japanese, QLocale::Japan));
    }
    ~Japanese() {
        app::installTranslation(QLocale::c());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    bool installed = false;
};

// An English and a Japanese help file beside the test program, removed again at the end; the
// help command is recorded instead of shown.
class HelpFilesBeside {
  public:
    HelpFilesBeside() {
        for (const QString& file : {english, japanese}) {
            QFile f(file);
            if (f.open(QIODevice::WriteOnly))
                f.write("help\n");
        }
        previous = app::setHelpEngine([this](QWidget*, const QString& file) { opened = file; });
    }
    ~HelpFilesBeside() {
        app::setHelpEngine(previous);
        app::setCurrentHelpFile(QString());
        QFile::remove(english);
        QFile::remove(japanese);
    }
    const QString english = app::helpFilePathFor(QCoreApplication::applicationFilePath());
    const QString japanese =
        app::helpFilePathFor(QCoreApplication::applicationFilePath(), QStringLiteral("ja"));
    QString opened;
    app::HelpEngine previous;
};

}  // namespace

class TranslationTest : public QObject {
    Q_OBJECT
  private slots:
    void japaneseLocaleGetsJapaneseTexts();
    void withoutAStoreTheAdviceIsJapanese();
    void englishLocaleKeepsTheTextsAsWritten();
    void helpOpensTheFileInTheLanguageOfTheMenus();
    void theExportDialogIsJapanese();
    void theFindDialogIsJapanese();
};

void TranslationTest::japaneseLocaleGetsJapaneseTexts() {
    const Japanese ja;
    QVERIFY(ja.installed);
    const NoOdbc odbc;
    const StorePrefix prefix;
    prefix.write(storeAt());
    auto form = activatedForm();
    QCOMPARE(form->miFile->title(), QStringLiteral("ファイル(&F)"));
    QCOMPARE(form->miFExit->text(), QStringLiteral("終了(&X)"));
    QCOMPARE(form->ExitButton->text(), QStringLiteral("終了(&X)"));
    QCOMPARE(form->miVHeaderNormal->text(), QStringLiteral("ヘッダー: 標準"));
    QCOMPARE(form->NMailsLabel->text(), QStringLiteral("メッセージ: 7    未読: 3"));
    QCOMPARE(form->statusText(),
             QStringLiteral("データベースに接続しています: C:\\ORVANE\\Data\\CABDATA.MDB... "
                            "データベースのバージョンは 4.9 です。"));
    QCOMPARE(form->MailGrid->model()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("件名"));
    QCOMPARE(form->QuickFilter->QuickFilterEdit->placeholderText(),
             QStringLiteral("件名か差出人で絞り込み"));
    // Dates with the time in digits.
    QVERIFY2(cell(*form, rowOfDataNo(*form, 101), 1) == QStringLiteral("2024/03/01 9:15:00"),
             qPrintable(cell(*form, rowOfDataNo(*form, 101), 1)));
    form->QuickFilter->open();
    const QStringList english = englishTexts(form.get());
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral("\n"))));
    // Qt's own dialogs (the file dialog, the print dialog) speak Japanese as well.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("開く(&O)"));
    // The About box too.
    TAboutBox box(form.get());
    app::translateTree(&box);
    QCOMPARE(box.NoticeLabel->text(), QStringLiteral("読み取り専用のメールストアビューア"));
}

void TranslationTest::withoutAStoreTheAdviceIsJapanese() {
    const Japanese ja;
    const NoOdbc odbc;
    const StorePrefix prefix;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("CABDATA")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("OrvaneCabData")));
    auto form = activatedForm();
    QCOMPARE(form->statusText(),
             QStringLiteral("OrvaneCabData に接続できません。 ODBC データソース "
                            "\"OrvaneCabData\" を作成してください。"));
    const QString said = form->MailTextRichEdit->toPlainText();
    QVERIFY2(said.startsWith(QStringLiteral("メールストアを開けませんでした。")), qPrintable(said));
    QVERIFY(said.contains(QStringLiteral("WINEPREFIX")));
}

void TranslationTest::englishLocaleKeepsTheTextsAsWritten() {
    QVERIFY(!app::installTranslation(QLocale::c()));
    QVERIFY(!app::installTranslation(QLocale(QLocale::English, QLocale::UnitedKingdom)));
    TForm1 form;
    QCOMPARE(form.miFile->title(), QStringLiteral("&File"));
    QCOMPARE(form.NMailsLabel->text(), QStringLiteral("Number of Messages"));
    QCOMPARE(form.MailGrid->model()->headerData(4, Qt::Horizontal).toString(),
             QStringLiteral("IsRead"));
}

void TranslationTest::helpOpensTheFileInTheLanguageOfTheMenus() {
    HelpFilesBeside files;
    QVERIFY(files.japanese.endsWith(QLatin1String(".ja.hlp")));
    {
        const Japanese ja;
        QVERIFY(ja.installed);
        TForm1 form;
        form.miHHelp->trigger();
        QCOMPARE(files.opened, files.japanese);
    }
    TForm1 form;
    form.miHHelp->trigger();
    QCOMPARE(files.opened, files.english);
}

void TranslationTest::theExportDialogIsJapanese() {
    const auto noFolder = [](QWidget*, const QString&) { return QString(); };
    {
        const Japanese ja;
        app::ExportDialog dialog(nullptr, app::uiText("Export every folder of the cabinet."),
                                 noFolder);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("書き出し"));
        QCOMPARE(dialog.OkButton->text(), QStringLiteral("書き出し(&E)"));
        QCOMPARE(dialog.ExistingBox->itemText(1), QStringLiteral("足りないものだけ追加する"));
        const QStringList english = englishTexts(&dialog);
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral("\n"))));
    }
    app::ExportDialog dialog(nullptr, app::uiText("Export every folder of the cabinet."), noFolder);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Export"));
    QCOMPARE(dialog.OkButton->text(), QStringLiteral("&Export"));
}

void TranslationTest::theFindDialogIsJapanese() {
    const auto nothing = [](const search::Query&) { return search::SearchResult{}; };
    const auto noText = [](const search::Hit&) { return std::string(); };
    const auto noChoice = [](const search::Hit&) { return QString(); };
    {
        const Japanese ja;
        app::FindInStoreDialog dialog(nothing, noText, noChoice, nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("メールストアを検索"));
        QCOMPARE(dialog.GoButton->text(), QStringLiteral("メッセージへ移動(&G)"));
        QCOMPARE(dialog.ResultList->model()->headerData(2, Qt::Horizontal).toString(),
                 QStringLiteral("差出人"));
        // The error box of a failed attachment save.
        QCOMPARE(app::uiText("The attachment could not be saved as %1: %2"),
                 QStringLiteral("添付ファイルを %1 として保存できませんでした: %2"));
        dialog.FindButton->click();
        QCOMPARE(dialog.SearchStatus->text(), QStringLiteral("検索する語句を入力してください。"));
        const QStringList english = englishTexts(&dialog);
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral("\n"))));
        for (int c = 0; c < dialog.ResultList->model()->columnCount(); ++c) {
            const QString header =
                dialog.ResultList->model()->headerData(c, Qt::Horizontal).toString();
            QWidget holder;
            new QLabel(header, &holder);
            QVERIFY2(englishTexts(&holder).isEmpty(), qPrintable(header));
        }
    }
    app::FindInStoreDialog dialog(nothing, noText, noChoice, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Find in Mail Store"));
    QCOMPARE(dialog.GoButton->text(), QStringLiteral("&Go to Message"));
}

QTEST_MAIN(TranslationTest)
#include "translation_test.moc"
