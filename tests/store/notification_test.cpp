// When a data source raises its change notification: a table of move sequences.

#include <gtest/gtest.h>

#include <sstream>

#include "fake_driver.h"
#include "store/data_source.h"
#include "store/database.h"
#include "store/query.h"

using namespace store;
using namespace store::testing;

namespace {

// One script with its expected outcome. The steps run in order and the checks follow the last
// step, so events is a total over the whole script while recNo, bof and eof describe the final
// state alone.
struct NotificationCase {
    // Also becomes the googletest name once other characters turn into underscores, so two names
    // must still differ after that change.
    const char* name;
    int rows;
    const char*
        steps;   // space-separated: open close first last next prior locate:<Id> moveTo:<row>
    int events;  // change notifications raised in all
    // Counted from zero: 2 is the last of three rows. It is -1 when the result is empty or the
    // query is closed, and both flags are then true.
    std::int64_t recNo;
    bool bof;
    bool eof;
};

// googletest finds this by argument-dependent lookup, so a failing case prints its name and steps
// instead of a dump of its bytes.
void PrintTo(const NotificationCase& c, std::ostream* os) {
    *os << c.name << " [" << c.steps << "]";
}

class NotificationTest : public ::testing::TestWithParam<NotificationCase> {};

TEST_P(NotificationTest, RaisesAsTheDataSetMoves) {
    const auto& c = GetParam();
    auto store = std::make_shared<FakeStore>();
    // The key has to match the text given to addSql below, since the fake store holds its rows
    // under the statement.
    store->results["select Id from T"] = idRows(c.rows);
    FakeDriverScope scope(store);
    Database db;
    db.setConnected(true);
    Query q(db);
    q.addSql("select Id from T");
    DataSource source;
    source.setDataSet(&q);
    int events = 0;
    // Attached after setDataSet and before the first step, so the count covers what the steps
    // raise and nothing from the setup.
    source.onDataChange = [&] { ++events; };

    std::istringstream steps(c.steps);
    std::string step;
    while (steps >> step) {
        // "locate:99" splits into "locate" and 99. A step without a colon, such as "next", gives
        // npos, so substr keeps the whole word and the argument is 0.
        const auto colon = step.find(':');
        const std::string op = step.substr(0, colon);
        const int arg = colon == std::string::npos ? 0 : std::stoi(step.substr(colon + 1));
        if (op == "open")
            q.open();
        else if (op == "close")
            q.close();
        else if (op == "first")
            q.first();
        else if (op == "last")
            q.last();
        else if (op == "next")
            q.next();
        else if (op == "prior")
            q.prior();
        else if (op == "locate")
            q.locate("ID", Value(arg));
        else if (op == "moveTo")
            q.moveTo(arg);
        else
            FAIL() << "unknown step " << step;
    }
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(q.recNo(), c.recNo);
    EXPECT_EQ(q.bof(), c.bof);
    EXPECT_EQ(q.eof(), c.eof);
}

// Reaching an edge row by stepping does not set its flag; trying to step beyond it does, and that
// raises too. With three rows, "open next next next" counts 1 for open, 2 and 3 for rows 1 and 2,
// then 4 as eof turns true on row 2. A further next finds eof set and is blocked. last sets eof at
// once, so next after it raises nothing. A locate that finds its row clears the flags: after
// locate:1 on row 0, prior raises once more and sets bof again.
INSTANTIATE_TEST_SUITE_P(
    Moves, NotificationTest,
    ::testing::Values(
        NotificationCase{"open raises once", 3, "open", 1, 0, true, false},
        NotificationCase{"prior after open is blocked", 3, "open prior", 1, 0, true, false},
        NotificationCase{"next steps", 3, "open next", 2, 1, false, false},
        NotificationCase{"next past the end raises once more", 3, "open next next next", 4, 2,
                         false, true},
        NotificationCase{"repeated next at the end is blocked", 3, "open next next next next", 4, 2,
                         false, true},
        NotificationCase{"last raises", 3, "open last", 2, 2, false, true},
        NotificationCase{"next after last is blocked", 3, "open last next", 2, 2, false, true},
        NotificationCase{"prior after last steps back", 3, "open last prior", 3, 1, false, false},
        NotificationCase{"first raises on the first row", 3, "open first", 2, 0, true, false},
        NotificationCase{"prior after first is blocked", 3, "open first prior", 2, 0, true, false},
        NotificationCase{"prior before the start raises once more", 3, "open next prior prior", 4,
                         0, true, false},
        NotificationCase{"repeated prior at the start is blocked", 3, "open next prior prior prior",
                         4, 0, true, false},
        NotificationCase{"single row: next at the end", 1, "open next next", 2, 0, false, true},
        NotificationCase{"empty result: open", 0, "open", 1, -1, true, true},
        NotificationCase{"empty result: next and prior are blocked", 0, "open next prior", 1, -1,
                         true, true},
        NotificationCase{"empty result: first and last always raise", 0, "open first last last", 4,
                         -1, true, true},
        NotificationCase{"locate onto the current row raises", 3, "open locate:1", 2, 0, false,
                         false},
        NotificationCase{"locate that finds nothing changes nothing", 3, "open locate:99", 1, 0,
                         true, false},
        NotificationCase{"locate clears the start flag", 3, "open locate:1 prior", 3, 0, true,
                         false},
        NotificationCase{"locate clears the end flag", 3, "open last locate:3 next", 4, 2, false,
                         true},
        NotificationCase{"failed locate keeps the end flag", 3, "open last locate:99 next", 2, 2,
                         false, true},
        NotificationCase{"moveTo the current row does nothing", 3, "open moveTo:0", 1, 0, true,
                         false},
        NotificationCase{"moveTo another row raises", 3, "open moveTo:2 next", 3, 2, false, true},
        NotificationCase{"moveTo outside the result does nothing", 3, "open moveTo:3 moveTo:-1", 1,
                         0, true, false},
        NotificationCase{"close raises nothing", 3, "open next close", 2, -1, true, true},
        NotificationCase{"reopening raises again on the first row", 3, "open last close open", 3, 0,
                         true, false},
        NotificationCase{"open when open does nothing", 3, "open next open", 2, 1, false, false}),
    [](const auto& info) {
        // googletest accepts letters, digits and underscores in a parameter name, so "open raises
        // once" becomes "open_raises_once".
        std::string n = info.param.name;
        // The cast matters where char is signed: isalnum is undefined for negative values other
        // than EOF.
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

}  // namespace
