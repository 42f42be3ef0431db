// TForm1: the header filter, the View menu's commands and the Help menu.
#include <memory>

#include "app/decoded_view.h"
#include "app/help/about_box.h"
#include "app/help/help_engine.h"
#include "app/main_form.h"
#include "app/modal.h"
#include "app/pane_text.h"
#include "app/text_panes.h"
#include "app/translation.h"
#include "display/header_filter.h"
#include "display/view_options.h"

bool TForm1::textLoading() const {
    return TextPanes->loading();
}

void TForm1::FilterHeaders() {
    // A long text is filtered on another thread; the pane shows it when it is ready.
    if (TextPanes->filterLong())
        return;
    const QString text = display::filterHeaders(DecodedView->filterSource(rawText_), HeaderLevel);
    // The panes stay hidden over an empty folder. A pane that stays shown keeps its place on
    // the screen: hiding it for the change would repaint everything beneath it.
    if (TextDataRichEdit->isHidden()) {
        MailTextRichEdit->hide();
        app::setPaneText(*MailTextRichEdit, text);
        return;
    }
    // Showing the pane again hands it the focus it had, or none.
    app::setPaneText(*MailTextRichEdit, text);
    MailTextRichEdit->show();
}

void TForm1::miVHeaderAllClick() {
    miVHeaderAll->setChecked(true);
    HeaderLevel = display::All;
    FilterHeaders();
}

void TForm1::miVHeaderNormalClick() {
    miVHeaderNormal->setChecked(true);
    HeaderLevel = display::Normal;
    FilterHeaders();
}

void TForm1::miVHeaderSimpleClick() {
    miVHeaderSimple->setChecked(true);
    HeaderLevel = display::Brief;
    FilterHeaders();
}

void TForm1::miVWordWrapClick() {
    for (QPlainTextEdit* pane : {TextDataRichEdit, MailTextRichEdit})
        pane->setLineWrapMode(pane->lineWrapMode() == QPlainTextEdit::NoWrap
                                  ? QPlainTextEdit::WidgetWidth
                                  : QPlainTextEdit::NoWrap);
    miVWordWrap->setChecked(!miVWordWrap->isChecked());
}

void TForm1::changeFontSize(int delta) {
    for (QPlainTextEdit* pane : {TextDataRichEdit, MailTextRichEdit}) {
        QFont font = pane->font();
        font.setPointSize(display::nextFontSize(font.pointSize(), delta));
        pane->setFont(font);
    }
}

void TForm1::miVIncFontClick() {
    changeFontSize(+1);
}

void TForm1::miVDecFontClick() {
    changeFontSize(-1);
}

void TForm1::resetFontSize() {
    changeFontSize(app::kPaneFontPoints - MailTextRichEdit->font().pointSize());
}

void TForm1::HelpButtonClick() {
    app::runHelpCommand(this);
}

void TForm1::About() {
    // A fresh box for each command, freed when it closes, also when showing it failed.
    const std::unique_ptr<TAboutBox> box = std::make_unique<TAboutBox>(this);
    app::translateTree(box.get());
    app::execModal(*box);
}
