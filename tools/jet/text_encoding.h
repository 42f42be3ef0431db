#pragma once

// Text conversions for the Jet writer: UTF-8 to Jet4's UCS-2 form and to Jet3's code page 932.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/jet_writer.h"
#include "store/iconv_handle.h"

namespace jet {

// UTF-8 to UTF-16 code units. Throws std::invalid_argument naming the fault on malformed UTF-8
// (overlong forms, surrogates and values above U+10FFFF included).
std::u16string utf8ToUtf16(std::string_view utf8);

// The bytes of a Jet4 text value: plain UTF-16LE, or, for a text that begins with U+FEFF (which
// a reader would take for the compression mark), the compressed form. Throws
// std::invalid_argument when neither form can hold the text.
std::vector<std::uint8_t> jet4TextBytes(const std::u16string& units);

// The same for UTF-8 input in one pass (the writer's hot path); units receives the text's length
// in UTF-16 code units.
std::vector<std::uint8_t> jet4TextBytes(std::string_view utf8, std::size_t& units);

// UTF-8 to code page 932 through iconv's "CP932" (NEC and IBM extensions included).
class Cp932Encoder {
  public:
    Cp932Encoder();
    // Throws std::invalid_argument when a character has no code page 932 form.
    std::string encode(std::string_view utf8);

  private:
    store::IconvHandle cd_;
};

// A text's bytes in a file of the given format (UCS-2 for Jet4, code page 932 for Jet3).
class StoredText {
  public:
    explicit StoredText(Format format);
    // The bytes and, in length, the text's length as a Text column counts it (UTF-16 units in
    // Jet4, bytes in Jet3). Throws std::invalid_argument when the format cannot hold the text.
    std::vector<std::uint8_t> encode(const std::string& utf8, std::size_t& length);

  private:
    std::optional<Cp932Encoder> cp932_;  // Jet3 only
};

}  // namespace jet
