// TForm1: reloading the message lists and loading the current message's text.
#include <cmath>
#include <limits>
#include <optional>

#include "app/main_form.h"
#include "app/quick_filter.h"
#include "app/translation.h"
#include "app/wait_cursor.h"
#include "browse/counts.h"
#include "browse/text_tables.h"
#include "store/schema.h"

namespace {

const std::string kFolderNo(store::schema::kFolderNo);
const std::string kFolderNoParam(store::schema::kFolderNoParam);

// DataNo as a checked integer: nullopt for null, text or a fractional number.
std::optional<std::int64_t> dataNoOf(const store::Value& value) {
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

void reload(store::Query& list, const store::Query& folders) {
    list.close();
    list.setParamInteger(kFolderNoParam, folders.fieldAsInteger(kFolderNo));
    list.prepare();
    list.open();
}

}  // namespace

void TForm1::FolderDataSourceDataChange() {
    UpdateMail();
}

void TForm1::UpdateMail() {
    const app::WaitCursor wait;
    reload(MailQuery, FolderQuery);
    reload(MailQuery2, FolderQuery);
    refreshCounts();
}

void TForm1::refreshCounts() {
    if (!MailQuery2.active())
        return;
    // browse::countsCaption's text, in the window's language.
    QString caption = app::uiText("Total messages: %1    Unread messages: %2")
                          .arg(MailQuery.recordCount())
                          .arg(MailQuery2.recordCount());
    if (QuickFilter != nullptr && QuickFilter->active())
        caption = app::uiText("Total messages: %1 of %2    Unread messages: %3")
                      .arg(QuickFilter->shown())
                      .arg(MailQuery.recordCount())
                      .arg(MailQuery2.recordCount());
    setCountsCaption(caption);
}

void TForm1::MailDataSourceDataChange() {
    if (MailQuery.recordCount() != 0) {
        TextDataRichEdit->setVisible(true);
        MailTextRichEdit->setVisible(true);
        UpdateText();
    } else {
        TextDataRichEdit->setVisible(false);
        MailTextRichEdit->setVisible(false);
    }
}

void TForm1::UpdateText() {
    TextQuery.close();
    const std::int64_t dataType = MailQuery.fieldAsInteger(std::string(store::schema::kDataType));
    const std::optional<std::string_view> table = browse::textTableFor(dataType, DBVersion);
    // Without a text table for its kind or a usable DataNo the message has no text. The query
    // is then left without a statement, so that nothing reopens it on another message's text.
    TextQuery.clearSql();
    const std::optional<std::int64_t> dataNo =
        table ? dataNoOf(MailQuery.field(std::string(store::schema::kDataNo))) : std::nullopt;
    if (dataNo) {
        TextQuery.addSql(browse::textStatement(*table, *dataNo));
        TextQuery.prepare();
        TextQuery.open();
    }
    FilterHeaders();
}
