// The benchmarks on a 1,000-message store: each figure runs and measures what it claims to.
// No timing is checked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "activation_figures.h"
#include "bench_store.h"
#include "engine_figures.h"
#include "filter_figures.h"
#include "process_figures.h"
#include "support/fixtures.h"

namespace {

// The size the fixed expectations below build on: 1000 messages give 300 inbox rows and, for the
// newest inbox message, a number above 980.
constexpr int kMessages = 1000;
const benchkit::Plan kOnce{0, 1};

// One store is built for the whole suite and shared by its tests, since building it again for each
// would repeat the slowest step. A test must therefore leave the store as it found it, or the
// counts and byte totals of the others may change with the order they run in.
class BenchFigures : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The order matters: ensureStore needs both a folder inside dir_ and the messages of set_.
        dir_ = new testsupport::TempDir;
        set_ = new benchstore::MessageSet(kMessages);
        files_ = new benchstore::StoreFiles(
            benchstore::ensureStore(dir_->file("jet4-1k"), *set_, jet::Format::Jet4));
    }
    static void TearDownTestSuite() {
        // The reverse of the order of creation, so that files_ never outlives the directory object
        // its store was made in.
        delete files_;
        delete set_;
        delete dir_;
    }
    // Static because googletest makes a new fixture object for each test, while SetUpTestSuite and
    // TearDownTestSuite run without one. Null outside the time between those two calls.
    static testsupport::TempDir* dir_;
    static benchstore::MessageSet* set_;
    static benchstore::StoreFiles* files_;
};

testsupport::TempDir* BenchFigures::dir_ = nullptr;
benchstore::MessageSet* BenchFigures::set_ = nullptr;
benchstore::StoreFiles* BenchFigures::files_ = nullptr;

// The window figures need a QApplication; it goes before the program's static objects do.
class QtEnvironment : public ::testing::Environment {
  public:
    // Runs once before the first test of the program, not only before those that open windows.
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

  private:
    // QApplication keeps references to argc and argv for its whole life, so they are members
    // rather than locals of SetUp. They stand before app_ so that they are also destroyed after
    // it.
    int argc_ = 1;
    // 18 characters and the terminating null; a longer name needs a larger array.
    char name_[19] = "bench_figures_test";
    // The null after the last argument follows the convention of main's argv.
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// The initializer registers the environment before main starts running tests. Googletest takes
// ownership of the object, so nothing here may delete it.
const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

TEST(BenchStore, ThreeInTenMessagesAreInTheInboxAndTheNewestComesLast) {
    const benchstore::Facts facts = benchstore::MessageSet(kMessages).facts();
    // The multiplication comes first: 1000 * 3 / 10 is 300, while 3 / 10 on its own would be 0 in
    // integers.
    EXPECT_EQ(facts.largestFolderRows, kMessages * 3 / 10);
    // Strictly between none and all, so a store with every message read, or every one unread,
    // fails here.
    EXPECT_GT(facts.largestFolderUnread, 0);
    EXPECT_LT(facts.largestFolderUnread, facts.largestFolderRows);
    EXPECT_GT(facts.inboxNewestDataNo, kMessages - 20);
}

// The two mixes of text sizes, in UTF-8 bytes: the short one's texts are a header and mostly a
// line or two, about half the standard ones on average.
struct MixCase {
    const char* name;
    benchstore::Mix mix;
    std::size_t smallest;
    std::size_t largest;  // UTF-8 of at most 20 / 12 KB of code page 932 and the header
    // Both bounds are exclusive. The two mixes' ranges meet at 3000 without overlapping, so no
    // average passes for both.
    double averageAbove;
    double averageBelow;
};

// The upper limits come to 64,512 bytes for Standard and 43,008 for Short; the factor 3 allows for
// characters that take three bytes in UTF-8.
const MixCase kMixes[] = {
    {"Standard", benchstore::Mix::Standard, 1024, 3 * 21 * 1024, 3000, 9000},
    {"Short", benchstore::Mix::Short, 600, 3 * 14 * 1024, 1500, 3000},
};

class Mixes : public ::testing::TestWithParam<MixCase> {};

TEST_P(Mixes, TextsHaveAHeaderAndTheMixsSizes) {
    const MixCase& c = GetParam();
    const benchstore::MessageSet set(400, c.mix);
    std::size_t total = 0;
    int texts = 0;
    for (int i = 0; i < set.size(); ++i) {
        const std::string text = set.text(i);
        // Empty text and a kind without a text table must go together, in both directions. Such
        // messages are then left out of the size checks and the average.
        EXPECT_EQ(text.empty(), !benchstore::textTableOf(set.message(i).kind)) << i;
        if (text.empty())
            continue;
        // A search backwards from position 0 can only match at the very start, so this is a prefix
        // test.
        EXPECT_EQ(text.rfind("Return-Path: <", 0), 0u) << i;
        EXPECT_NE(text.find("\r\nReceived: from "), std::string::npos) << i;
        EXPECT_NE(text.find("\r\nMessage-ID: <"), std::string::npos) << i;
        EXPECT_NE(text.find("\r\n\r\n"), std::string::npos) << i;
        EXPECT_GE(text.size(), c.smallest) << i;
        EXPECT_LE(text.size(), c.largest) << i;
        total += text.size();
        ++texts;
    }
    // An assertion that stops the test, because the division below needs at least one text. It
    // also asks that more than 300 of the 400 messages have one.
    ASSERT_GT(texts, 300);
    // A second set, asked for text 7 alone, must agree with the one that has already produced all
    // its texts, so a text may not depend on earlier calls.
    EXPECT_EQ(benchstore::MessageSet(400, c.mix).text(7), set.text(7));  // deterministic
    const double average = static_cast<double>(total) / texts;
    EXPECT_GT(average, c.averageAbove);
    EXPECT_LT(average, c.averageBelow);
    // The mix sizes the texts alone: the messages' rows are the same in both.
    const benchstore::MessageSet standard(400);
    EXPECT_EQ(set.message(123).title, standard.message(123).title);
    EXPECT_EQ(set.message(123).folderNo, standard.message(123).folderNo);
}

INSTANTIATE_TEST_SUITE_P(BenchStore, Mixes, ::testing::ValuesIn(kMixes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BenchFigures, FolderSwitchListsTheLargestFolder) {
    const benchstore::Facts facts = set_->facts();
    // The expected counts come from the generated messages, not from a second read of the store,
    // so a wrong listing can't confirm itself.
    const benchkit::FolderSwitch fs =
        benchkit::folderSwitch(files_->mdb(), facts.largestFolderNo, {1, 2});
    EXPECT_EQ(fs.total, facts.largestFolderRows);
    EXPECT_EQ(fs.unread, facts.largestFolderUnread);
    EXPECT_GT(fs.seconds, 0);
}

TEST_F(BenchFigures, SqliteListsTheSameFolderAndTheFloorReadsPages) {
    const benchstore::Facts facts = set_->facts();
    const benchkit::FolderSwitch fs =
        benchkit::folderSwitchSqlite(files_->sqlite(), facts.largestFolderNo, {0, 1});
    EXPECT_EQ(fs.total, facts.largestFolderRows);
    EXPECT_EQ(fs.unread, facts.largestFolderUnread);
    EXPECT_GT(benchkit::tablePagesTwiceSeconds(files_->mdb(), "DataTBL", kOnce), 0);
    // A missing table must raise an error; a time for reading nothing would look like a very good
    // result.
    EXPECT_THROW(benchkit::tablePagesTwiceSeconds(files_->mdb(), "NoSuchTBL", kOnce),
                 std::runtime_error);
    EXPECT_GT(benchkit::firstFolderSwitchSeconds(files_->mdb(), facts.largestFolderNo,
                                                 facts.largestFolderNo + 1, kOnce),
              0);
}

TEST_F(BenchFigures, TimedLookupsReadTheSameTextsAsSqlite) {
    const std::vector<benchstore::Message> sample = benchkit::sampleMessages(*set_, 50);
    const auto [ours, sqlite] =
        benchkit::moveWarmLatencies(files_->mdb(), files_->sqlite(), sample, 2);
    // At least 51,200 bytes for 50 messages, so lookups that find no text can't pass as fast ones.
    EXPECT_GT(ours.bytes, 50u * 1024u);
    EXPECT_EQ(ours.bytes, sqlite.bytes);
    EXPECT_GT(ours.p50, 0);
    // Equality is allowed, as with few samples both percentiles can fall on the same or an equally
    // long one.
    EXPECT_GE(ours.p99, ours.p50);
    EXPECT_GT(benchkit::firstTextSeconds(files_->mdb(), benchkit::firstShownMessage(*set_), kOnce),
              0);
}

TEST_F(BenchFigures, WarmMovesReadTheSameTextsAsSqlite) {
    const std::vector<benchstore::Message> sample = benchkit::sampleMessages(*set_, 8);
    std::size_t ours = 0;
    std::size_t sqlite = 0;
    EXPECT_GT(benchkit::moveWarm(files_->mdb(), sample, {0, 8}, &ours), 0);
    EXPECT_GT(benchkit::moveWarmSqlite(files_->sqlite(), sample, {0, 8}, &sqlite), 0);
    // Equal totals alone would also hold if both sides read nothing, hence the floor of 8,192
    // bytes.
    EXPECT_GT(ours, 8u * 1024u);
    EXPECT_EQ(ours, sqlite);
}

TEST_F(BenchFigures, ColdMoveAndItsPeerRun) {
    const benchstore::Message first = benchkit::firstShownMessage(*set_);
    EXPECT_EQ(first.folderNo, benchstore::kInboxFolderNo);
    EXPECT_GT(benchkit::moveCold(files_->mdb(), first, kOnce), 0);
    // The table is the one that holds this message's text, so both figures concern the same table.
    EXPECT_GT(benchkit::mdbExportSeconds(files_->mdb(), benchkit::textTableName(first), kOnce), 0);
}

TEST_F(BenchFigures, ActivationShowsTheNewestMessageOfTheInbox) {
    EXPECT_GT(benchkit::activationSeconds(files_->prefix(), set_->facts().inboxNewestDataNo, kOnce),
              0);
}

TEST_F(BenchFigures, WindowMovesShowTexts) {
    std::size_t bytes = 0;
    EXPECT_GT(benchkit::windowMoveSeconds(files_->prefix(), 5, &bytes), 0);
    EXPECT_GT(bytes, 100u);
}

TEST_F(BenchFigures, MemoryChildVisitsEveryFolder) {
    EXPECT_EQ(benchkit::activateAndVisitFolders(files_->prefix()), benchstore::kFolderCount);
    // The macro is a string literal joined to the path at compile time, and bench_figures must
    // have been built there before this test runs. The visit above happens in this process, this
    // one in a child whose peak has to exceed 1,024 KB.
    EXPECT_GT(benchkit::childPeakKb(ORVANE_BINARY_DIR "/bin/bench_figures", files_->prefix()),
              1024);
}

TEST(FilterFigures, TextsHaveTheAskedShape) {
    const QString headers = benchkit::headerHeavyText(1000, 100'000);
    EXPECT_EQ(headers.size(), 100'000);
    // The header section ends at the line break of its 1000th line.
    qsizetype end = -2;
    for (int i = 0; i < 1000; ++i)
        end = headers.indexOf(QStringLiteral("\r\n"), end + 2);
    // The first empty line must follow the 1000th line directly: a shorter header section would
    // put it earlier, a longer one later.
    EXPECT_EQ(headers.indexOf(QStringLiteral("\r\n\r\n")), end);
    const QString body = benchkit::bodyHeavyText(100'000);
    EXPECT_EQ(body.size(), 100'000);
    EXPECT_LT(body.indexOf(QStringLiteral("\r\n\r\n")), 2000);
    EXPECT_GT(benchkit::filterRate(body, kOnce), 0);
    EXPECT_GT(benchkit::copyRate(body, kOnce), 0);
}

// The whole program on three small stores prints one six-field row per figure and the count.
TEST(FiguresProgram, PrintsTheTable) {
    const testsupport::TempDir stores;
    const std::string out = benchkit::commandOutput(
        {ORVANE_BINARY_DIR "/bin/bench_figures", "--stores", stores.path(), "--small", "300",
         "--main", "1000", "--large", "2000", "--large-jet3", "1500", "--quick"});
    std::istringstream lines(out);
    std::string line;
    int rows = 0;
    std::string last;
    std::map<std::string, QStringList> byName;
    while (std::getline(lines, line)) {
        last = line;
        if (line.rfind("bench: ", 0) == 0)
            break;
        const QStringList fields = QString::fromStdString(line).split(u'\t');
        // Stops the test on a malformed row, since fields[5] is read next.
        ASSERT_EQ(fields.size(), 6) << line;
        EXPECT_TRUE(fields[5] == "met" || fields[5] == "missed") << line;
        byName[fields[0].toStdString()] = fields;
        ++rows;
    }
    // The number met depends on the machine, so it is copied from the line itself: in "bench: 18
    // of 24 targets met" the text from offset 7 to the next space is "18". The total must equal
    // the rows counted here.
    EXPECT_EQ(last, "bench: " + std::string(last.substr(7, last.find(' ', 7) - 7)) + " of " +
                        std::to_string(rows) + " targets met");
    EXPECT_GE(rows, 20);
    // The scale stores: Jet4 of the short mix, growing from the main size of that mix; Jet3 of
    // the standard mix, growing from the main Jet3 store.
    for (const char* name : {"rss/jet4-2k-short", "rss/jet3-1500"}) {
        // Checked before the lookup, because operator[] would add an empty list for a missing name
        // and index 4 would then be out of range.
        ASSERT_EQ(byName.count(name), 1u) << name;
        EXPECT_TRUE(byName[name][4].startsWith("<= 300 MB (")) << name;
    }
    // The factors are ratios of the sizes passed above: 2000 / 1000 is 2.00 for the short mix and
    // 1500 / 1000 is 1.50 for Jet3.
    for (const auto& [name, from] :
         {std::pair{"growth/activation/jet4-2k-short", "2.00x (from jet4-1k-short)"},
          std::pair{"growth/rss/jet3-1500", "1.50x (from jet3-1k)"}}) {
        ASSERT_EQ(byName.count(name), 1u) << name;
        EXPECT_EQ(byName[name][2], from) << name;
    }
}

}  // namespace
