#pragma once

// The stream libmdb reads pages through, in place of its own stdio stream. libmdb reads every
// page with a seek to the end (stdio asks the kernel for the size), a seek to the page and a
// read; through this stream the size is the one the file was checked with and each page is
// one pread. Nothing is buffered, so a page read after the file changed is read from the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace store::mdb {

// A read-only stream over a duplicate of fd whose end lies at size, read in pages of pageSize
// bytes. nullptr when it cannot be made (the caller keeps its own stream then).
std::FILE* openPageStream(int fd, std::uint64_t size, std::size_t pageSize);

// The file behind a stream of openPageStream's, for reads that go past stdio.
class PageFile;
// nullptr when stream is not one of openPageStream's.
PageFile* pageFileOf(std::FILE* stream);
// Up to n bytes of the file at offset, read straight from it with one pread (no seek, no
// stdio buffer, no copy from one); the count read, -1 on an error.
long readFromFile(PageFile& file, std::uint64_t offset, void* to, std::size_t n);
// What libmdb's page reader does with its stream, done with one pread: page `page` of
// pageSize bytes into `to`, the part past the end of the file as zeros; false (nothing
// written) when the page begins past the end or the read fails.
bool readWholePage(PageFile& file, std::uint64_t page, std::size_t pageSize, void* to);

}  // namespace store::mdb
