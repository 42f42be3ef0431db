#pragma once

// What the window tests share: a mail store in a temporary Wine prefix, no ODBC data source
// unless a test adds one, a recorder for the boxes the window would show, and the window
// itself, shown and activated.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/modal.h"
#include "support/fixtures.h"
#include "support/odbc/odbc_fixture.h"

namespace apptest {

// A box the window showed: caption, text, icon and buttons.
struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Records every modal box instead of running it; the box "returns" OK.
class BoxRecorder {
  public:
    BoxRecorder() {
        previous_ = app::setModalRunner([this](QDialog& dialog) {
            ShownBox box;
            box.title = dialog.windowTitle();
            if (auto* message = qobject_cast<QMessageBox*>(&dialog)) {
                box.text = message->text();
                box.icon = message->icon();
                box.buttons = message->standardButtons();
            }
            boxes.push_back(box);
            return static_cast<int>(QDialog::Accepted);
        });
    }
    ~BoxRecorder() { app::setModalRunner(std::move(previous_)); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<ShownBox> boxes;

  private:
    app::ModalRunner previous_;
};

// An environment without any ODBC data source.
using NoOdbc = testsupport::OdbcIni;

// A Wine prefix whose registry points at C:\ORVANE\Data, WINEPREFIX set to it; the store is
// written only when a test asks.
class StorePrefix {
  public:
    explicit StorePrefix(jet::PrefixOptions options = {"C:\\ORVANE\\Data"})
        : prefix_(std::move(options)), env_("WINEPREFIX", prefix_.path()) {}

    void write(const jet::Database& db) const { prefix_.writeStore(db); }
    const testsupport::WinePrefix& prefix() const { return prefix_; }

  private:
    testsupport::WinePrefix prefix_;
    testsupport::ScopedEnv env_;
};

inline constexpr const char* kFilePath = "C:\\ORVANE\\Data\\CABDATA.MDB";

// The fixture's store in Jet4 at a version, or without DBInfoTBL (version nullopt).
inline jet::Database storeAt(std::optional<double> version = 4.9) {
    jet::Database db = testsupport::mailStore(jet::Format::Jet4, version.value_or(4.9));
    if (!version) {
        std::erase_if(db.tables, [](const jet::Table& t) { return t.name == "DBInfoTBL"; });
    }
    return db;
}

// Whether a fixture cell holds this integer.
inline bool isInteger(const jet::Cell& cell, std::int64_t value) {
    return std::holds_alternative<std::int64_t>(cell) && std::get<std::int64_t>(cell) == value;
}

inline void dropTable(jet::Database& db, std::string_view name) {
    std::erase_if(db.tables, [&](const jet::Table& t) { return t.name == name; });
}

// Creates the window, shows it and waits until its activation sequence has run.
inline std::unique_ptr<TForm1> activatedForm() {
    auto form = std::make_unique<TForm1>();
    form->show();
    if (!QTest::qWaitForWindowActive(form.get()) ||
        !QTest::qWaitFor([&] { return form->activated(); }))
        qWarning("the window did not become active");
    return form;
}

// The fixture's store in its prefix and the window activated on it; the boxes it shows are
// recorded.
struct WindowOnStore {
    WindowOnStore() {
        prefix.write(storeAt());
        form = activatedForm();
    }
    NoOdbc odbc;
    StorePrefix prefix;
    BoxRecorder boxes;
    std::unique_ptr<TForm1> form;
};

inline QString utf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The grid's text of a cell.
inline QString cell(const TForm1& form, int row, int column) {
    const QAbstractItemModel* model = form.MailGrid->model();
    return model->data(model->index(row, column)).toString();
}

// The grid row that shows the message with this DataNo, or -1.
inline int rowOfDataNo(const TForm1& form, std::int64_t dataNo) {
    const auto& rows = form.MailQuery.result().rows;
    const auto& columns = form.MailQuery.result().columns;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].name != "DataNo")
            continue;
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r][c] == store::Value(dataNo))
                return static_cast<int>(r);
    }
    return -1;
}

// Moves the grid to the message with this DataNo as a click would.
inline void selectMessage(TForm1& form, std::int64_t dataNo) {
    const int row = rowOfDataNo(form, dataNo);
    QVERIFY2(row >= 0, "message not listed");
    form.MailGrid->setCurrentIndex(form.MailGrid->model()->index(row, 0));
}

// Chooses a folder in the folder box as the user would from its drop-down list.
inline void chooseFolder(TForm1& form, const QString& name) {
    const int index = form.FolderDBLookupComboBox->findText(name);
    QVERIFY2(index >= 0, "folder not listed");
    form.FolderDBLookupComboBox->setCurrentIndex(index);
    emit form.FolderDBLookupComboBox->activated(index);
}

// Counts the openings of a data source's query.
class OpenCounter {
  public:
    explicit OpenCounter(store::DataSource& source) {
        link_ = source.addLink([this](store::DataEvent e) {
            if (e == store::DataEvent::Opened)
                ++opens;
            if (e == store::DataEvent::Moved)
                ++moves;
        });
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;
    int opens = 0;
    int moves = 0;

  private:
    store::DataLink link_;
};

// The texts a widget showed each time it was painted, a text painted again in a row counted once.
class PaintRecorder : public QObject {
  public:
    explicit PaintRecorder(QLabel* label) : label_(label) { label_->installEventFilter(this); }
    ~PaintRecorder() override { label_->removeEventFilter(this); }
    QStringList texts;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && event->type() == QEvent::Paint &&
            (texts.isEmpty() || texts.back() != label_->text()))
            texts << label_->text();
        return false;
    }

  private:
    QLabel* label_;
};

// Creates the window, records what its status line paints, shows the window and waits until its
// activation sequence has run.
inline std::unique_ptr<TForm1> activatedFormPainting(QStringList& painted) {
    auto form = std::make_unique<TForm1>();
    PaintRecorder recorder(form->StatusLine);
    form->show();
    if (!QTest::qWaitForWindowActive(form.get()) ||
        !QTest::qWaitFor([&] { return form->activated(); }))
        qWarning("the window did not become active");
    painted = recorder.texts;
    return form;
}

// The folder box without folders drops down one empty row; taking it chooses nothing.
inline void expectOneEmptyRowThatChoosesNothing(TForm1& form) {
    auto* box = form.FolderDBLookupComboBox;
    OpenCounter folders(form.FolderDataSource);
    const QString value = box->keyValue();
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    QCOMPARE(box->view()->model()->rowCount(), 1);
    QCOMPARE(box->view()->model()->index(0, 0).data().toString(), QString());
    QTest::keyClick(box->view(), Qt::Key_Return);
    QTRY_VERIFY(!box->view()->isVisible());
    QCOMPARE(box->count(), 0);
    QCOMPARE(box->currentText(), QString());
    QCOMPARE(box->keyValue(), value);
    QCOMPARE(folders.moves + folders.opens, 0);
}

}  // namespace apptest
