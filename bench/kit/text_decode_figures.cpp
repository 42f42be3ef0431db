/*
 * Measures how fast texts read from a SQLite copy of a store are decoded to UTF-8. Each text is
 * first encoded, untimed, into the plain and compressed Jet4 forms and into code page 932; then
 * whole passes over each list are timed with every available decoder, with memcpy beside the Jet4
 * forms. Rates count the UTF-8 bytes of the texts, not the encoded input, so the decoders and
 * memcpy are compared on the same amount of text. A text that a form cannot hold is left out of
 * that form's bytes and of its UTF-8 list alike.
 */
#include "text_decode_figures.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "jet/text_encoding.h"
#include "store/mdb/text_decode.h"
#include "timing.h"

namespace benchkit {

namespace {

std::vector<std::string> receivedTexts(const std::string& sqlite, int texts) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(sqlite.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite may hand out a handle even when opening fails, and it must still be closed;
        // closing a null one does nothing.
        sqlite3_close(raw);
        throw std::runtime_error("cannot open " + sqlite);
    }
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db.get(), "select TextData from EmRcvTextTBL limit ?", -1, &s,
                           nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db.get()));
    // Declared after db and so destroyed before it: sqlite3_close refuses to close a connection
    // that still has unfinalized statements.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(s, sqlite3_finalize);
    sqlite3_bind_int(s, 1, texts);
    std::vector<std::string> out;
    while (sqlite3_step(s) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                         static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
    // Without texts the rates would be 0 bytes over almost no time, so this is an error.
    if (out.empty())
        throw std::runtime_error("no texts in " + sqlite);
    return out;
}

}  // namespace

std::vector<TextDecodeRate> textDecodeRates(const std::string& sqlite, int texts, int runs) {
    const std::vector<std::string> utf8 = receivedTexts(sqlite, texts);
    std::vector<std::vector<std::uint8_t>> plain, compressed;
    std::vector<std::string> plainUtf8, compressedUtf8;  // what each decodes to
    for (const std::string& t : utf8) {
        const std::u16string units = jet::utf8ToUtf16(t);
        plain.push_back(jet::jet4TextBytes(units));
        plainUtf8.push_back(t);
        // A text that begins with U+FEFF is written in the compressed form, where the form can
        // hold it (not a character whose low byte is 0, such as U+3000).
        try {
            compressed.push_back(jet::jet4TextBytes(u"\uFEFF" + units));
            // Reached only when the encoding above did not throw, which keeps the two compressed
            // lists in step.
            compressedUtf8.push_back(t);
        } catch (const std::invalid_argument&) {
        }
    }
    const Plan plan{1, runs};
    std::vector<TextDecodeRate> rates;
    // Collects something from each result so that the optimizer cannot drop the timed work.
    std::size_t sink = 0;
    const std::pair<store::mdb::Jet4Decoder, const char*> decoders[] = {
        {store::mdb::Jet4Decoder::OneByOne, "one by one"}, {store::mdb::Jet4Decoder::Sse2, "SSE2"},
        {store::mdb::Jet4Decoder::Ssse3, "SSSE3"},         {store::mdb::Jet4Decoder::Avx2, "AVX2"},
        {store::mdb::Jet4Decoder::Avx512, "AVX-512"},
    };
    for (const auto& [form, bytes, texts8] :
         {std::tuple{"plain", &plain, &plainUtf8}, {"compressed", &compressed, &compressedUtf8}}) {
        std::size_t total = 0;
        for (const std::string& t : *texts8)
            total += t.size();
        // Taken from the form's own UTF-8 list, as the compressed one may hold fewer texts than
        // the plain one.
        const double mb = static_cast<double>(total) / 1e6;
        for (const auto& [decoder, name] : decoders) {
            // Decoders this processor lacks get no row, so the number of rows differs between
            // machines.
            if (!store::mdb::jet4DecoderAvailable(decoder))
                continue;
            // The init-capture copies decoder because it is a structured binding, which a lambda
            // could not capture before C++20.
            const double s = medianSeconds(plan, [&, d = decoder](int) {
                for (const auto& b : *bytes)
                    sink += store::mdb::jet4TextToUtf8With(d, b.data(), b.size()).size();
            });
            // Megabytes of 10^6 bytes over the median seconds of one pass: 50 MB in 0.025 s gives
            // 2000.
            rates.push_back({form, name, mb / s});
        }
        const double s = medianSeconds(plan, [&](int) {
            for (const std::string& t : *texts8) {
                // Allocating and zero-filling the target is inside the timed part, so the rate is
                // not that of memcpy alone.
                std::string copy(t.size(), '\0');
                std::memcpy(copy.data(), t.data(), t.size());
                // Reading a byte of the copy forces the memcpy to happen. For an empty text the
                // index is 0, which reads the string's terminator and is allowed.
                sink += copy.size() + static_cast<unsigned char>(copy[copy.size() / 2]);
            }
        });
        rates.push_back({form, "memcpy", mb / s});
    }
    // Jet3's code page 932, through the decoder's table (its first bytes go through iconv, in
    // the warm-up pass).
    std::vector<std::string> sjis, sjisUtf8;
    jet::Cp932Encoder encoder;
    for (const std::string& t : utf8) {
        try {
            // Throws for a text with characters outside the code page, before either list has
            // grown.
            sjis.push_back(encoder.encode(t));
            sjisUtf8.push_back(t);
        } catch (const std::invalid_argument&) {
        }
    }
    std::size_t total = 0;
    for (const std::string& t : sjisUtf8)
        total += t.size();
    // One decoder serves all passes, so what the warm-up put into its table is still there in the
    // timed ones.
    store::mdb::CodePageDecoder cp932("CP932");
    const double s = medianSeconds(plan, [&](int) {
        for (const std::string& b : sjis)
            sink += cp932.decode(reinterpret_cast<const unsigned char*>(b.data()), b.size()).size();
    });
    rates.push_back({"CP932", "table", static_cast<double>(total) / 1e6 / s});
    // The same bytes through the same decoder object, so the two CP932 rows differ only in the way
    // of decoding.
    const double one = medianSeconds(plan, [&](int) {
        for (const std::string& b : sjis)
            sink += cp932.decodeOneByOne(reinterpret_cast<const unsigned char*>(b.data()), b.size())
                        .size();
    });
    rates.push_back({"CP932", "one by one", static_cast<double>(total) / 1e6 / one});
    if (sink == 0)
        throw std::runtime_error("nothing decoded");
    return rates;
}

}  // namespace benchkit
