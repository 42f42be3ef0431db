/*
 * Opens the viewer's main window on a store named through WINEPREFIX and pumps the Qt event loop
 * until the inbox is shown, then times or exercises it. The functions that need a window in this
 * process start with activate, while childPeakKb reads a number printed by a child process. Modal
 * dialogs go to a BoxCatcher, and a recorded text becomes an exception at the next check. The
 * catcher inside activate ends with that call, so code that goes on to move through the window's
 * lists installs one of its own.
 */
#include "activation_figures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/main_form.h"
#include "app/modal.h"
#include "process_figures.h"
#include "store/schema.h"

namespace benchkit {
namespace {

// Records the text of every box the window would show, instead of showing it.
class BoxCatcher {
  public:
    BoxCatcher() {
        // The runner holds this, hence no copies. The runner it replaces is kept and put back by
        // the destructor, so nested catchers must end in reverse order.
        previous_ = app::setModalRunner([this](QDialog& dialog) {
            const auto* box = qobject_cast<QMessageBox*>(&dialog);
            // Only the last dialog's text is kept; one that is not a message box leaves its title.
            text_ = box ? box->text() : dialog.windowTitle();
            return static_cast<int>(QDialog::Accepted);
        });
    }
    ~BoxCatcher() { app::setModalRunner(std::move(previous_)); }
    BoxCatcher(const BoxCatcher&) = delete;
    BoxCatcher& operator=(const BoxCatcher&) = delete;
    const QString& text() const { return text_; }

  private:
    app::ModalRunner previous_;
    QString text_;
};

const QString kInbox = QString::fromUtf8(store::schema::kInboxName.data(),
                                         static_cast<qsizetype>(store::schema::kInboxName.size()));

// Creates the window and processes events until done(form) holds.
template <typename Done>
std::unique_ptr<TForm1> activate(const std::string& prefixDir, Done&& done) {
    // Changes the environment of the whole process, and the value stays after the call.
    setenv("WINEPREFIX", prefixDir.c_str(), 1);
    // Installed before the form exists, so a box raised while it is built or shown is caught too.
    const BoxCatcher boxes;
    auto form = std::make_unique<TForm1>();
    form->show();
    const QDeadlineTimer deadline(60'000);
    while (!done(*form)) {
        if (!boxes.text().isEmpty())
            throw std::runtime_error("the window showed an error: " + boxes.text().toStdString());
        // Looked at between rounds of events, so a handler that blocks is not cut short.
        if (deadline.hasExpired())
            throw std::runtime_error(
                "the window did not show the inbox within a minute; status line: " +
                form->statusText().toStdString());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return form;
}

bool showsInbox(const TForm1& form) {
    return form.activated() && form.FolderQuery.active() && form.MailQuery.active() &&
           form.FolderDBLookupComboBox->keyValue() == kInbox;
}

}  // namespace

double activationSeconds(const std::string& prefixDir, std::int64_t expectedDataNo,
                         const Plan& plan) {
    const std::string dataNo(store::schema::kDataNo);
    return medianSeconds(plan, [&](int) {
        auto form = activate(prefixDir, [&](const TForm1& f) {
            return showsInbox(f) && !f.MailTextRichEdit->document()->isEmpty();
        });
        const std::int64_t shown = form->MailQuery.fieldAsInteger(dataNo);
        // Without this a run that opened on another message would still yield a time.
        if (shown != expectedDataNo)
            throw std::runtime_error("the window shows message " + std::to_string(shown) +
                                     " first, not " + std::to_string(expectedDataNo));
    });
}

double windowMoveSeconds(const std::string& prefixDir, int moves, std::size_t* typicalBytes) {
    auto form = activate(prefixDir, [&](const TForm1& f) {
        return showsInbox(f) && !f.MailTextRichEdit->document()->isEmpty();
    });
    const BoxCatcher boxes;
    const std::int64_t rows = form->MailQuery.recordCount();
    if (rows < 2 || moves < 1)
        throw std::runtime_error("the inbox lists too few messages to move through");
    // Spreads the moves over the list: 1000 rows and 100 moves give step 10 and rows 1, 11, up to
    // 991. With fewer rows than moves the step is 1.
    const std::int64_t step = std::max<std::int64_t>(1, rows / moves);
    std::vector<double> times;
    std::vector<double> sizes;
    const std::string dataNo(store::schema::kDataNo);
    for (std::int64_t row = 1; row < rows && static_cast<int>(times.size()) < moves; row += step) {
        const QString before = form->MailTextRichEdit->toPlainText();
        const auto start = std::chrono::steady_clock::now();
        form->MailQuery.moveTo(row);
        QCoreApplication::processEvents();
        // repaint paints before it returns, where update would only queue the work past the
        // clock's end.
        form->MailTextRichEdit->viewport()->repaint();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!boxes.text().isEmpty())
            throw std::runtime_error("the window showed an error: " + boxes.text().toStdString());
        if (form->MailQuery.recNo() != row)
            throw std::runtime_error("the message list did not move to row " + std::to_string(row));
        sizes.push_back(static_cast<double>(form->MailTextRichEdit->toPlainText().toUtf8().size()));
    }
    if (typicalBytes)
        *typicalBytes = static_cast<std::size_t>(median(sizes));
    return median(std::move(times));
}

int activateAndVisitFolders(const std::string& prefixDir) {
    auto form = activate(prefixDir, showsInbox);
    const BoxCatcher boxes;
    const std::int64_t folders = form->FolderQuery.recordCount();
    for (std::int64_t row = 0; row < folders; ++row) {
        form->FolderQuery.moveTo(row);
        QCoreApplication::processEvents();
        if (!boxes.text().isEmpty())
            throw std::runtime_error("the window showed an error: " + boxes.text().toStdString());
    }
    return static_cast<int>(folders);
}

long long childPeakKb(const std::string& exe, const std::string& prefixDir) {
    const std::string out = commandOutput({exe, "--rss-child", prefixDir});
    // atoll gives 0 for output that does not start with a number, so the test below catches an
    // empty output as well.
    const long long kb = std::atoll(out.c_str());
    if (kb <= 0)
        throw std::runtime_error("the memory child printed no figure: " + out);
    return kb;
}

}  // namespace benchkit
