#pragma once

// An independent reader for checking written Jet files: libmdb's own row reader, returning the
// stored bytes of every value (memos in full, through libmdb's long-value reader, beyond the 16 KB
// that its string conversion keeps), plus decoders for the two text encodings.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct MdbTableContents {
    std::vector<std::string> columns;  // in column order, names as libmdb gives them (UTF-8)
    std::vector<int> types;            // libmdb column type codes
    // Stored bytes: fixed types little-endian, Yes/No as "\x01" or "\x00", text and memo in the
    // file's encoding. nullopt for a null, and (libmdb cannot tell them apart) for an empty text.
    std::vector<std::vector<std::optional<std::string>>> rows;
};

class MdbFile {
  public:
    explicit MdbFile(const std::string& path);  // throws std::runtime_error
    ~MdbFile();
    MdbFile(const MdbFile&) = delete;
    MdbFile& operator=(const MdbFile&) = delete;

    std::vector<std::string> userTables() const;
    MdbTableContents read(const std::string& table) const;

  private:
    struct Handle;
    std::unique_ptr<Handle> h_;
};

// Jet4 text bytes (UTF-16LE, or the compressed form that starts with FF FE) to UTF-8.
std::string jet4Text(std::string_view bytes);
// Code page 932 bytes to UTF-8 (iconv "CP932").
std::string cp932Text(std::string_view bytes);

}  // namespace testsupport
