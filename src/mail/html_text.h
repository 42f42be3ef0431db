#pragma once

// HTML as readable plain text, for a mail whose only text is HTML.
#include <string>
#include <string_view>

namespace mail {

// Tags removed (line breaks for <br>, paragraphs, rows, list items and headings), script,
// style and head contents dropped, character references decoded, runs of white space in the
// text made one space. UTF-8 in and out.
std::string htmlToText(std::string_view html);

// The charset an HTML text names in a <meta> element, lower-cased; empty when it names none.
std::string htmlMetaCharset(std::string_view html);

}  // namespace mail
