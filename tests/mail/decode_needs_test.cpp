// The lighter decodings (what the window shows, what a search reads) against the whole one, and
// attachment sizes and contents against GMime's own decoding of the part, over mails as
// mailers write them and over hostile shapes of their content.
#include <gtest/gtest.h>

#include <gmime/gmime.h>

#include <string>
#include <vector>

#include "mail/mime_message.h"
#include "mail_cases.h"

namespace {

using mailtest::base64;

const std::string kHead =
    "From: =?UTF-8?B?5Lya6K2w?= <a@example.jp>\r\nSubject: =?UTF-8?B?5Lya6K2w?=\r\n"
    "To: b@example.jp\r\nMIME-Version: 1.0\r\n";

// A mail of a text part and one attachment whose stored content is body.
std::string withAttachment(const std::string& encoding, const std::string& body) {
    return kHead +
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
           "Content-Type: text/plain\r\n\r\nsee the file\r\n--b\r\n"
           "Content-Type: application/octet-stream\r\n"
           "Content-Disposition: attachment; filename=\"f.bin\"\r\n"
           "Content-Transfer-Encoding: " +
           encoding + "\r\n\r\n" + body + "\r\n--b--\r\n";
}

// The bytes GMime's decoding stream gives for the second part of the top multipart.
std::string gmimeDecoded(const std::string& text) {
    g_mime_init();
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    std::string out = "(no part)";
    GMimeObject* top = message ? g_mime_message_get_mime_part(message) : nullptr;
    if (top && GMIME_IS_MULTIPART(top) && g_mime_multipart_get_count(GMIME_MULTIPART(top)) > 1) {
        GMimeObject* part = g_mime_multipart_get_part(GMIME_MULTIPART(top), 1);
        GMimeStream* sink = g_mime_stream_mem_new();
        g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(part)), sink);
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink));
        out.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
        g_object_unref(sink);
    }
    if (message)
        g_object_unref(message);
    g_object_unref(parser);
    g_object_unref(stream);
    return out;
}

// Contents of every shape a decoder can trip on: padding missing, early, doubled or alone,
// characters outside the alphabet, quartets left unfinished, soft breaks, nothing at all.
std::vector<std::string> hostileBodies() {
    std::string bytes;
    for (int i = 0; i < 3 * 256; ++i)
        bytes += static_cast<char>(i & 0xFF);
    return {base64(bytes),
            base64("abcd"),
            base64("abcd").substr(0, 6),
            base64("abcde"),
            base64("abcde").substr(0, 7),
            base64("ab") + base64("xyz"),
            "QUJD*REVG-R0hJ.SktM!QUJDREVGR0hJSktMTU5PUFFS",
            "=",
            "=QUJD",
            "QUJDR",
            "QUJDR=",
            "QUJDREV=",
            "QQ===QUJD",
            "QU JD\tRE VG\r\n\tR0hJ",
            "",
            "\r\n\r\n",
            std::string(20000, 'Q') + "Q=",
            "QUJD\rREVG\rR0hJ",
            "=E4=BC=9A=E8=AD=B0 soft=\r\nbreak=3D=\r\n",
            "=ZZ bad escape =4",
            "plain text, not encoded at all\r\n"};
}

TEST(DecodeNeeds, AttachmentSizeAndContentAreGMimesDecoding) {
    for (const char* encoding : {"base64", "BASE64", "quoted-printable", "7bit", "binary"})
        for (const std::string& body : hostileBodies())
            for (const std::string& text : {withAttachment(encoding, body),
                                            mail::withLfLineEnds(withAttachment(encoding, body))}) {
                const std::string expected = gmimeDecoded(mail::withLfLineEnds(text));
                const mail::DecodedMail m = mail::decodeMail(text);
                if (m.alreadyDecoded)
                    continue;  // not read as MIME: no attachments listed
                ASSERT_EQ(m.attachments.size(), 1u) << encoding << ": " << body;
                EXPECT_EQ(m.attachments[0].size, expected.size()) << encoding << ": " << body;
                EXPECT_EQ(mail::attachmentContent(text, 0), expected) << encoding << ": " << body;
                EXPECT_EQ(mail::decodeMail(text, mail::DecodeNeeds::shown()).attachments[0].size,
                          expected.size());
            }
}

// A base64 part holding one byte that is not base64 text is a text the store decoded already,
// wherever that byte stands (a block of sixteen bytes or the tail after the last).
TEST(DecodeNeeds, EveryByteOutsideBase64TextMakesItAlreadyDecoded) {
    const std::string allowed =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \t\r\n";
    for (int byte = 1; byte < 256; ++byte)
        for (std::size_t at : {3u, 21u, 35u}) {
            std::string body = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVph";
            body.insert(at, 1, static_cast<char>(byte));
            const bool expected = allowed.find(static_cast<char>(byte)) == std::string::npos;
            const std::string text = withAttachment("base64", body);
            EXPECT_EQ(mail::isAlreadyDecoded(text), expected) << "byte " << byte << " at " << at;
            EXPECT_EQ(mail::decodeMail(text, mail::DecodeNeeds::searched()).alreadyDecoded,
                      expected)
                << "byte " << byte << " at " << at;
        }
}

std::vector<std::string> mails() {
    std::vector<std::string> out;
    for (const mailtest::Case& c : mailtest::cases())
        out.push_back(c.stored);
    for (const std::string& body : hostileBodies()) {
        out.push_back(withAttachment("base64", body));
        out.push_back(kHead +
                      "Content-Type: text/plain; charset=UTF-8\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\n" +
                      body);
    }
    // Plain mails, which a search reads without GMime: the store's own form (Japanese under a
    // 7-bit charset), folds, a field twice, an empty value, no header section.
    const std::string received =
        "Received: from mx1.example.jp\r\n\tby mail.example.jp; Tue, 14 Mar "
        "2023 09:12:44 +0900\r\n";
    out.push_back(received +
                  "From: 田中 <tanaka@example.jp>\r\nSubject: 会議\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: text/plain;\r\n\tcharset=\"ISO-2022-JP\"\r\n"
                  "Content-Transfer-Encoding: 7bit\r\nX-Spam-Level: \r\n\r\n山田 様\r\n");
    out.push_back(received +
                  "Subject:  first \r\n  folded\r\nsubject: second\r\nFrom:a@b\r\n\r\n"
                  "plain body\r\n");
    out.push_back("Subject: x\r\nFrom: a@b\r\n\r\n");
    out.push_back("\r\nno header section\r\n");
    out.push_back("From sender Tue Mar 14 09:12:40 2023\r\n" + kHead + "\r\nbody\r\n");
    out.push_back("no header section\r\n");
    out.push_back("");
    return out;
}

TEST(DecodeNeeds, LighterDecodingsGiveWhatTheWholeOneGives) {
    for (const std::string& text : mails()) {
        const mail::DecodedMail whole = mail::decodeMail(text);
        const mail::DecodedMail shown = mail::decodeMail(text, mail::DecodeNeeds::shown());
        const mail::DecodedMail searched = mail::decodeMail(text, mail::DecodeNeeds::searched());
        EXPECT_EQ(shown.displayText, whole.displayText) << text;
        EXPECT_EQ(shown.headerText, whole.headerText) << text;
        EXPECT_TRUE(shown.headers.empty()) << text;
        EXPECT_EQ(searched.text, whole.text) << text;
        EXPECT_EQ(searched.alreadyDecoded, whole.alreadyDecoded) << text;
        EXPECT_TRUE(searched.displayText.empty()) << text;
        for (const char* name : {"Subject", "From"}) {
            const std::string* want = whole.header(name);
            const std::string* got = searched.header(name);
            EXPECT_EQ(got != nullptr, want != nullptr) << name << " of " << text;
            if (got && want) {
                EXPECT_EQ(*got, *want) << name << " of " << text;
            }
        }
        EXPECT_EQ(searched.header("To"), nullptr) << text;
        ASSERT_EQ(shown.attachments.size(), whole.attachments.size()) << text;
        ASSERT_EQ(searched.attachments.size(), whole.attachments.size()) << text;
        for (std::size_t i = 0; i < whole.attachments.size(); ++i) {
            EXPECT_EQ(shown.attachments[i].name, whole.attachments[i].name);
            EXPECT_EQ(shown.attachments[i].contentType, whole.attachments[i].contentType);
            EXPECT_EQ(shown.attachments[i].size, whole.attachments[i].size);
            EXPECT_EQ(searched.attachments[i].name, whole.attachments[i].name);
        }
    }
}

}  // namespace
