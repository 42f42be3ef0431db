// The file's mapping reads what pread reads, and a file cut short under it makes a read fail
// instead of ending the process with SIGBUS; faults outside its reads still end the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "store/mdb/mapped_file.h"
#include "support/fixtures.h"

namespace {

using store::mdb::MappedFile;

constexpr std::size_t kPage = 4096;
constexpr std::size_t kSize = 10 * kPage + 100;  // a last page cut short

class MappedFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (std::size_t i = 0; i < kSize; ++i)
            bytes.push_back(static_cast<unsigned char>(i * 7 + i / 4096));
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(kSize));
    }
    void TearDown() override { ::close(fd); }

    testsupport::TempDir dir;
    std::string path = dir.file("CABDATA.MDB");
    std::vector<unsigned char> bytes;
    int fd = -1;
};

TEST_F(MappedFileTest, ReadsAsPreadDoes) {
    const MappedFile map(fd, kSize);
    ASSERT_TRUE(map.valid());
    struct Case {
        std::uint64_t offset;
        std::size_t n;
        ssize_t got;
    };
    const Case cases[] = {
        {0, kPage, kPage},         {3 * kPage + 5, 2 * kPage, 2 * kPage},
        {10 * kPage, kPage, 100},  // the end cuts it short
        {kSize, kPage, 0},         // past the end
        {kSize + 5 * kPage, 1, 0}, {17, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> got(c.n + 1, 0xAA), want(c.n + 1, 0xAA);
        EXPECT_EQ(map.read(got.data(), c.n, c.offset), c.got) << c.offset;
        EXPECT_EQ(::pread(fd, want.data(), c.n, static_cast<off_t>(c.offset)), c.got);
        EXPECT_EQ(got, want) << c.offset;
    }
}

TEST_F(MappedFileTest, AFileCutShortUnderTheMappingFailsItsReads) {
    const MappedFile map(fd, kSize);
    ASSERT_TRUE(map.valid());
    std::vector<unsigned char> page(kPage);
    ASSERT_EQ(map.read(page.data(), kPage, 8 * kPage), static_cast<ssize_t>(kPage));
    ASSERT_EQ(::ftruncate(fd, 4 * kPage), 0);
    // Pages still in the file read as before; a page gone, or a read that runs into one, fails.
    EXPECT_EQ(map.read(page.data(), kPage, kPage), static_cast<ssize_t>(kPage));
    EXPECT_TRUE(std::equal(page.begin(), page.end(), bytes.begin() + kPage));
    for (std::uint64_t offset : {std::uint64_t{8 * kPage}, std::uint64_t{4 * kPage},
                                 std::uint64_t{3 * kPage + 10}, std::uint64_t{10 * kPage}}) {
        errno = 0;
        EXPECT_EQ(map.read(page.data(), kPage, offset), -1) << offset;
        EXPECT_EQ(errno, EIO);
    }
    // The file grown back: still failed, never stale, nor any other page.
    ASSERT_EQ(::pwrite(fd, bytes.data(), kSize, 0), static_cast<ssize_t>(kSize));
    EXPECT_EQ(map.read(page.data(), kPage, 8 * kPage), -1);
    EXPECT_EQ(map.read(page.data(), kPage, 0), -1);
}

TEST_F(MappedFileTest, OtherFaultsStillEndTheProcess) {
    const MappedFile map(fd, kSize);  // the handler is in place
    ASSERT_TRUE(map.valid());
    EXPECT_EXIT(
        {
            void* p = ::mmap(nullptr, 2 * kPage, PROT_READ, MAP_SHARED, fd, 0);
            if (p == MAP_FAILED || ::ftruncate(fd, 0) != 0)
                ::_exit(3);
            volatile const char* c = static_cast<const char*>(p);
            static_cast<void>(c[kPage]);
            ::_exit(0);
        },
        ::testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
