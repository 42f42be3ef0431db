/*
 * Builds a whole store in memory from a count and a seed and leaves writing it to the caller. One
 * small random generator, held in the function, feeds the choices of kind, folder, subject,
 * sender, date and body, so a draw that is added, removed or moved changes the messages after it.
 * The info, folder and empty text tables are made first; the loop then makes one message row at a
 * time and puts its text into the table that its kind and the store version call for.
 */
#pragma once

// A generated mail store for the search tests: messages whose subjects, senders and texts are
// drawn from fragments that mix Japanese, half-width and full-width forms, voiced marks, upper
// and lower case and FTS syntax, over the cabinet's folders and one folder of another cabinet.
#include <cstdint>
#include <string>
#include <vector>

#include "jet/jet_writer.h"
#include "jet/mail_store_layout.h"
#include "store/schema.h"
#include "support/fixtures.h"

namespace searchtest {

// Many fragments are one word in two forms, such as ｶﾞｲﾄﾞ and ガイド, or lie inside another, as 都
// does in 京都, so that folding and partial matches both get tested. The list's length enters the
// draw, so a new entry changes the store made from a given seed.
inline constexpr const char* kFragments[] = {"会議",
                                             "会議室の予約",
                                             "定例会議",
                                             "山田",
                                             "山",
                                             "見積書",
                                             "ｶﾀｶﾅ",
                                             "カタカナ",
                                             "ﾃﾞｰﾀﾍﾞｰｽ",
                                             "データベース",
                                             "ガイド",
                                             "ｶﾞｲﾄﾞ",
                                             "パスワード",
                                             "ﾊﾟｽﾜｰﾄﾞ",
                                             "ＡＢＣ",
                                             "abc",
                                             "ABC",
                                             "Meeting",
                                             "meeting room",
                                             "NEAR",
                                             "near",
                                             "a*b",
                                             "-minus",
                                             "\"quoted\"",
                                             "x^y",
                                             "(paren)",
                                             "OR",
                                             "AND",
                                             "report",
                                             "Ｒｅｐｏｒｔ",
                                             "お知らせ",
                                             "のお知らせ",
                                             "東京",
                                             "京都",
                                             "都",
                                             "①",
                                             "㈱",
                                             "Ⅲ",
                                             "￥１２０",
                                             "100%",
                                             "e-mail",
                                             "re:",
                                             "ヴ",
                                             "ｳﾞ",
                                             "ｳ",
                                             "ウ",
                                             "\u3000全角空白",
                                             "tab\there"};

// Repeating a value weights it: 20 comes up three times in nine, the others once each.
inline constexpr std::int64_t kKinds[] = {20, 20, 20, 21, 22, 23, 25, 26, 27};

struct Generated {
    jet::Database db;
    int messages = 0;
};

// Deterministic for (count, seed); DataNo from 1000 + seed * 100000.
inline jet::Database generatedStore(int count, std::uint64_t seed, double version = 4.9) {
    // The + 1 gives seed 0 a state other than zero, which the shifts and xors below could never
    // leave. The product may overflow, which for unsigned numbers just wraps.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    // Moves the shared state one step on and returns a number from 0 to n - 1; n must not be 0.
    const auto next = [&state](std::uint64_t n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % n;
    };
    const auto fragment = [&] { return std::string(kFragments[next(std::size(kFragments))]); };
    const auto L = [](std::int64_t v) { return jet::Cell{v}; };

    jet::Database db;
    db.format = jet::Format::Jet4;
    // The same version picks each message's text table further down, so the version a reader finds
    // here and the place of the texts agree.
    db.tables.push_back({"DBInfoTBL", jet::mailstore::infoColumns(), {{version}}});
    jet::Table folders{"FolderTBL", jet::mailstore::folderColumns(), {}};
    // The place in this list gives the folder number, so 会議資料 is folder 3. These four belong to
    // cabinet 294.
    const char* names[] = {"受信箱", "送信箱", "会議資料", "ｱｰｶｲﾌﾞ"};
    for (int i = 0; i < 4; ++i)
        folders.rows.push_back({L(i + 1), jet::Cell{std::string(names[i])}, L(294)});
    // Folder 9 lies in cabinet 7 and has 会議 in its name, so a search that forgot to filter by
    // cabinet would bring in its messages and fail the comparison.
    folders.rows.push_back({L(9), jet::Cell{std::string("会議 他キャビネット")}, L(7)});
    db.tables.push_back(std::move(folders));

    jet::Table data{"DataTBL", jet::mailstore::dataColumns(), {}};
    // The text tables have to exist before the loop, which looks them up by name and uses the
    // result at once.
    for (std::string_view name : store::schema::kTextTables)
        db.tables.push_back({std::string(name), jet::mailstore::textColumns(), {}});
    for (int i = 0; i < count; ++i) {
        // Seed 1 with 400 messages gives 101000 to 101399. Up to 100000 messages, different seeds
        // never share a number, so the rows of two stores can be merged.
        const std::int64_t no = 1000 + static_cast<std::int64_t>(seed) * 100000 + i;
        const std::int64_t kind = kKinds[next(std::size(kKinds))];
        // About one message in ten goes to the foreign folder 9, the rest to folders 1 to 4.
        const std::int64_t folder = next(10) == 0 ? 9 : static_cast<std::int64_t>(next(4)) + 1;
        std::string subject = fragment();
        if (next(2))
            subject += " " + fragment();
        const std::string sender = next(3) == 0 ? "ﾔﾏﾀﾞ ﾀﾛｳ" : (next(2) ? "山田 太郎" : "TANAKA");
        const std::string userId = next(2) ? "yamada@example.jp" : "Ｔａｎａｋａ";
        // The cells follow the column order of DataTBL. Tests change rows by these positions: 2 is
        // the title, 5 the date, 6 the read mark and 7 the folder.
        std::vector<jet::Cell> row{L(no),
                                   L(kind),
                                   jet::Cell{subject},
                                   jet::Cell{userId},
                                   jet::Cell{sender},
                                   jet::Cell{},
                                   jet::Cell{next(3) == 0},
                                   L(folder)};
        // About one message in twenty keeps the empty date cell, which exercises sorting and date
        // filters without a date. Days stop at 28, so each month has them.
        if (next(20) != 0)
            row[5] = jet::makeDate(2020 + static_cast<int>(next(5)), 1 + static_cast<int>(next(12)),
                                   1 + static_cast<int>(next(28)), static_cast<int>(next(24)));
        data.rows.push_back(std::move(row));
        std::string body;
        const int parts = 3 + static_cast<int>(next(20));
        // Takes 3 to 22 fragments, each followed by a line break, a space or nothing. Where
        // nothing follows, two fragments run together and can form words that are not in the list.
        for (int p = 0; p < parts; ++p)
            body += fragment() + (next(4) == 0 ? "\r\n" : next(2) ? " " : "");
        // An empty name means that this kind has no text table; such a message can be found only
        // by what its DataTBL row holds.
        const std::string table = std::string(testsupport::expectedTextTable(kind, version));
        if (!table.empty()) {
            std::string text = testsupport::mailText(no, table, subject, body);
            testsupport::findTable(db, table)->rows.push_back({L(no), jet::Cell{text}});
            // Now and then a second row of the same DataNo, which no reader shows.
            if (next(15) == 0)
                testsupport::findTable(db, table)->rows.push_back(
                    {L(no), jet::Cell{std::string("ZZDUPLICATE 重複")}});
        }
    }
    db.tables.push_back(std::move(data));
    return db;
}

}  // namespace searchtest
