// The mail layer on texts as mailers wrote them: what a person reads of each, the rule that
// leaves already decoded texts alone, header values, attachments and bad MIME.
#include "mail/mime_message.h"

#include <gtest/gtest.h>

#include <QString>

#include "display/header_filter.h"
#include "mail/charsets.h"
#include "mail_cases.h"

namespace {

using mailtest::base64;
using mailtest::encode;
using mailtest::hostReading;

// Two steps give what the display pane holds at the Normal level: the mail is decoded, then the
// header filter drops fields such as Received.
std::string normalDisplay(const std::string& stored) {
    const mail::DecodedMail m = mail::decodeMail(stored);
    return display::filterHeaders(QString::fromStdString(m.displayText), display::Normal)
        .toStdString();
}

// Line breaks as the raw text pane has them: "\r\n", then a lone "\r", made "\n".
std::string unixBreaks(const std::string& text) {
    const QString q = QString::fromStdString(text)
                          .replace(QLatin1String("\r\n"), QLatin1String("\n"))
                          .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return q.toStdString();
}

// Lines are compared whole. The loop runs up to pos == size, so a last line without a line end
// counts, and a text ending in a line end has an empty last line.
bool hasLine(const std::string& text, const std::string& line) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(pos, end - pos, line) == 0)
            return true;
        pos = end + 1;
    }
    return false;
}

class MailCases : public ::testing::TestWithParam<mailtest::Case> {};

TEST_P(MailCases, ReadAsAPersonExpects) {
    const mailtest::Case& c = GetParam();
    const std::string shown = normalDisplay(c.stored);
    for (const std::string& line : c.shown)
        EXPECT_TRUE(hasLine(shown, line)) << "missing line: " << line << "\nin:\n" << shown;
    for (const std::string& text : c.hidden)
        EXPECT_EQ(shown.find(text), std::string::npos) << "holds: " << text << "\nin:\n" << shown;
    // The list is compared as one value with the case's, so a missing, extra or misplaced
    // attachment fails, and a case without any must give an empty list.
    std::vector<std::string> attachments;
    for (const mail::Attachment& a : mail::decodeMail(c.stored).attachments)
        attachments.push_back(a.name + " (" + std::to_string(a.size) + " bytes)");
    EXPECT_EQ(attachments, c.attachments);
}

INSTANTIATE_TEST_SUITE_P(Stored, MailCases, ::testing::ValuesIn(mailtest::cases()),
                         [](const auto& info) {
                             // gtest wants letters, digits and underscores in these names:
                             // "euc-jp" becomes "euc_jp". The cast keeps isalnum within the range
                             // it is defined for.
                             std::string n;
                             for (char ch : std::string(info.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// The rule that decides whether a stored text is already decoded, case by case.
struct DecidingCase {
    const char* name;
    std::string text;
    bool alreadyDecoded;
};

// gtest finds PrintTo through the type's namespace, so it has to stay beside DecidingCase.
void PrintTo(const DecidingCase& c, std::ostream* os) {
    *os << c.name;
}

// A mail counts as decoded when a body contradicts its declared form. "Hello, world." under base64
// does, by its comma and full stop; Japanese under Shift_JIS does not, since 8-bit text is what
// that label promises. A Japanese subject alone decides nothing, and one contradicting part in a
// multipart is enough for the whole mail.
std::vector<DecidingCase> decidingCases() {
    const std::string h = "Subject: x\r\nMIME-Version: 1.0\r\n";
    const std::string jis = "Content-Type: text/plain; charset=ISO-2022-JP\r\n";
    return {
        {"ISO-2022-JP as sent, 7-bit escapes", h + jis + "\r\n" + encode("本文", "ISO-2022-JP"),
         false},
        {"Japanese under charset=ISO-2022-JP", h + jis + "\r\n本文です", true},
        {"Japanese under base64", h + "Content-Transfer-Encoding: base64\r\n\r\n本文です", true},
        {"Japanese under quoted-printable",
         h + "Content-Transfer-Encoding: quoted-printable\r\n\r\n本文です", true},
        {"plain words under base64", h + "Content-Transfer-Encoding: base64\r\n\r\nHello, world.",
         true},
        {"real base64", h + "Content-Transfer-Encoding: base64\r\n\r\n" + base64("Hello, world."),
         false},
        {"8-bit Shift_JIS as sent", h + "Content-Type: text/plain; charset=Shift_JIS\r\n\r\n本文",
         false},
        {"no MIME header, Japanese body", "Subject: x\r\n\r\n本文です", false},
        {"Japanese subject only, body as sent",
         "Subject: 会議\r\n" + jis + "\r\n" + encode("本文", "ISO-2022-JP"), false},
        {"decoded part inside a multipart",
         h + "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
             "Content-Type: text/plain\r\n\r\nplain\r\n--b\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n添付の本文\r\n--b--\r\n",
         true},
        {"the demo store's form",
         "Subject: ご案内\r\nMIME-Version: 1.0\r\nContent-Type: text/plain;\r\n"
         "\tcharset=\"ISO-2022-JP\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n山田 様\r\n",
         true},
        {"no header section at all", "本文だけのテキスト", false},
    };
}

class AlreadyDecoded : public ::testing::TestWithParam<DecidingCase> {};

// isAlreadyDecoded and the flag in DecodedMail must agree. Where they say true, the text has to
// come out untouched but for its line ends.
TEST_P(AlreadyDecoded, DecidedByTheBodyAgainstItsDeclaredForm) {
    const DecidingCase& c = GetParam();
    EXPECT_EQ(mail::isAlreadyDecoded(c.text), c.alreadyDecoded);
    const mail::DecodedMail m = mail::decodeMail(c.text);
    EXPECT_EQ(m.alreadyDecoded, c.alreadyDecoded);
    if (c.alreadyDecoded) {
        EXPECT_EQ(m.displayText, unixBreaks(c.text));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AlreadyDecoded, ::testing::ValuesIn(decidingCases()));

TEST(MimeMessage, TextThatNeedsNoDecodingIsShownExactlyAsStored) {
    // The texts tempt a decoder to change them: a space before a colon, an empty header section,
    // an unknown charset, an encoded word without its end. "\r\r\n\n" holds three line ends: a
    // lone CR, a pair and a lone LF.
    for (const std::string& text :
         {std::string("Received: x\r\n\tby y\r\nFrom : a\r\nnot a header\r\nX-A: b\r\n\r\n"
                      "body: line\r\n\r\nmore\r\n"),
          std::string("\r\nno header section\r\n"), std::string("Subject: no body"),
          std::string("Subject: 会議\r\n\r\n本文 =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=\r\n"),
          std::string(""), std::string("\r\r\n\n"),
          std::string("Subject: =?x-unknown?B?5Lya?=\r\n =?UTF-8?Q?no end\r\n\r\nb\r\n")}) {
        EXPECT_EQ(mail::decodeMail(text).displayText, unixBreaks(text)) << text;
    }
}

// The test that lets a plain mail be shown without GMime: true for the plain mails the store
// mostly holds, and true only where decodeMail shows the text exactly as it stands.
TEST(MimeMessage, PlainMailIsKnownToShowAsStored) {
    const std::string h = "Message-ID: <1@x>\nFrom: 山田 <y@x>\nSubject: Re: 会議\n";
    // A false answer may be merely cautious, as the full decoding then decides: "Subject: x"
    // without a line end gives false here, though the test above has such a text shown unchanged.
    // A true answer must be exact.
    const struct {
        const char* name;
        std::string text;
        bool asStored;
    } cases[] = {
        {"plain Japanese mail", h + "\n山田 様\n\n本文です。\n", true},
        {"ASCII, a field folded", "Received: from a\n\tby b\nX_A-1: b\n\nbody: line\n", true},
        {"no body", "Subject: x\n\n", true},
        {"encoded word in a field", "Subject: =?UTF-8?B?5Lya?=\n\nb\n", false},
        {"encoded word in the body, which stays", h + "\n=?UTF-8?B?5Lya?=\n", true},
        {"the store's already decoded form",
         h + "MIME-Version: 1.0\nContent-Type: text/plain;\n\tcharset=\"ISO-2022-JP\"\n"
             "Content-Transfer-Encoding: 7bit\n\n山田 様\n",
         true},
        {"already decoded, an encoded word left as stored",
         "Subject: =?UTF-8?B?5Lya?=\nContent-Type: text/plain; charset=iso-2022-jp\n\n本文\n",
         true},
        {"ASCII in ISO-2022-JP", "Content-Type: TEXT/PLAIN; charset=ISO-2022-JP\n\nplain\n", true},
        {"no charset", "Content-Type: text/plain\nContent-Transfer-Encoding: 8bit\n\nplain\n",
         true},
        {"ISO-2022-JP escapes",
         "Content-Type: text/plain; charset=ISO-2022-JP\n\n\x1b$B$3$s\x1b(B\n", false},
        {"base64", "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nYQ==\n", false},
        {"quoted-printable in lower case", "content-transfer-encoding: quoted-printable\n\na=3Db\n",
         false},
        {"another parameter", "Content-Type: text/plain; format=flowed\n\nplain\n", false},
        {"HTML", "Content-Type: text/html\n\n<p>plain</p>\n", false},
        {"multipart", "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nplain\n--b--\n", false},
        {"two Content-Types", "Content-Type: text/plain\nContent-Type: text/html\n\n<p>plain</p>\n",
         false},
        {"a file name", "Content-Disposition: attachment; filename=a.txt\n\nplain\n", false},
        {"no empty line", "Subject: x\nbody\n", false},
        {"no line end", "Subject: x", false},
        {"no header section", "本文だけ\n\n", false},
        {"a fold first", " X: y\n\nb\n", false},
        {"a space before the colon", "From : a\n\nb\n", false},
        {"CR line ends", "Subject: x\r\n\r\nb\r\n", false},
        {"UTF-8 body read as CP932", h + "\n" + hostReading("こんにちは") + "\n", false},
        {"EUC-JP body read as CP932",
         h + "\n" + hostReading(encode("ご確認ください。", "EUC-JP")) + "\n", false},
    };
    // Gathers the table's texts and those of the two other lists, so the promise behind a true
    // answer is also tried on mails that were not written for this test.
    std::vector<std::string> texts;
    for (const auto& c : cases) {
        EXPECT_EQ(mail::showsAsStored(c.text), c.asStored) << c.name;
        texts.push_back(c.text);
    }
    // Line ends are made LF first: a text with CR LF gets false, and the loop below would skip it.
    for (const mailtest::Case& c : mailtest::cases())
        texts.push_back(unixBreaks(c.stored));
    for (const DecidingCase& c : decidingCases())
        texts.push_back(unixBreaks(c.text));
    for (const std::string& text : texts) {
        // The check goes one way: where the answer is false, decodeMail may or may not change the
        // text.
        if (!mail::showsAsStored(text))
            continue;
        const mail::DecodedMail m = mail::decodeMail(text);
        EXPECT_EQ(m.displayText, text);
        EXPECT_TRUE(m.attachments.empty()) << text;
    }
}

TEST(MimeMessage, HeaderValues) {
    // 会 is E4 BC 9A in UTF-8, and the fourth row puts E4 BC in one word and 9A in the next, so the
    // bytes have to be joined before the charset is applied. A word with an unknown charset or bad
    // bytes stays as written. A fold is dropped between two encoded words but kept in a value
    // without any. In the last row the CR and LF inside a word come out as two spaces, so the
    // value stays on one line.
    const struct {
        std::string in, out;
    } cases[] = {
        {"=?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=", "会議"},
        {"Re: =?iso-2022-jp?b?GyRCMnE1RBsoQg==?= (2)", "Re: 会議 (2)"},
        {"=?UTF-8?B?5Lya?=\r\n =?UTF-8?B?6K2w?=", "会議"},  // split words joined, space dropped
        {"=?UTF-8?B?5Lw=?= =?UTF-8?B?mg==?=", "会"},        // one character split across words
        {"=?ISO-8859-1?Q?Caf=E9_au_lait?=", "Café au lait"},
        {"=?Shift_JIS?Q?=89=EF=8Bc?=", "会議"},
        {"=?EUC-JP?B?" + base64(encode("会議", "EUC-JP")) + "?=", "会議"},
        {"=?ISO-2022-JP?B?" + base64("\x1b$B-!\x1b(B") + "?=", "①"},
        {"=?x-unknown?B?5Lya?= stays", "=?x-unknown?B?5Lya?= stays"},
        {"=?UTF-8?B?/w==?= bad bytes", "=?UTF-8?B?/w==?= bad bytes"},
        {"会議 as stored", "会議 as stored"},
        {"no words\r\n folded", "no words\r\n folded"},
        {"=?UTF-8?Q?unterminated", "=?UTF-8?Q?unterminated"},
        {"=?UTF-8?Q?a=0D=0AX-Injected:_b?=", "a  X-Injected: b"},  // no line of its own
    };
    for (const auto& c : cases)
        EXPECT_EQ(mail::decodeHeaderValue(c.in), c.out) << c.in;
}

TEST(MimeMessage, UndeclaredEightBitBodiesAreDetected) {
    // No header names a charset, so it has to be found from the bytes. In the CP932 rows body and
    // text are the same, since CP932 is the reading the store already holds.
    const struct {
        const char* charset;
        std::string text;
        std::string body;  // as the store holds it
    } cases[] = {
        // UTF-8 bytes read as CP932 by the host: 縺薙ｓ縺ｫ縺｡縺ｯ
        {"UTF-8", "こんにちは", hostReading("こんにちは")},
        {"EUC-JP", "ご確認ください。", hostReading(encode("ご確認ください。", "EUC-JP"))},
        {"CP932", "ご確認ください。", "ご確認ください。"},
        // Half-width katakana only: valid EUC-JP pairs too, but not the kana rows of EUC-JP.
        {"CP932", "ｱｲｳｴ ﾃｽﾄｰ", "ｱｲｳｴ ﾃｽﾄｰ"},
    };
    for (const auto& c : cases) {
        const std::string& text = c.text;
        const mail::DecodedMail m = mail::decodeMail("Subject: x\r\n\r\n" + c.body + "\r\n");
        EXPECT_EQ(m.text.substr(0, text.size()), text) << c.charset;
        // The guess is also checked by itself, apart from decodeMail, on the bytes that
        // storedBytes gets back from the store's characters.
        EXPECT_EQ(mail::detectCharset(*mail::storedBytes(c.body)), c.charset);
    }
}

TEST(MimeMessage, HtmlOnlyIsReadAsTextInAnyForm) {
    const std::string h = "Subject: x\r\nMIME-Version: 1.0\r\n";
    for (const std::string& text :
         {h + "Content-Type: text/html\r\n\r\n<p>Hello &amp; <b>welcome</b></p>\r\n",
          h + "Content-Type: text/html; charset=UTF-8\r\n\r\n" + hostReading("<p>会議</p>"),
          h +
              "Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n"
              "\r\n" +
              base64("<html><body><p>Hello &amp; <b>welcome</b></p></body></html>")}) {
        const std::string shown = mail::decodeMail(text).text;
        EXPECT_EQ(shown.find('<'), std::string::npos) << shown;
        // The first and third body give the greeting, the second 会議. The result ends in a line end
        // even for the two bodies that have none.
        EXPECT_TRUE(shown == "Hello & welcome\n" || shown == "会議\n") << shown;
    }
}

TEST(MimeMessage, AttachmentsKeepTheirBytesAndDecodedNames) {
    // Holds all 256 byte values, so that a lost NUL, a changed line end or a charset conversion on
    // the way would show.
    std::string bin;
    for (int i = 0; i < 256; ++i)
        bin += static_cast<char>(i);
    // The first attachment has its name in Content-Type and no Content-Disposition; the second is
    // an inline image without a name, which must still be listed, with an empty name.
    const std::string text =
        "Subject: x\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
        "--b\r\nContent-Type: application/octet-stream; name=\"" +
        mailtest::word("資料.bin", "ISO-2022-JP") +
        "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64(bin) +
        "\r\n--b\r\nContent-Type: image/png\r\nContent-Disposition: inline\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--b--\r\n";
    const mail::DecodedMail m = mail::decodeMail(text);
    ASSERT_EQ(m.attachments.size(), 2u);
    EXPECT_EQ(m.attachments[0].name, "資料.bin");
    EXPECT_EQ(m.attachments[0].contentType, "application/octet-stream");
    EXPECT_EQ(m.attachments[0].size, 256u);
    EXPECT_EQ(m.attachments[1].name, "");
    EXPECT_EQ(m.attachments[1].contentType, "image/png");
    // The index counts attachments, in the order of m.attachments, and not MIME parts: 0 is the
    // second part of this mail.
    EXPECT_EQ(mail::attachmentContent(text, 0), bin);
    EXPECT_EQ(mail::attachmentContent(text, 1), std::string("\x89PNG\r\n\x1a\n"));
    // An index past the end gives nullopt, which a caller can tell from an attachment with no
    // content.
    EXPECT_EQ(mail::attachmentContent(text, 2), std::nullopt);
    EXPECT_EQ(m.text, "see attached\n");
}

TEST(MimeMessage, SafeFileNames) {
    // Separators, a colon and control characters become "_", a run of dots shrinks to one, and
    // dots and spaces at the ends go. "../../etc/passwd" can be followed as ".._.._etc_passwd",
    // "._._etc_passwd", "_._etc_passwd". A name with nothing left becomes "attachment". A long
    // name keeps its extension within 200 bytes: 196 letters and the 4 of ".txt".
    const struct {
        std::string in, out;
    } cases[] = {
        {"見積書.pdf", "見積書.pdf"},
        {"../../etc/passwd", "_._etc_passwd"},
        {"..\\..\\boot.ini", "_._boot.ini"},
        {"a\x01\x1f\x7f b.txt", "a___ b.txt"},
        {"...", "attachment"},
        {"", "attachment"},
        {" .hidden. ", "hidden"},
        {"C:report.doc", "C_report.doc"},
        {std::string(300, 'a') + ".txt", std::string(196, 'a') + ".txt"},
        {std::string(195, 'a') + "....." + std::string(100, 'b') + "..txt",
         std::string(195, 'a') + ".txt"},                  // the cut leaves no ".." behind
        {"\x8c\xa9.txt", "\xef\xbf\xbd\xef\xbf\xbd.txt"},  // bytes that are no UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(mail::safeFileName(c.in), c.out) << c.in;
    // 100 characters of three bytes are 300 bytes. 200 is no multiple of three, so a cut at
    // exactly 200 would split the 67th character; 66 of them, 198 bytes, fit.
    const std::string longJapanese = [] {
        std::string s;
        for (int i = 0; i < 100; ++i)
            s += "資";
        return s;
    }();
    const std::string cut = mail::safeFileName(longJapanese);
    EXPECT_LE(cut.size(), 200u);
    EXPECT_TRUE(mail::isValidUtf8(cut));
}

TEST(MimeMessage, LineEndsBecomeLf) {
    // CR LF is one line end, but LF CR is two, and in "\r\r\n" the first CR stands alone. The row
    // with a NUL gives its lengths, 5 and 4, because a plain literal would end at the NUL.
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"no break", "no break"},
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb\r", "a\nb\n"},
        {"a\r\r\nb", "a\n\nb"},
        {"a\n\rb", "a\n\nb"},
        {"\r\n\r\n", "\n\n"},
        {"\r", "\n"},
        {std::string("x\0\r\ny", 5), std::string("x\0\ny", 4)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mail::withLfLineEnds(c.in), c.out) << c.in;
}

// Bad MIME gives a best-effort text: the readable part is there, nothing crashes or hangs.
TEST(MimeMessage, BadMimeGivesABestEffortText) {
    const std::string h = "Subject: x\r\nMIME-Version: 1.0\r\n";
    // 1,000 multiparts, each standing inside the one before, and none of them closed. The table
    // asks for the subject and not for the innermost text, which need not be reached.
    std::string nested = h;
    for (int i = 0; i < 1000; ++i)
        nested += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
                  std::to_string(i) + "\r\n";
    nested += "Content-Type: text/plain\r\n\r\ninnermost\r\n";
    // holds is what must survive, not the full result. The truncated base64 keeps 22 characters:
    // the first 20 are five full groups and give 15 bytes, "truncated text ", so the words looked
    // for do not depend on the broken end.
    const struct {
        const char* name;
        std::string text;
        std::string holds;
    } cases[] = {
        {"missing boundary parameter",
         h + "Content-Type: multipart/mixed\r\n\r\n--x\r\nContent-Type: text/plain\r\n\r\n"
             "kept text\r\n--x--\r\n",
         "kept text"},
        {"truncated base64",
         h + "Content-Transfer-Encoding: base64\r\n\r\n" +
             base64("truncated text here").substr(0, 22),
         "truncated text"},
        {"boundary that never ends",
         h + "Content-Type: multipart/mixed; boundary=zz\r\n\r\n--zz\r\n"
             "Content-Type: text/plain\r\n\r\nno end in sight\r\n",
         "no end in sight"},
        {"1,000 nested parts", nested, "Subject: x"},
        {"a header of a megabyte", "Subject: " + std::string(1 << 20, 'a') + "\r\n\r\nbody\r\n",
         "body"},
        {"a megabyte of encoded words",
         [] {
             // The encoded words stand one space apart, so finding ああ shows that neighbours were
             // joined and the space dropped, even in a subject of a megabyte.
             std::string s = "Subject:";
             while (s.size() < (1 << 20))
                 s += " =?UTF-8?B?44GC?=";
             return s + "\r\n\r\nbody\r\n";
         }(),
         "ああ"},
        {"NUL bytes", h + std::string("\r\nbody\0with nul", 15), "body"},
    };
    for (const auto& c : cases) {
        const mail::DecodedMail m = mail::decodeMail(c.text);
        EXPECT_NE(m.displayText.find(c.holds), std::string::npos) << c.name;
        // Finding the readable part is not enough: the text around it, made from broken input,
        // must be valid UTF-8 too.
        EXPECT_TRUE(mail::isValidUtf8(m.displayText)) << c.name;
    }
}

}  // namespace
