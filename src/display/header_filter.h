#pragma once

#include <QString>
#include <QStringView>

#include "display/header_filter_utf8.h"

// The header filter: shows a mail text with the header lines that the chosen level hides left out.
namespace display {

// The header levels (Brief, Normal, All) are declared with the UTF-8 filter.

// The class of a header name that is already lower-cased (only "A" to "Z" lowered): 3 for names
// beginning with "x-" and the routing and MIME names, 2 for "message-id", "precedence", "sender"
// and "x-mailer", 1 for the addressing names, 0 for every other name and the empty one.
int headerClass(QStringView lowerCasedName);

// The text with the header lines hidden at headerLevel left out. The header section runs from the
// first line to the first line that is empty or begins with a character above "z"; that line and
// everything after it are copied unchanged. A line that begins with a letter and contains ": "
// names a header (the lower-cased part before the first ": "); every other line of the section
// takes the class of the header above it. Lines are separated by "\r\n", "\n" or a lone "\r";
// kept lines keep their own line breaks. A hidden line goes together with its line break; a
// hidden last line without one leaves the text ending with the break of the line before it.
QString filterHeaders(QStringView rawText, int headerLevel);

}  // namespace display
