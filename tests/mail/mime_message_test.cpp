// The mail layer on texts as mailers wrote them: what decodeMail shows of each.
#include "mail/mime_message.h"

#include <gtest/gtest.h>

namespace {

TEST(MimeMessage, Iso2022jpWithFoldedEncodedWords) {
    const mail::DecodedMail m = mail::decodeMail(
        "Subject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=\r\n =?ISO-2022-JP?B?GyRCLSEbKEI=?=\r\n"
        "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <a@b>\r\n"
        "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n"
        "\x1b$B$3$s$K$A$O-!\x1b(B\r\n");
    EXPECT_EQ(m.displayText,
              "Subject: 会議①\nFrom: 山田 <a@b>\nContent-Type: text/plain; charset=ISO-2022-JP\n\n"
              "こんにちは①\n");
    ASSERT_NE(m.header("SUBJECT"), nullptr);
    EXPECT_EQ(*m.header("SUBJECT"), "会議①");
}

}  // namespace
