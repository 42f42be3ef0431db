// Big stores through the streaming writer: 100,000 rows, and tables whose pages lie far apart
// so that their usage maps need bitmap pages of their own (type 1).
#include <gtest/gtest.h>

#include <fstream>

#include "jet/jet_writer.h"
#include "support/fixtures.h"
#include "support/mdb_file.h"
#include "support/process.h"

namespace {

using jet::Type;
using testsupport::runCommand;
using testsupport::shellQuote;

// The first byte of a table's usage map row (0: bitmap inside the row, 1: bitmap pages), read
// from the file: the definition page holds the map's row pointer, the row offset table its start.
int usageMapType(const std::string& path, jet::Format format, std::uint32_t definitionPage) {
    const bool jet4 = format == jet::Format::Jet4;
    const std::size_t pageSize = jet4 ? 4096 : 2048;
    std::ifstream f(path, std::ios::binary);
    auto page = [&](std::uint32_t n) {
        std::string p(pageSize, '\0');
        f.seekg(static_cast<std::streamoff>(n * pageSize));
        f.read(p.data(), static_cast<std::streamsize>(pageSize));
        return p;
    };
    auto u16 = [](const std::string& p, std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(p[at]) |
                                          static_cast<unsigned char>(p[at + 1]) << 8);
    };
    const std::string def = page(definitionPage);
    const std::size_t mapAt = jet4 ? 55 : 35;
    const std::uint32_t pointer = u16(def, mapAt) | u16(def, mapAt + 2) << 16;
    const std::string rows = page(pointer >> 8);
    const std::uint32_t offset = u16(rows, (jet4 ? 0x0E : 0x0A) + 2 * (pointer & 0xFF));
    return rows[offset & 0x1FFF];
}

std::string title(std::int64_t i) {
    return "件名 " + std::to_string(i) + " のお知らせ";
}

TEST(Scale, HundredThousandRows) {
    testsupport::TempDir dir;
    const std::string path = dir.file("big.mdb");
    constexpr std::int64_t kRows = 100'000;
    {
        jet::Writer w(path, jet::Format::Jet4);
        const int data = w.addTable("DataTBL", {{"DataNo", Type::Long},
                                                {"DataTitle", Type::Text},
                                                {"DataTime", Type::DateTime},
                                                {"IsRead", Type::Boolean}});
        const int text =
            w.addTable("EmRcvTextTBL", {{"DataNo", Type::Long}, {"TextData", Type::Memo}});
        for (std::int64_t i = 1; i <= kRows; ++i) {
            w.addRow(data,
                     {i, title(i), jet::Date{45000.0 + static_cast<double>(i) / 1440}, i % 3 == 0});
            if (i % 10 == 0)
                w.addRow(text, {i, "本文 " + std::to_string(i) + std::string(300, '.')});
        }
        w.finish();
    }
    EXPECT_EQ(runCommand("mdb-count " + shellQuote(path) + " DataTBL").out, "100000\n");
    EXPECT_EQ(runCommand("mdb-count " + shellQuote(path) + " EmRcvTextTBL").out, "10000\n");
    const auto r =
        runCommand("mdb-export -H " + shellQuote(path) + " DataTBL | sed -n '1p;50000p;100000p'");
    EXPECT_EQ(r.out,
              "1,\"件名 1 のお知らせ\",\"03/15/23 00:01:00\",0\n"
              "50000,\"件名 50000 のお知らせ\",\"04/18/23 17:20:00\",0\n"
              "100000,\"件名 100000 のお知らせ\",\"05/23/23 10:40:00\",0\n");
    const auto t = runCommand("mdb-export -H " + shellQuote(path) + " EmRcvTextTBL | tail -1");
    EXPECT_EQ(t.out, "100000,\"本文 100000" + std::string(300, '.') + "\"\n");
}

class FarApartPages : public ::testing::TestWithParam<jet::Format> {};

TEST_P(FarApartPages, TableScanFindsEveryRow) {
    // "Early" rows come before and after many memo pages of another table (about 290 MB in Jet4,
    // 72 MB in Jet3), so its pages span three bitmap pages' ranges (32736 or 16352 pages each)
    // and the middle range holds none of them.
    testsupport::TempDir dir;
    const std::string path = dir.file("far.mdb");
    const std::string memo(4'000'000, 'z');
    {
        jet::Writer w(path, GetParam());
        const int early = w.addTable("Early", {{"No", Type::Long}, {"Name", Type::Text, 20}});
        const int bulk = w.addTable("Bulk", {{"Text", Type::Memo}});
        for (std::int64_t i = 0; i < 2000; ++i)
            w.addRow(early, {i, std::string("early")});
        const int bulkRows = GetParam() == jet::Format::Jet4 ? 36 : 18;
        for (int i = 0; i < bulkRows; ++i)
            w.addRow(bulk, {memo});
        for (std::int64_t i = 2000; i < 4000; ++i)
            w.addRow(early, {i, std::string("late")});
        w.finish();
        ASSERT_GT(w.bytesWritten(), 70'000'000u);
    }
    EXPECT_EQ(usageMapType(path, GetParam(), 3), 1);  // Early's definition follows the catalog's
    EXPECT_EQ(runCommand("mdb-count " + shellQuote(path) + " Early").out, "4000\n");
    const auto r =
        runCommand("mdb-export -H " + shellQuote(path) + " Early | sed -n '1p;2000p;2001p;4000p'");
    EXPECT_EQ(r.out, "0,\"early\"\n1999,\"early\"\n2000,\"late\"\n3999,\"late\"\n");
    const auto bulk = testsupport::MdbFile(path).read("Bulk");
    ASSERT_EQ(bulk.rows.size(),
              static_cast<std::size_t>(GetParam() == jet::Format::Jet4 ? 36 : 18));
    EXPECT_EQ(bulk.rows.back()[0]->size(),
              GetParam() == jet::Format::Jet4 ? 8'000'000u : 4'000'000u);
}

INSTANTIATE_TEST_SUITE_P(Jet, FarApartPages,
                         ::testing::Values(jet::Format::Jet4, jet::Format::Jet3),
                         [](const auto& info) {
                             return info.param == jet::Format::Jet4 ? "Jet4" : "Jet3";
                         });

}  // namespace
