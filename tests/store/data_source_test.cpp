// Bound links and nested handlers of data sources.

#include <gtest/gtest.h>

#include "fake_driver.h"
#include "store/data_source.h"
#include "store/database.h"
#include "store/query.h"

using namespace store;
using namespace store::testing;

namespace {

// Checks the notifications a query sends through its data sources, above all when a handler
// changes the objects involved. The fixture sets two queries on one fake database, A with three
// rows and B with a bound id, each behind its own source. Opening or moving a query runs the
// source's links first and then onDataChange; closing reaches the links only. The driver scope
// must be in place before the database connects, so the order of the members matters.
class DataSourceTest : public ::testing::Test {
  protected:
    DataSourceTest() : scope_(store_) {
        store_->results["select Id from A"] = idRows(3);
        store_->results["select Id from B where Id=:id"] = idRows(2);
        db_.setConnected(true);
        a_.addSql("select Id from A");
        b_.addSql("select Id from B where Id=:id");
        sourceA_.setDataSet(&a_);
        sourceB_.setDataSet(&b_);
    }

    std::shared_ptr<FakeStore> store_ = std::make_shared<FakeStore>();
    FakeDriverScope scope_;
    Database db_;
    Query a_{db_};
    Query b_{db_};
    DataSource sourceA_;
    DataSource sourceB_;
};

TEST_F(DataSourceTest, LinksHearOpenMoveCloseBeforeTheHandler) {
    std::vector<std::string> log;
    const DataLink link = sourceA_.addLink([&](DataEvent e) {
        log.push_back(e == DataEvent::Opened  ? "opened"
                      : e == DataEvent::Moved ? "moved"
                                              : "closed");
    });
    sourceA_.onDataChange = [&] { log.push_back("change"); };
    a_.open();
    a_.next();
    a_.close();
    // Closing a closed query sends nothing, so the log has one closed entry, and no change follows
    // it.
    a_.close();
    EXPECT_EQ(log, (std::vector<std::string>{"opened", "change", "moved", "change", "closed"}));
}

TEST_F(DataSourceTest, HandlerReloadsAnotherQueryInsideTheMove) {
    // The folder/message pattern: each move of A closes, rebinds and reopens B.
    int bEvents = 0;
    std::vector<std::int64_t> boundIds;
    sourceB_.onDataChange = [&] { ++bEvents; };
    sourceA_.onDataChange = [&] {
        b_.close();
        // Column Id is read as id: field names are matched without regard to case.
        b_.setParamInteger("id", a_.fieldAsInteger("id"));
        b_.prepare();
        b_.open();
        boundIds.push_back(store_->executedParams.back().at("id"));
    };
    a_.open();
    a_.next();
    a_.locate("Id", Value(3));
    // One reopening of B each for A's open, next and locate; closing B does not call onDataChange.
    EXPECT_EQ(bEvents, 3);
    EXPECT_EQ(boundIds, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(store_->prepares, 2);  // A once; B once, kept by prepare() across its closes
}

TEST_F(DataSourceTest, LinksRemovedOrAddedInsideANotificationAreSafe) {
    int first = 0, second = 0, added = 0;
    DataLink secondLink;
    std::vector<DataLink> addedLinks;
    const DataLink firstLink = sourceA_.addLink([&](DataEvent) {
        ++first;
        secondLink.reset();
        // Kept in the vector because a link that is destroyed stops hearing.
        addedLinks.push_back(sourceA_.addLink([&](DataEvent) { ++added; }));
    });
    secondLink = sourceA_.addLink([&](DataEvent) { ++second; });
    a_.open();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);  // removed before its turn
    EXPECT_EQ(added, 0);   // added during this notification: hears the next one
    a_.next();
    // Still 1: the link added during this move has to wait as well, and only the one from the open
    // hears it.
    EXPECT_EQ(added, 1);
}

TEST_F(DataSourceTest, ALinkHearsUntilItGoesAndMayOutliveItsSource) {
    int heard = 0;
    {
        const DataLink link = sourceA_.addLink([&](DataEvent) { ++heard; });
        a_.open();
    }
    // The link went out of scope with the block, so this move is not counted.
    a_.next();
    EXPECT_EQ(heard, 1);

    auto source = std::make_unique<DataSource>();
    source->setDataSet(&a_);
    DataLink moved = source->addLink([&](DataEvent) { ++heard; });
    DataLink kept = std::move(moved);
    moved.reset();  // empty after the move: unlinks nothing
    a_.first();
    EXPECT_EQ(heard, 2);
    source.reset();
    kept.reset();  // its source is gone: nothing to do
}

TEST_F(DataSourceTest, HandlerThatClosesItsQueryStopsTheRemainingOpenedNotices) {
    // Attached after sourceA_, whose handler has closed the query before this one's turn would
    // come.
    DataSource other;
    other.setDataSet(&a_);
    int otherEvents = 0;
    other.onDataChange = [&] { ++otherEvents; };
    sourceA_.onDataChange = [&] { a_.close(); };
    a_.open();
    EXPECT_FALSE(a_.active());
    EXPECT_EQ(otherEvents, 0);
}

TEST_F(DataSourceTest, SourceAndQueryMayBeDestroyedInEitherOrder) {
    int events = 0;
    {
        auto q = std::make_unique<Query>(db_);
        q->addSql("select Id from A");
        DataSource s;
        s.onDataChange = [&] { ++events; };
        s.setDataSet(q.get());
        q->open();
        // Destroying the open query clears the source's pointer and does not call onDataChange.
        q.reset();
        EXPECT_EQ(s.dataSet(), nullptr);
    }
    {
        Query q(db_);
        q.addSql("select Id from A");
        auto s = std::make_unique<DataSource>();
        s->setDataSet(&q);
        s->onDataChange = [&] { ++events; };
        s.reset();
        q.open();
    }
    // The one event is the open in the first block; the second query opens with its source gone.
    EXPECT_EQ(events, 1);
}

TEST_F(DataSourceTest, HandlerMayDestroyTheSourceOrQueryItIsNotifiedBy) {
    auto source = std::make_unique<DataSource>();
    auto query = std::make_unique<Query>(db_);
    query->addSql("select Id from A");
    source->setDataSet(query.get());
    int later = 0;
    // The source is destroyed while it is still going through its links, so the next link must not
    // be reached.
    const DataLink destroying = source->addLink([&](DataEvent) { source.reset(); });
    const DataLink after = source->addLink([&](DataEvent) { ++later; });
    query->open();
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(later, 0);

    DataSource s1, s2;
    s1.setDataSet(query.get());
    s2.setDataSet(query.get());
    // The same from the other side: next() is still running on the query that the handler
    // destroys.
    s1.onDataChange = [&] { query.reset(); };
    s2.onDataChange = [&] { ++later; };
    query->next();
    EXPECT_EQ(query, nullptr);
    EXPECT_EQ(later, 0);
    EXPECT_EQ(s2.dataSet(), nullptr);
}

}  // namespace
