// Database: connecting, its parameters, and closing its queries on disconnect.

#include <gtest/gtest.h>

#include "fake_driver.h"
#include "store/data_source.h"
#include "store/database.h"
#include "store/errors.h"
#include "store/query.h"

using namespace store;
using namespace store::testing;

namespace {

// Follows a Database from connecting to disconnecting, with an opener set for testing in place of
// the real drivers. Connecting hands the driver name and parameters to that opener and turns its
// failures into EDBEngineError; while connected both are fixed, and disconnecting closes the
// queries. The opener is shared by the whole process, so each test that sets one also clears it.
TEST(Database, ConnectHandsDriverNameAndParamsToTheOpener) {
    std::string seenDriver;
    ConnectionParams seenParams;
    setDriverOpenerForTesting([&](const std::string& name, const ConnectionParams& params) {
        seenDriver = name;
        seenParams = params;
        return std::make_unique<FakeDriver>(std::make_shared<FakeStore>());
    });
    Database db;
    db.setDriverName("MSACCESS");
    db.addParam("USERNAME=");
    db.addParam("DATABASE NAME=/x/CABDATA.MDB");
    db.setConnected(true);
    setDriverOpenerForTesting({});
    EXPECT_TRUE(db.connected());
    EXPECT_EQ(seenDriver, "MSACCESS");
    EXPECT_EQ(seenParams, (ConnectionParams{"USERNAME=", "DATABASE NAME=/x/CABDATA.MDB"}));
    // The key is looked up without regard to case.
    EXPECT_EQ(paramValue(seenParams, "database name"), "/x/CABDATA.MDB");
}

TEST(Database, EveryConnectFailureIsTheEnginesError) {
    Database db;
    // No test opener is set yet, so the name goes to the real lookup, which knows no such driver.
    db.setDriverName("No Such Driver");
    EXPECT_THROW(db.setConnected(true), EDBEngineError);
    EXPECT_FALSE(db.connected());

    setDriverOpenerForTesting(
        [](const std::string&, const ConnectionParams&) -> std::unique_ptr<Driver> {
            // A plain runtime_error must come out as EDBEngineError with its text kept.
            throw std::runtime_error("library missing");
        });
    try {
        db.setConnected(true);
        FAIL();
    } catch (const EDBEngineError& e) {
        EXPECT_STREQ(e.what(), "library missing");
    }
    setDriverOpenerForTesting({});
    EXPECT_FALSE(db.connected());
}

TEST(Database, ParametersAreFixedWhileConnected) {
    FakeDriverScope scope(std::make_shared<FakeStore>());
    Database db;
    db.addParam("A=1");
    db.setConnected(true);
    EXPECT_THROW(db.addParam("B=2"), EDatabaseError);
    EXPECT_THROW(db.clearParams(), EDatabaseError);
    EXPECT_THROW(db.setDriverName("MSACCESS"), EDatabaseError);
    // The refused calls have left the list as it was.
    EXPECT_EQ(db.params(), ConnectionParams{"A=1"});
    db.setConnected(false);
    db.clearParams();
    EXPECT_TRUE(db.params().empty());
}

TEST(Database, DisconnectClosesQueriesWithoutChangeNotifications) {
    auto store = std::make_shared<FakeStore>();
    store->results["select Id from T"] = idRows(2);
    FakeDriverScope scope(store);
    Database db;
    db.setConnected(true);
    Query q(db);
    q.addSql("select Id from T");
    q.prepare();
    DataSource s;
    s.setDataSet(&q);
    int changes = 0, closes = 0;
    s.onDataChange = [&] { ++changes; };
    // The comparison adds 1 for Closed and 0 for other events.
    const DataLink link = s.addLink([&](DataEvent e) { closes += e == DataEvent::Closed; });
    q.open();
    db.setConnected(false);
    EXPECT_FALSE(db.connected());
    EXPECT_FALSE(q.active());
    EXPECT_FALSE(q.prepared());  // the preparation belonged to the closed connection
    // From the open alone; the disconnect reaches the link but not onDataChange.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(closes, 1);
}

TEST(Database, QueriesMayOutliveTheirDatabase) {
    auto q = [] {
        FakeDriverScope scope(std::make_shared<FakeStore>());
        Database db;
        db.setConnected(true);
        // The database and the driver scope end with this return, and only the query lives on.
        return std::make_unique<Query>(db);
    }();
    EXPECT_THROW(q->prepare(), EDatabaseError);
}

}  // namespace
