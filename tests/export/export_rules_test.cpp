// The rules an export (and the IMAP export after it) builds on: modified UTF-7 folder names,
// safe and unique file names, mboxrd quoting and Status, Maildir names that carry the DataNo,
// and the message built from a stored text: headers kept in order, Date added only when missing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "export/atomic_file.h"
#include "export/folder_names.h"
#include "export/maildir.h"
#include "export/mbox.h"
#include "mail/mail_cases.h"
#include "mail/mime_message.h"
#include "mail/outgoing_message.h"
#include "support/fixtures.h"

namespace {

using namespace exporting;

// Calls the export and mail functions directly and compares their results with exact strings,
// names or file contents. The first tests run tables of names and mbox texts, the delivery test
// works on real files in a temporary directory, and the last ones build outgoing messages. State
// matters in two places: a FolderNamer remembers the names it has given out, and
// setNamelessPendingFiles changes a setting that outlasts the call.
TEST(ImapModifiedUtf7, EncodesAsServersDo) {
    // Text outside ASCII is written as base64 of its UTF-16 units between & and -. 受信箱 is 53D7
    // 4FE1 7BB1, six bytes, which give the eight characters U9dP4Xux. 😀 needs the surrogate pair
    // D83D DE00, whose four bytes give 2D3eAA without padding. A comma takes the place of the
    // base64 slash.
    const std::pair<const char*, const char*> cases[] = {
        {"INBOX", "INBOX"},
        {"&", "&-"},
        {"受信箱", "&U9dP4Xux-"},
        {"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},  // RFC 3501 5.1.3
        {"ﾒﾙﾏｶﾞ", "&,5L,mf+P,3b,ng-"},
        {"A&B 会議", "A&-B &TxqLcA-"},
        {"😀", "&2D3eAA-"},
    };
    // Checking both directions shows that no name loses anything on the way.
    for (const auto& [utf8, mutf7] : cases) {
        EXPECT_EQ(imapModifiedUtf7(utf8), mutf7) << utf8;
        EXPECT_EQ(fromImapModifiedUtf7(mutf7), utf8) << mutf7;
    }
}

TEST(FolderNamer, MakesNamesSafeAndUnique) {
    FolderNamer files(NameUse::File);
    FolderNamer maildir(NameUse::Maildir);
    // The order of the rows counts: work and WORK get (2) and (3) because Work was named before
    // them and case is ignored in the comparison. Dots are replaced only for Maildir, where
    // Maildir++ uses them to separate folder levels; a file name keeps its dots but gets an
    // underscore before a leading one.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"受信箱", "受信箱", "受信箱"},
        {"a/b\\c", "a_b_c", "a_b_c"},
        {"v1.2", "v1.2", "v1_2"},
        {"..", "_..", "__"},
        {".hidden", "_.hidden", "_hidden"},
        {"", "_", "_"},
        {"tab\there", "tab_here", "tab_here"},
        {"Work", "Work", "Work"},
        {"work", "work (2)", "work (2)"},
        {"WORK", "WORK (3)", "WORK (3)"},
    };
    for (const auto& [store, file, dir] : cases) {
        EXPECT_EQ(files.name(store), file) << store;
        EXPECT_EQ(maildir.name(store), dir) << store;
    }
    FolderNamer longNames(NameUse::File);
    // This is 208 bytes, 199 letters and three characters of 3 bytes each. A cut that counted
    // bytes alone could leave part of a character and so invalid UTF-8.
    const std::string longName = std::string(199, 'a') + "受信箱";
    const std::string cut = longNames.name(longName);
    EXPECT_EQ(cut, std::string(199, 'a'));  // cut before the character that does not fit
}

TEST(Mbox, QuotesFromLinesAndSetsStatus) {
    // The old Status and its folded second line must go together, or the leftover would become
    // part of the field before it. In the body each line made of any number of > and then "From "
    // gains one more >, so >From there becomes >>From there. Fromage and the indented line do not
    // have that form and stay as they are.
    const std::string message =
        "From: a@example.jp\nStatus: N\n  old\nSubject: s\n\nFrom here\n>From there\n"
        ">>From deep\nFromage\n From indented";
    const std::string entry = mboxEntry(message, "a@example.jp", 0, true);
    // The message has no final line end, so the entry supplies it as well as the blank line that
    // separates entries.
    EXPECT_EQ(entry,
              "From a@example.jp Thu Jan  1 00:00:00 1970\n"
              "From: a@example.jp\nStatus: RO\nSubject: s\n\n>From here\n>>From there\n"
              ">>>From deep\nFromage\n From indented\n\n");
    // With no Status to replace, the field goes at the end of the header, and a message that lacks
    // the blank line after its header gets one.
    EXPECT_EQ(withStatus("Subject: s\n\nbody\n", false), "Subject: s\nStatus: O\n\nbody\n");
    EXPECT_EQ(withStatus("Subject: s\n", true), "Subject: s\nStatus: RO\n\n");
    EXPECT_EQ(mboxFromLine("", std::nullopt), "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n");
}

TEST(Maildir, FileNamesCarryTheDataNo) {
    EXPECT_EQ(maildirBaseName(1234, 1700000000), "1700000000.D1234.orvane");
    // Mail programs rename files to add flags or sizes, so a colon or comma may follow .orvane. A
    // longer word such as orvanex does not match, nor do names in another program's form.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"1700000000.D1234.orvane", 1234},
        {"1700000000.D1234.orvane:2,S", 1234},
        {"1700000000.D1234.orvane,S=512,W=530:2,RS", 1234},
        {"1700000000.D-5.orvane", -5},
        {"1700000000.M12P34.host:2,S", std::nullopt},
        {"1700000000.D12.orvanex", std::nullopt},
        {"maildirfolder", std::nullopt},
    };
    for (const auto& [name, no] : cases)
        EXPECT_EQ(maildirDataNo(name), no) << name;
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Messages written into tmp/ (on a builder) appear in cur/ or new/ only when delivered, whole
// and with their time; one never delivered leaves nothing; a name there already is kept unless
// replaced. Both with nameless files and, as where the file system has none, named ones.
TEST(Maildir, MessagesAppearWholeOnlyWhenDelivered) {
    for (const bool nameless : {true, false}) {
        SCOPED_TRACE(nameless ? "nameless" : "named");
        setNamelessPendingFiles(nameless);
        testsupport::TempDir dir;
        const std::string box = dir.file("box");
        makeMaildir(box, false);
        const MaildirFolders folders(box);
        {
            // The three objects live only in this block. The check of tmp after it therefore also
            // covers what is left once the undelivered one is destroyed.
            MaildirMessage read = writeToMaildir(folders, 1, 1700000000, "one\n", true);
            MaildirMessage unread = writeToMaildir(folders, 2, 1600000000, "two\n", false);
            MaildirMessage dropped = writeToMaildir(folders, 3, 1500000000, "three\n", true);
            EXPECT_TRUE(filesIn(box + "/cur").empty());
            EXPECT_TRUE(filesIn(box + "/new").empty());
            // A read message goes to cur with the S flag, an unread one to new with no flags.
            EXPECT_EQ(deliver(folders, read, false), box + "/cur/1700000000.D1.orvane:2,S");
            EXPECT_EQ(deliver(folders, unread, false), box + "/new/1600000000.D2.orvane");
        }
        EXPECT_EQ(filesIn(box + "/cur"), std::vector<std::string>{"1700000000.D1.orvane:2,S"});
        EXPECT_EQ(filesIn(box + "/new"), std::vector<std::string>{"1600000000.D2.orvane"});
        EXPECT_TRUE(filesIn(box + "/tmp").empty());
        const std::string first = box + "/cur/1700000000.D1.orvane:2,S";
        EXPECT_EQ(bytesOf(first), "one\n");
        struct stat st {};
        ASSERT_EQ(::stat(first.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1700000000);
        // The umask can only be read by setting it, so the lambda sets 0 and puts the old value
        // back at once. With a umask of 077, for example, the expected mode is 0600.
        EXPECT_EQ(
            st.st_mode & 0777, 0644 & ~[] {
                const mode_t mask = ::umask(0);
                ::umask(mask);
                return mask;
            }());

        // The same number and time give the same file name as the first message, so this delivery
        // collides with it.
        MaildirMessage again = writeToMaildir(folders, 1, 1700000000, "new\n", true);
        EXPECT_THROW(deliver(folders, again, false), OutputError);
        EXPECT_EQ(bytesOf(first), "one\n");
        MaildirMessage replacing = writeToMaildir(folders, 1, 1700000000, "new\n", true);
        deliver(folders, replacing, true);
        EXPECT_EQ(bytesOf(first), "new\n");
        EXPECT_EQ(filesIn(box + "/cur").size(), 1u);
        // Both later messages are still in scope here, so deliver itself must have cleared their
        // files from tmp, even when it threw.
        EXPECT_TRUE(filesIn(box + "/tmp").empty());
    }
    // Puts the setting back for tests that run later in the same process.
    setNamelessPendingFiles(true);
}

// The header field names of an LF message, in order.
std::vector<std::string> fieldNames(const std::string& message) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < message.size() && message[pos] != '\n') {
        // Each header line must end in a line feed: if none were found, end + 1 would wrap to 0
        // and the loop would start again from the top.
        const std::size_t end = message.find('\n', pos);
        const std::string line = message.substr(pos, end - pos);
        // A line that begins with a space or tab continues the field above it and has no name of
        // its own.
        if (line[0] != ' ' && line[0] != '\t')
            names.push_back(line.substr(0, line.find(':')));
        pos = end + 1;
    }
    return names;
}

TEST(OutgoingMessage, KeepsEveryFieldInOrderAndAddsDateOnlyWhenMissing) {
    const mail::MessageFacts facts{"件名", "user", "名前", "Wed, 01 May 2024 10:00:00 +0000"};
    for (const mailtest::Case& c : mailtest::cases()) {
        const mail::OutgoingMessage out = mail::buildOutgoingMessage(c.stored, facts);
        // The expected list comes from the stored text itself, so a field that was dropped,
        // doubled or moved shows up as a difference.
        std::vector<std::string> want = fieldNames(mail::withLfLineEnds(c.stored));
        const bool hadDate = std::find(want.begin(), want.end(), "Date") != want.end();
        if (!hadDate)
            want.push_back("Date");
        EXPECT_EQ(fieldNames(out.bytes), want) << c.name;
        EXPECT_EQ(out.bytes.find('\r'), std::string::npos) << c.name;
        // Header bytes must be ASCII up to the blank line. The cast is needed because, where char
        // is signed, a byte such as 0xE3 is negative and would pass the comparison.
        for (std::size_t i = 0; i < out.bytes.find("\n\n"); ++i)
            ASSERT_LT(static_cast<unsigned char>(out.bytes[i]), 0x80) << c.name << "\n"
                                                                      << out.bytes;
    }
}

TEST(OutgoingMessage, RawSevenBitMimeGoesOutAsStored) {
    // The text already has a Date and only 7-bit bytes, so just the line ends may change. The odd
    // spacing in X-Odd would reveal a header that was parsed and written anew, and the facts x, y
    // and z must not be used.
    const std::string stored =
        "Message-ID: <1@example.jp>\r\nDate: Tue, 7 May 2024 10:00:00 +0900\r\n"
        "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@example.jp>\r\n"
        "Subject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=\r\nX-Odd:   spaced  \r\n\r\n"
        "\x1b$B$3$s$K$A$O\x1b(B\r\n";
    const auto out = mail::buildOutgoingMessage(stored, {"x", "y", "z", "Mon, 1 Jan 2024"});
    EXPECT_EQ(out.bytes, mail::withLfLineEnds(stored));
    EXPECT_EQ(out.envelopeSender, "yamada@example.jp");
}

TEST(OutgoingMessage, KindsWithoutTextCarryTheListsSubjectAndSender) {
    // With no stored text, the header is made from the facts alone. The user id news has no
    // domain, so the envelope sender becomes news@localhost.
    const auto out = mail::buildOutgoingMessage(
        std::nullopt, {"（受信確認）", "news", "ニュース配信", "Wed, 01 May 2024 10:00:00 +0000"});
    EXPECT_EQ(fieldNames(out.bytes),
              (std::vector<std::string>{"From", "Subject", "Date", "MIME-Version", "Content-Type",
                                        "Content-Transfer-Encoding"}));
    EXPECT_EQ(out.envelopeSender, "news@localhost");
    // Nothing follows the blank line, so the body is empty.
    EXPECT_EQ(out.bytes.substr(out.bytes.find("\n\n")), "\n\n");
}

}  // namespace
