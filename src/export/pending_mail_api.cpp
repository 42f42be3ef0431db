/*
 * Tests text for bytes outside ASCII and converts UTF-8 text to CP932, giving nullopt when the
 * conversion fails.
 */
#include "export/pending_mail_api.h"

#include <iconv.h>

namespace mail {
bool isAlreadyDecoded(std::string_view storedText) {
    for (char c : storedText) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}
std::optional<std::string> storedBytes(std::string_view storedText) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    // CP932 needs at most two bytes for a character, so twice the input length is enough room; the
    // unused tail is cut off afterwards.
    std::string in(storedText), out(in.size() * 2 + 4, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return std::nullopt;
    out.resize(out.size() - ol);
    return out;
}
}  // namespace mail
