/*
 * Builds the sample mails that the mail tests and the window tests run over, each with what must
 * and must not be read from it. Small helpers turn UTF-8 text into the forms a mail carries, and
 * cases() puts headers and bodies together from them. A body sent as raw 8-bit bytes also passes
 * through hostReading, because the store holds characters and not bytes; 7-bit forms need no such
 * step. The helpers keep no state between calls, and a text that cannot be converted throws, so a
 * broken sample stops the run instead of giving a false expectation.
 */
#pragma once

// Mail texts as real mailers wrote them, in the form the store keeps them (the host program's
// code page 932 reading of the bytes that came in), and what a person must read of each.
// The charset bytes are made with iconv, not with the code under test.
#include <iconv.h>

#include <ostream>

#include <stdexcept>
#include <string>
#include <vector>

namespace mailtest {

// UTF-8 text in another charset, through iconv.
inline std::string encode(const std::string& utf8, const char* charset) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv lacks ") + charset);
    // Four output bytes for each input byte plus 16 leaves room for the escape sequences of
    // ISO-2022-JP; what stays unused is cut off at the end.
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    // With no input, iconv writes what returns the output to its first shift state. ISO-2022-JP
    // then ends with ESC ( B; without this call the text appended after it would be read as
    // two-byte characters.
    iconv(cd, nullptr, nullptr, &o, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1))
        throw std::runtime_error(std::string("cannot write in ") + charset);
    out.resize(out.size() - outLeft);
    return out;
}

// Bytes as the host program stored them: read as code page 932.
inline std::string hostReading(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    // UTF-8 has no shift state, so the closing call that encode makes is not needed here.
    const std::size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1))
        throw std::runtime_error("bytes without a code page 932 reading");
    out.resize(out.size() - outLeft);
    return out;
}

inline std::string base64(const std::string& bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size and not i < size - 2, which would wrap round for inputs under two
    // bytes. "abc" is 0x616263, cut into 24, 22, 9 and 35, which gives "YWJj".
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += kAlphabet[(v >> s) & 63];
        if (out.size() % 77 == 76)
            out += "\r\n";
    }
    // One or two bytes are left: "a" gives "YQ==", "ab" gives "YWI=". The missing low bits are
    // zero, and one "=" stands for each missing byte.
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Escapes "=" and the bytes from 0x80 up; spaces, line ends and the rest pass as they are, and no
// soft line breaks are put in. 議 in CP932 is 8B 63, so it becomes "=8Bc": its second byte is plain
// ASCII.
inline std::string quotedPrintable(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || c == '=') {
            out += '=';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// An encoded word of the text in a charset.
inline std::string word(const std::string& utf8, const char* charset) {
    // The text must stay under 57 bytes in its charset: at 57, base64 reaches 76 characters and
    // adds a line break, which would fall inside the encoded word.
    return "=?" + std::string(charset) + "?B?" + base64(encode(utf8, charset)) + "?=";
}

// ISO-2022-JP as Windows mailers write it: JIS X 0208 text, then ①㈱Ⅲ in the NEC row 13
// and ～ (JIS 0x2141), which glibc's ISO-2022-JP refuses.
inline std::string iso2022jpWithExtensions(const std::string& utf8) {
    std::string jis = encode(utf8, "ISO-2022-JP");
    // encode has left the text in ASCII mode, so these pairs need their own ESC $ B in front, and
    // ESC ( B after them so that the line end that follows is ASCII again.
    jis += "\x1b$B\x2d\x21\x2d\x6a\x2d\x37\x21\x41\x1b(B";
    return jis;
}

struct Case {
    // MailCases makes a test name of this, with "_" for each character that is not a letter or
    // digit, so names must still differ after that.
    const char* name;
    std::string stored;                    // TextData as the store holds it, CR LF line ends
    std::vector<std::string> shown;        // lines the decoded display pane holds (Normal level)
    std::vector<std::string> hidden;       // texts it must not hold
    std::vector<std::string> attachments;  // "name (size)" of each, in order
    std::string sender;  // the sender's name as a person reads it, when the grid shows one
};

// gtest prints a case by its name.
inline void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// New cases go at the end: the window tests address cases by place, message 1 for the first, 7 for
// the PDF and 9 for the already decoded one.
inline std::vector<Case> cases() {
    std::vector<Case> c;
    const std::string mime = "MIME-Version: 1.0\r\n";
    {
        Case k{"iso-2022-jp", {}, {}, {}, {}, {}};
        // Subject and sender are each split over two encoded words with a fold between. The fold
        // is dropped on reading, so the space in 山田 太郎 has to stand inside the second word.
        k.stored =
            "Received: from mx.example.jp by mail.example.jp\r\n"
            "Subject: " +
            word("会議の", "ISO-2022-JP") + "\r\n " + word("お知らせ", "ISO-2022-JP") +
            "\r\n"
            "From: " +
            word("山田", "ISO-2022-JP") + "\r\n\t" + word(" 太郎", "ISO-2022-JP") +
            " <yamada@example.jp>\r\n" + mime +
            "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
            "Content-Transfer-Encoding: 7bit\r\n\r\n" +
            iso2022jpWithExtensions("お世話になっております。") + "\r\n";
        k.shown = {"Subject: 会議のお知らせ", "From: 山田 太郎 <yamada@example.jp>",
                   "お世話になっております。①㈱Ⅲ～"};
        k.hidden = {"=?ISO-2022-JP?", "Received:", "\x1b"};
        k.sender = "山田 太郎";
        c.push_back(k);
    }
    {
        Case k{"shift_jis quoted-printable", {}, {}, {}, {}, {}};
        // Labelled Shift_JIS but encoded as CP932: ① is one of the Windows additions, so the
        // reader has to take the label in that wider sense.
        k.stored = "Subject: =?Shift_JIS?Q?" + quotedPrintable(encode("見積書", "CP932")) +
                   "?=\r\nFrom: sato@example.jp\r\n" + mime +
                   "Content-Type: text/plain; charset=Shift_JIS\r\n"
                   "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
                   quotedPrintable(encode("見積書を送ります。①", "CP932")) + "\r\n";
        k.shown = {"Subject: 見積書", "見積書を送ります。①"};
        k.hidden = {"=8C"};
        c.push_back(k);
    }
    {
        Case k{"euc-jp", {}, {}, {}, {}, {}};
        // The body is declared 8bit, so its EUC-JP bytes go through hostReading. ご is A4 B4, which
        // CP932 reads as the half-width ､ｴ looked for in hidden.
        k.stored = "Subject: " + word("確認", "EUC-JP") + "\r\nFrom: suzuki@example.jp\r\n" + mime +
                   "Content-Type: text/plain; charset=EUC-JP\r\n"
                   "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                   hostReading(encode("ご確認ください。", "EUC-JP")) + "\r\n";
        k.shown = {"Subject: 確認", "ご確認ください。"};
        k.hidden = {"､ｴ"};
        c.push_back(k);
    }
    {
        Case k{"utf-8 base64", {}, {}, {}, {}, {}};
        k.stored = "Subject: " + word("ご注文ありがとうございます", "UTF-8") +
                   "\r\nFrom: shop@example.com\r\n" + mime +
                   "Content-Type: text/plain; charset=UTF-8\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n" +
                   base64("ご注文の品を発送しました。\r\n追跡番号: 1234\r\n") + "\r\n";
        k.shown = {"Subject: ご注文ありがとうございます", "ご注文の品を発送しました。",
                   "追跡番号: 1234"};
        c.push_back(k);
    }
    {
        Case k{"multipart/alternative", {}, {}, {}, {}, {}};
        k.stored = "Subject: alternative\r\nFrom: news@example.com\r\n" + mime +
                   "Content-Type: multipart/alternative; boundary=\"alt-1\"\r\n\r\n"
                   "This is a multi-part message in MIME format.\r\n"
                   "--alt-1\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n" +
                   base64("平文の本文です。\r\n") +
                   "\r\n--alt-1\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
                   "<html><body><p>HTMLの本文</p></body></html>\r\n--alt-1--\r\n";
        k.shown = {"平文の本文です。"};
        k.hidden = {"<p>", "HTMLの本文", "--alt-1"};
        c.push_back(k);
    }
    {
        Case k{"html only", {}, {}, {}, {}, {}};
        k.stored = "Subject: html\r\nFrom: news@example.com\r\n" + mime +
                   "Content-Type: text/html; charset=ISO-2022-JP\r\n\r\n"
                   "<html><head><style>p{color:red}</style></head><body>\r\n<h1>" +
                   encode("お知らせ", "ISO-2022-JP") + "</h1><p>A &amp; B<br>" +
                   encode("二行目", "ISO-2022-JP") + "</p></body></html>\r\n";
        k.shown = {"お知らせ", "A & B", "二行目"};
        k.hidden = {"<h1>", "color:red", "&amp;"};
        c.push_back(k);
    }
    {
        Case k{"multipart/mixed with a pdf", {}, {}, {}, {}, {}};
        const std::string pdf =
            "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
        k.stored = "Subject: " + word("見積書送付", "ISO-2022-JP") +
                   "\r\nFrom: sato@example.jp\r\n" + mime +
                   "Content-Type: multipart/mixed; boundary=\"==mix\"\r\n\r\n"
                   "--==mix\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" +
                   encode("見積書を添付します。", "ISO-2022-JP") +
                   "\r\n--==mix\r\nContent-Type: application/pdf\r\n"
                   "Content-Disposition: attachment;\r\n"
                   " filename*=UTF-8''%E8%A6%8B%E7%A9%8D%E6%9B%B8.pdf\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n" +
                   base64(pdf) + "\r\n--==mix--\r\n";
        k.shown = {"Subject: 見積書送付", "見積書を添付します。"};
        // "JVBERi" is how the base64 form of "%PDF-" begins, so finding it would mean that the
        // attachment's content got into the text.
        k.hidden = {"JVBERi", "--==mix"};
        k.attachments = {"見積書.pdf (" + std::to_string(pdf.size()) + " bytes)"};
        c.push_back(k);
    }
    {
        Case k{"forwarded message/rfc822", {}, {}, {}, {}, {}};
        // The forwarded mail has header fields and encoded words of its own. They are expected in
        // the text, and attachments stays empty, so the message part must not be listed as one.
        k.stored = "Subject: Fwd: " + word("打ち合わせ", "ISO-2022-JP") +
                   "\r\nFrom: tanaka@example.jp\r\n" + mime +
                   "Content-Type: multipart/mixed; boundary=\"fw\"\r\n\r\n"
                   "--fw\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" +
                   encode("転送します。", "ISO-2022-JP") +
                   "\r\n--fw\r\nContent-Type: message/rfc822\r\n\r\n"
                   "From: " +
                   word("鈴木", "ISO-2022-JP") +
                   " <suzuki@example.jp>\r\n"
                   "Subject: " +
                   word("打ち合わせ", "ISO-2022-JP") + "\r\n" + mime +
                   "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" +
                   encode("明日の十時からです。", "ISO-2022-JP") + "\r\n--fw--\r\n";
        k.shown = {"Subject: Fwd: 打ち合わせ", "転送します。", "From: 鈴木 <suzuki@example.jp>",
                   "Subject: 打ち合わせ", "明日の十時からです。"};
        k.hidden = {"=?ISO-2022-JP?", "\x1b"};
        c.push_back(k);
    }
    {
        Case k{"already decoded, still labelled ISO-2022-JP", {}, {}, {}, {}, {}};
        // Japanese text cannot stand in a real base64 body, so the whole mail counts as decoded.
        // That is why the encoded word in the subject and the last line, itself good base64, have
        // to stay as they are.
        k.stored =
            "Subject: 会議の件 =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=\r\n"
            "From: 山田 <yamada@example.jp>\r\n" +
            mime +
            "Content-Type: text/plain;\r\n\tcharset=\"ISO-2022-JP\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n"
            "本文はもう変換済みです。①㈱\r\nSGVsbG8=\r\n";
        k.shown = {"Subject: 会議の件 =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=",
                   "From: 山田 <yamada@example.jp>", "本文はもう変換済みです。①㈱", "SGVsbG8="};
        c.push_back(k);
    }
    return c;
}

}  // namespace mailtest
