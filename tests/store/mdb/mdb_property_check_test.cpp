// Property blobs of the catalog (MSysObjects.LvProp) that libmdb would walk out of bounds or
// for ever are refused before mdb_read_catalog reads them.
#include <gtest/gtest.h>

#include <string>

#include "store/mdb/jet_checks.h"

namespace {

using store::mdb::checkProperties;
using store::mdb::JetDamage;

std::string u16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string u32(unsigned v) {
    return u16(v & 0xFFFF) + u16(v >> 16);
}

// A chunk: u32 length (including its 6-byte head), u16 type, body.
std::string chunk(unsigned type, const std::string& body, int lengthDelta = 0) {
    return u32(static_cast<unsigned>(static_cast<int>(body.size()) + 6 + lengthDelta)) + u16(type) +
           body;
}
std::string names() {
    return chunk(0x80, u16(4) + "F\0o\0" + u16(2) + "X\0");
}
// A property block: u32 length, u16 name length, name, then one property record.
std::string block(unsigned recordLength, unsigned type, unsigned nameIndex,
                  const std::string& value) {
    std::string record = u16(recordLength) + std::string(1, '\0') +
                         std::string(1, static_cast<char>(type)) + u16(nameIndex) +
                         u16(static_cast<unsigned>(value.size())) + value;
    return chunk(0x00, u32(0) + u16(0) + record);
}

TEST(PropertyCheck, AcceptsWellFormedAndForeignBlobs) {
    const std::string kkd = std::string("KKD\0", 4);
    EXPECT_NO_THROW(checkProperties(kkd + names() + block(9, 0x01, 0, "\x01")));
    EXPECT_NO_THROW(checkProperties(kkd + names() + block(12, 0x04, 1, "abcd")));
    EXPECT_NO_THROW(checkProperties(kkd));
    EXPECT_NO_THROW(checkProperties("not a property blob"));
    EXPECT_NO_THROW(checkProperties(""));
}

TEST(PropertyCheck, RefusesWhatLibmdbWouldLoopOnOrReadPast) {
    const std::string kkd = std::string("KKD\0", 4);
    const std::string cases[] = {
        kkd + u32(0) + u16(0x80),                    // chunk of length 0: endless loop
        kkd + chunk(0x80, u16(4) + "F\0", 0),        // name longer than its chunk
        kkd + chunk(0x80, u16(4) + "F\0o\0", 40),    // chunk longer than the blob
        kkd + names() + block(0, 0x04, 0, "abcd"),   // property record of length 0
        kkd + names() + block(12, 0x04, 0, "ab"),    // Long value of 2 bytes
        kkd + names() + block(16, 0x07, 0, "abcd"),  // Double value of 4 bytes
        kkd + "\x10\0",                              // chunk head cut off
        std::string("MR2\0", 4) + names() +
            chunk(0x01, u32(0) + u16(50)),  // block name past its end
    };
    for (const auto& blob : cases)
        EXPECT_THROW(checkProperties(blob), JetDamage) << testing::PrintToString(blob);
}

}  // namespace
