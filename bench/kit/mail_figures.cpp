/*
 * Makes a mix of mails in several encodings and measures two things with it: how fast decodeMail
 * gets through the texts, beside a memcpy of them, and how long a move to the next message takes
 * in the real window. For the second, the mix is written into a database inside a Wine prefix,
 * which the window then opens. writeMixPrefix therefore has to run before decodedMoveSeconds on
 * the same folder. The size of the mix also sets the number of moves in one timed pass.
 */
#include "mail_figures.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPlainTextEdit>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/decoded_view.h"
#include "app/main_form.h"
#include "jet/jet_writer.h"
#include "jet/mail_store_layout.h"
#include "jet/wine_prefix_writer.h"
#include "mail/mime_message.h"

namespace benchkit {
namespace {

// Three bytes become one 24-bit number and that becomes four characters: "Man" gives "TWFu". The
// result always ends in a line break, even for empty input.
std::string base64(const std::string& bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0, column = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the casts to unsigned char, a byte from 0x80 up could be negative and spoil the
        // bits above it.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += kAlphabet[(v >> s) & 63];
        // MIME allows 76 characters on an encoded line, which is 19 groups or 57 bytes.
        if ((column += 4) == 76) {
            out += "\r\n";
            column = 0;
        }
    }
    // One or two bytes are left over, and "=" fills the group up to four characters: "Ma" gives
    // "TWE=" and "M" gives "TQ==".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out + "\r\n";
}

// ISO-2022-JP of 会議のお知らせ (kanji and kana) and of the NEC row 13 (①㈱Ⅲ).
const std::string kJisLine = "\x1b$B2q5D$N$*CN$i$;-!-j-7\x1b(B";
const std::string kJisWord = "=?ISO-2022-JP?B?GyRCMnE1RCROJCpDTiRpJDsbKEI=?=";
const std::string kMime = "MIME-Version: 1.0\r\n";

// Ends after MIME-Version and without the empty line, so that each caller can add its own
// Content-Type first. The lines that start with a tab or a space continue the field above them.
std::string header(const std::string& subject) {
    return "Received: from mx.example.jp by mail.example.jp with ESMTP id 4Tq1\r\n"
           "\tfor <suzuki@example.jp>; Tue, 14 Mar 2023 09:12:44 +0900\r\n"
           "Message-ID: <20230314091244.4F2A1B3C@mx.example.jp>\r\n"
           "Date: Tue, 14 Mar 2023 09:12:40 +0900\r\n"
           "From: " +
           kJisWord +
           "\r\n <tanaka@example.jp>\r\n"
           "To: suzuki@example.jp\r\nSubject: " +
           subject + "\r\n" + kMime;
}

std::string repeated(const std::string& line, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += line + "\r\n";
    return s;
}

}  // namespace

std::vector<std::string> mailMix() {
    std::vector<std::string> mix;
    // The subject is two encoded words on a folded line; RFC 2047 has the white space between such
    // words dropped.
    mix.push_back(header(kJisWord + "\r\n " + kJisWord) +
                  "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" + repeated(kJisLine, 40));
    // In "=8Bc" the second byte of the character is the plain letter c, which quoted-printable may
    // leave as it is.
    mix.push_back(header("=?Shift_JIS?Q?=89=EF=8Bc?=") +
                  "Content-Type: text/plain; charset=Shift_JIS\r\n"
                  "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
                  repeated("=89=EF=8Bc=82=CC=82=A8=92m=82=E7=82=B9 meeting at 10:00 =87@", 40));
    mix.push_back(header("=?UTF-8?B?5Lya6K2w?=") +
                  "Content-Type: text/plain; charset=UTF-8\r\n"
                  "Content-Transfer-Encoding: base64\r\n\r\n" +
                  base64(repeated("会議のお知らせです。明日の十時から第二会議室で行います。", 40)));
    mix.push_back(header("alternative") +
                  "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
                  "--alt\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" +
                  repeated(kJisLine, 30) +
                  "--alt\r\nContent-Type: text/html; charset=ISO-2022-JP\r\n\r\n<html><body>" +
                  repeated("<p>" + kJisLine + "<br>&amp;</p>", 30) +
                  "</body></html>\r\n--alt--\r\n");
    // Only the first line is PDF; the rest is filler. As 7919 is odd, its multiples run through
    // all 256 byte values before they repeat. The 100,000 bytes become 133,336 base64 characters
    // plus line breaks.
    std::string pdf = "%PDF-1.4\n";
    for (int i = 0; pdf.size() < 100'000; ++i)
        pdf += static_cast<char>((i * 7919) & 0xFF);
    mix.push_back(header(kJisWord) +
                  "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n"
                  "--mix\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" +
                  repeated(kJisLine, 10) +
                  "--mix\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment;\r\n"
                  " filename*=UTF-8''%E8%A6%8B%E7%A9%8D%E6%9B%B8.pdf\r\n"
                  "Content-Transfer-Encoding: base64\r\n\r\n" +
                  base64(pdf) + "--mix--\r\n");
    // The inner mail has a full header and an empty line of its own, directly after the empty line
    // that ends the part's header.
    mix.push_back(header("Fwd: " + kJisWord) +
                  "Content-Type: multipart/mixed; boundary=\"fw\"\r\n\r\n"
                  "--fw\r\nContent-Type: text/plain\r\n\r\nforwarded below\r\n"
                  "--fw\r\nContent-Type: message/rfc822\r\n\r\n" +
                  header(kJisWord) + "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" +
                  repeated(kJisLine, 20) + "--fw--\r\n");
    // The body and subject are already UTF-8 while the header still names ISO-2022-JP, so the
    // declared charset does not fit the bytes.
    mix.push_back(header("会議のお知らせ") +
                  "Content-Type: text/plain;\r\n\tcharset=\"ISO-2022-JP\"\r\n"
                  "Content-Transfer-Encoding: 7bit\r\n\r\n" +
                  repeated("会議のお知らせです。明日の十時から第二会議室で行います。①㈱Ⅲ", 40));
    return mix;
}

double decodeRate(const std::vector<std::string>& mix, const Plan& plan) {
    std::size_t bytes = 0;
    for (const std::string& text : mix)
        bytes += text.size();
    // The check keeps a decoder that returns nothing from passing as a fast one.
    const double seconds = medianSeconds(plan, [&](int) {
        for (const std::string& text : mix)
            if (mail::decodeMail(text).displayText.empty())
                throw std::runtime_error("a mail of the mix decoded to nothing");
    });
    return static_cast<double>(bytes) / 1e6 / seconds;
}

double mixCopyRate(const std::vector<std::string>& mix, const Plan& plan) {
    std::size_t bytes = 0;
    for (const std::string& text : mix)
        bytes += text.size();
    std::vector<char> target(bytes);
    const double seconds = medianSeconds(plan, [&](int) {
        // Many rounds so that the clock's resolution does not count.
        for (int round = 0; round < 100; ++round) {
            char* out = target.data();
            for (const std::string& text : mix) {
                std::memcpy(out, text.data(), text.size());
                out += text.size();
            }
            // Tells the compiler that the target may be read here, so it cannot leave out copies
            // that the next round overwrites.
            asm volatile("" : : "r"(target.data()) : "memory");
        }
    });
    // The factor 100 is the number of rounds above and has to change with it: 200,000 bytes make
    // 20 MB a run.
    return static_cast<double>(bytes) * 100 / 1e6 / seconds;
}

void writeMixPrefix(const std::string& prefixDir, int messages) {
    // The path given here and dataDir below are the same folder in Windows and in Unix spelling,
    // and must stay so for the store to be found.
    jet::writeWinePrefix(prefixDir, {"C:\\ORVANE\\Data"});
    const std::string dataDir = prefixDir + "/drive_c/ORVANE/Data";
    std::filesystem::create_directories(dataDir);
    jet::Database db;
    db.format = jet::Format::Jet4;
    db.tables.push_back({"DBInfoTBL", jet::mailstore::infoColumns(), {{4.9}}});
    db.tables.push_back({"FolderTBL",
                         jet::mailstore::folderColumns(),
                         {{std::int64_t{1}, std::string("受信箱"), std::int64_t{294}}}});
    jet::Table data{"DataTBL", jet::mailstore::dataColumns(), {}};
    jet::Table texts{"EmRcvTextTBL", jet::mailstore::textColumns(), {}};
    const std::vector<std::string> mix = mailMix();
    // The number no ties a row of DataTBL to its text in EmRcvTextTBL. Days stop at 28, so the
    // date exists in every month: i = 30 gives 3 July 2024.
    for (int i = 0; i < messages; ++i) {
        const std::int64_t no = i + 1;
        data.rows.push_back({no, std::int64_t{20}, kJisWord, std::string("tanaka"), kJisWord,
                             jet::makeDate(2024, 1 + i % 12, 1 + i % 28), false, std::int64_t{1}});
        texts.rows.push_back({no, mix[static_cast<std::size_t>(i) % mix.size()]});
    }
    db.tables.push_back(std::move(data));
    db.tables.push_back(std::move(texts));
    jet::writeDatabase(db, dataDir + "/CABDATA.MDB");
}

DecodedMoves decodedMoveSeconds(const std::string& prefixDir, const Plan& plan) {
    // Set before the form is made, so that it finds this prefix. The variable stays set for the
    // rest of the process.
    setenv("WINEPREFIX", prefixDir.c_str(), 1);
    auto form = std::make_unique<TForm1>();
    form->show();
    const QDeadlineTimer deadline(60'000);
    // The store is loaded through the event loop, so events have to be handled while waiting.
    // Going on with no records would also make the remainder by rows below a division by zero.
    while (!(form->activated() && form->MailQuery.active() && form->MailQuery.recordCount() > 0)) {
        if (deadline.hasExpired())
            throw std::runtime_error("the window did not show the mix store within a minute");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const std::int64_t rows = form->MailQuery.recordCount();
    const std::int64_t movesPerRun = static_cast<std::int64_t>(mailMix().size());
    // Kept from one pass to the next: each pass goes on where the last one ended.
    std::int64_t row = 0;
    // One pass over every kind of the mix, with decoding as asked (the switch itself untimed).
    const auto pass = [&](bool decode) {
        // trigger() flips the switch, so it is called only when the state differs from the wanted
        // one.
        if (form->DecodedView->miVDecodeMime->isChecked() != decode)
            form->DecodedView->miVDecodeMime->trigger();
        const auto start = std::chrono::steady_clock::now();
        for (std::int64_t i = 0; i < movesPerRun; ++i) {
            // Goes back to the first message after the last: of 700 rows, 699 is followed by 0.
            row = (row + 1) % rows;
            form->MailQuery.moveTo(row);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (form->MailTextRichEdit->document()->isEmpty())
            throw std::runtime_error("a move showed no text");
        return seconds / static_cast<double>(movesPerRun);
    };
    // Both ways are warmed up in every round, and the times are thrown away.
    for (int i = 0; i < plan.warmups; ++i)
        for (const bool decode : {true, false})
            pass(decode);
    std::vector<double> on;
    std::vector<double> off;
    // Each round makes one pass of each kind, and three rounds go on, off, off, on, on, off. The
    // flag picks both the mode and the list that gets its time, so the two cannot be mixed up.
    for (int i = 0; i < plan.runs; ++i) {
        // Which goes first alternates too: a switch's after-effects fall on both alike.
        const bool first = i % 2 == 0;
        (first ? on : off).push_back(pass(first));
        (first ? off : on).push_back(pass(!first));
    }
    return {median(std::move(on)), median(std::move(off))};
}

}  // namespace benchkit
