// A memo whose chain of long-value rows loops back to an earlier row is reported as damage at
// once, rather than read round the loop up to the length its header claims.
#include <gtest/gtest.h>

#include <string>

#include "store/driver.h"
#include "store/errors.h"

namespace {

class LoopingMemoChain : public ::testing::TestWithParam<const char*> {};

TEST_P(LoopingMemoChain, IsDamageNotAText) {
    const std::string path =
        std::string(ORVANE_SOURCE_DIR) + "/fuzz/corpus/mdb_file/" + GetParam();
    auto driver = store::openFileDriver({"DATABASE NAME=" + path});
    auto statement = driver->prepare("select TextData from EmRcvTextTBL");
    try {
        statement->execute({});
        FAIL() << "a looping chain was read as a text";
    } catch (const store::EDBEngineError& e) {
        EXPECT_NE(std::string(e.what()).find("loops back on itself"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, LoopingMemoChain,
                         ::testing::Values("damaged-memo-chain-loop-long-jet3.mdb",
                                           "damaged-memo-chain-loop-long-jet4.mdb"));

}  // namespace
