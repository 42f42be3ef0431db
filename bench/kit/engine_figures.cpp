#include "engine_figures.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

#include "browse/text_tables.h"
#include "store/database.h"
#include "store/query.h"
#include "store/schema.h"

namespace benchkit {
namespace {

std::vector<std::string> lines(const auto& statement) {
    return std::vector<std::string>(std::begin(statement), std::end(statement));
}

void connect(store::Database& db, const std::string& mdb) {
    db.setDriverName("MSACCESS");
    db.addParam("DATABASE NAME=" + mdb);
    db.setConnected(true);
}

const std::string kTextData(store::schema::kTextData);

std::size_t loadText(store::Query& text, const benchstore::Message& m) {
    text.close();
    text.setSql({browse::textStatement(textTableName(m), m.dataNo)});
    text.prepare();
    text.open();
    const std::string data = text.fieldAsText(kTextData);
    if (data.empty())
        throw std::runtime_error("no text for DataNo " + std::to_string(m.dataNo));
    return data.size();
}

}  // namespace

std::string textTableName(const benchstore::Message& message) {
    const auto table = browse::textTableFor(message.kind, benchstore::kVersion);
    if (!table)
        throw std::logic_error("message " + std::to_string(message.dataNo) + " has no text table");
    return std::string(*table);
}

FolderSwitch folderSwitch(const std::string& mdb, std::int64_t folderNo, const Plan& plan) {
    store::Database db;
    connect(db, mdb);
    store::Query mail(db);
    store::Query unread(db);
    mail.setSql(lines(store::schema::kMailSql));
    unread.setSql(lines(store::schema::kUnreadSql));
    const std::string param(store::schema::kFolderNoParam);
    FolderSwitch result;
    result.seconds = medianSeconds(plan, [&](int) {
        for (store::Query* q : {&mail, &unread}) {
            q->close();
            q->setParamInteger(param, folderNo);
            q->prepare();
            q->open();
        }
        result.total = mail.recordCount();
        result.unread = unread.recordCount();
    });
    return result;
}

std::vector<benchstore::Message> sampleMessages(const benchstore::MessageSet& set, int count) {
    std::vector<benchstore::Message> picked;
    std::uint64_t state = 0x5EED;
    while (static_cast<int>(picked.size()) < count) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto index = static_cast<int>((state >> 33) % static_cast<std::uint64_t>(set.size()));
        benchstore::Message m = set.message(index);
        if (benchstore::textTableOf(m.kind))
            picked.push_back(std::move(m));
    }
    return picked;
}

benchstore::Message firstShownMessage(const benchstore::MessageSet& set) {
    std::optional<benchstore::Message> best;
    for (int i = 0; i < set.size(); ++i) {
        benchstore::Message m = set.message(i);
        if (m.folderNo != benchstore::kInboxFolderNo || !benchstore::textTableOf(m.kind))
            continue;
        if (!best || m.time.days > best->time.days)
            best = std::move(m);
    }
    if (!best)
        throw std::runtime_error("the store's inbox holds no message with a text");
    return *best;
}

double moveWarm(const std::string& mdb, const std::vector<benchstore::Message>& messages,
                const Plan& plan, std::size_t* bytesRead) {
    store::Database db;
    connect(db, mdb);
    store::Query text(db);
    std::size_t total = 0;
    const double seconds = medianSeconds(plan, [&](int k) {
        total += loadText(text, messages[static_cast<std::size_t>(k) % messages.size()]);
    });
    if (bytesRead)
        *bytesRead = total;
    return seconds;
}

namespace {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

}  // namespace

double moveWarmSqlite(const std::string& sqlite, const std::vector<benchstore::Message>& messages,
                      const Plan& plan, std::size_t* bytesRead) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(sqlite.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        throw std::runtime_error("cannot open the SQLite file " + sqlite);
    }
    const std::unique_ptr<sqlite3, SqliteCloser> db(raw);
    std::size_t total = 0;
    const double seconds = medianSeconds(plan, [&](int k) {
        const benchstore::Message& m = messages[static_cast<std::size_t>(k) % messages.size()];
        const std::string sql = browse::textStatement(textTableName(m), m.dataNo);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db.get()));
        std::string data;
        if (sqlite3_step(s) == SQLITE_ROW) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            data.assign(p, static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
        }
        sqlite3_finalize(s);
        if (data.empty())
            throw std::runtime_error("no SQLite text for DataNo " + std::to_string(m.dataNo));
        total += data.size();
    });
    if (bytesRead)
        *bytesRead = total;
    return seconds;
}

double moveCold(const std::string& mdb, const benchstore::Message& message, const Plan& plan) {
    return medianSeconds(plan, [&](int) {
        store::Database db;
        connect(db, mdb);
        store::Query text(db);
        loadText(text, message);
    });
}

}  // namespace benchkit
