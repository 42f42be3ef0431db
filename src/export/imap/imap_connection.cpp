// The IMAP session; see imap_connection.h.
#include "export/imap/imap_connection.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace imapexport {

namespace {

// Opens an IMAP session through libcurl and then speaks the protocol itself over that connection.
// The constructor connects, logs in and asks for the capabilities; after that, command and append
// each take a fresh tag, send their text and read lines until the one with that tag arrives. Bytes
// received beyond the current line wait in buffer_ for the next read, so responses must be read
// completely and in order. Refused commands come back as a Response that is not ok, while a lost
// or silent connection throws ImapError.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Runs before the first curl_easy_init; call_once keeps the global setup to a single run even when
// connections are opened on several threads.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What a failed connect or login means, for a person; never the password.
std::string connectFailure(CURLcode code, const char* detail, const ServerAddress& a) {
    std::string why;
    switch (code) {
        case CURLE_LOGIN_DENIED:
            return "the server refused the login of user '" + a.user +
                   "' (a wrong user name or password)";
        case CURLE_PEER_FAILED_VERIFICATION:
            why = "the server's certificate does not verify";
            why += a.caFile.empty() ? " (give --cacert FILE for a private CA)"
                                    : " against " + a.caFile;
            break;
        case CURLE_SSL_CACERT_BADFILE:
            return "the CA certificate file " + a.caFile + " cannot be read";
        case CURLE_USE_SSL_FAILED:
            return "the server offers no STARTTLS: use imaps:// or give --insecure to send the "
                   "password unencrypted";
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_OPERATION_TIMEDOUT:
            why = "cannot reach the server";
            break;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return "the URL " + a.url + " is no imap:// or imaps:// address";
        default:
            why = curl_easy_strerror(code);
            break;
    }
    // The buffer starts zeroed, so an empty text means libcurl had nothing to add. The cases that
    // return above leave the detail out.
    if (detail && *detail)
        why += std::string(": ") + detail;
    return why;
}

// Sets ImapError::dropped, on which the upload decides whether to connect again. A refused login
// or a bad certificate would only fail the same way, so those are not listed.
bool dropAfterConnectFailure(CURLcode code) {
    return code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT ||
           code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR || code == CURLE_GOT_NOTHING ||
           code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_SSL_CONNECT_ERROR;
}

}  // namespace

struct ImapConnection::Handle {
    std::unique_ptr<CURL, CurlDeleter> curl;
    // Kept only for poll; the curl handle owns the socket and closes it in curl_easy_cleanup.
    curl_socket_t socket = CURL_SOCKET_BAD;
};

std::string quoted(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        // The name a"b\c is sent as "a\"b\\c". Line breaks are not escaped, so the name should
        // already be in modified UTF-7, which encodes them.
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string internalDate(std::time_t t) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&t, &tm);
    // Minutes east of UTC, with the sign printed apart so that both parts stay positive: -12600
    // seconds give -210, then 210 / 60 = 3 and 210 % 60 = 30, written "-0330".
    const long offset = tm.tm_gmtoff / 60;
    const long absOffset = offset < 0 ? -offset : offset;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d-%s-%04d %02d:%02d:%02d %c%02ld%02ld", tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60);
    return buf;
}

ImapConnection::ImapConnection(const ServerAddress& a)
    : handle_(std::make_unique<Handle>()), timeout_(a.timeout) {
    globalInit();
    handle_->curl.reset(curl_easy_init());
    CURL* c = handle_->curl.get();
    if (!c)
        throw ImapError("libcurl cannot start a session", false);
    char detail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(c, CURLOPT_URL, a.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "imap,imaps");
    curl_easy_setopt(c, CURLOPT_USERNAME, a.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, a.password.c_str());
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     static_cast<long>(a.insecure ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    if (!a.caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, a.caFile.c_str());
    if (a.insecure) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(a.timeout.count()));
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Greeting, capabilities, TLS and login, then the connection is ours.
    curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    const CURLcode code = curl_easy_perform(c);
    // detail is a local array while the handle lives on, so libcurl must forget the pointer before
    // the constructor ends.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    // libcurl keeps its own copy; this one is no longer needed here.
    curl_easy_setopt(c, CURLOPT_PASSWORD, "");
    if (code != CURLE_OK)
        throw ImapError(connectFailure(code, detail, a), dropAfterConnectFailure(code));
    // Must come before the first command, since wait polls this socket.
    curl_easy_getinfo(c, CURLINFO_ACTIVESOCKET, &handle_->socket);
    const Response caps = command("CAPABILITY");
    for (const std::string& line : caps.untagged) {
        // The added space lets the word match at the end of the line too, and the spaces around it
        // keep it from matching part of a longer word.
        if (line.rfind("CAPABILITY ", 0) == 0 &&
            (line + " ").find(" MULTIAPPEND ") != std::string::npos)
            multiAppend_ = true;
    }
}

ImapConnection::~ImapConnection() {
    if (handle_->socket != CURL_SOCKET_BAD) {
        try {
            // A server answers LOGOUT with "* BYE", which readResponse throws as ImapError, so
            // landing in the catch is the normal course here. Nothing may leave a destructor in
            // any case.
            command("LOGOUT");
        } catch (const std::exception&) {
            // The session ends either way.
        }
    }
}

void ImapConnection::wait(bool forRead) {
    pollfd p{handle_->socket, static_cast<short>(forRead ? POLLIN : POLLOUT), 0};
    // The limit holds for one wait, not for a whole response. A negative result, such as an
    // interrupted poll, just returns, and the caller tries libcurl again.
    const int n = ::poll(&p, 1, static_cast<int>(timeout_.count() * 1000));
    if (n == 0)
        throw ImapError(
            "the server did not answer for " + std::to_string(timeout_.count()) + " seconds", true);
}

void ImapConnection::send(std::string_view bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        std::size_t n = 0;
        const CURLcode code =
            curl_easy_send(handle_->curl.get(), bytes.data() + off, bytes.size() - off, &n);
        if (code == CURLE_AGAIN) {
            wait(false);
            continue;
        }
        if (code != CURLE_OK)
            throw ImapError(
                std::string("the connection to the server was lost: ") + curl_easy_strerror(code),
                true);
        // libcurl may take only part of the bytes; the loop goes on with the rest.
        off += n;
    }
}

std::string ImapConnection::readLine() {
    std::string line;
    auto fill = [&] {
        char chunk[16384];
        for (;;) {
            std::size_t n = 0;
            const CURLcode code = curl_easy_recv(handle_->curl.get(), chunk, sizeof chunk, &n);
            if (code == CURLE_AGAIN) {
                wait(true);
                continue;
            }
            // Success with zero bytes means that the server closed the connection.
            if (code != CURLE_OK || n == 0)
                throw ImapError("the connection to the server was lost", true);
            buffer_.append(chunk, n);
            return;
        }
    };
    for (;;) {
        std::size_t end;
        while ((end = buffer_.find("\r\n")) == std::string::npos)
            fill();
        line.append(buffer_, 0, end);
        buffer_.erase(0, end + 2);
        // A literal "{N}" at the end: its N bytes follow, then the rest of the line.
        if (line.empty() || line.back() != '}')
            return line;
        const std::size_t open = line.rfind('{');
        if (open == std::string::npos)
            return line;
        const std::string digits = line.substr(open + 1, line.size() - open - 2);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            return line;
        const std::size_t size = std::stoul(digits);
        // The "{N}" and its line end stay in the result, because readString in the upload finds
        // the literal by them. For "… {5}", CR LF, "hello)" the line so far gets CR LF and
        // "hello", and the next round adds ")".
        line += "\r\n";
        while (buffer_.size() < size)
            fill();
        line.append(buffer_, 0, size);
        buffer_.erase(0, size);
    }
}

std::string ImapConnection::nextTag() {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "o" + string.
    std::string tag = "o";
    tag += std::to_string(++tag_);
    return tag;
}

Response ImapConnection::readResponse(const std::string& tag) {
    Response r;
    for (;;) {
        const std::string line = readLine();
        if (line.rfind("* ", 0) == 0) {
            if (line.rfind("* BYE", 0) == 0)
                throw ImapError("the server closed the connection: " + line.substr(6), true);
            r.untagged.push_back(line.substr(2));
        } else if (line.rfind(tag + " ", 0) == 0) {
            r.status = line.substr(tag.size() + 1);
            r.ok = r.status.rfind("OK", 0) == 0;
            return r;
        }
        // Anything else (a stray continuation) belongs to no command of ours.
    }
}

Response ImapConnection::command(std::string_view command) {
    const std::string tag = nextTag();
    // The line end is added here, so the command must hold none; text with a literal has to go
    // through append, which waits for the server's "+".
    send(tag + " " + std::string(command) + "\r\n");
    return readResponse(tag);
}

Response ImapConnection::append(std::string_view mailbox, const std::vector<Appended>& messages) {
    const std::string tag = nextTag();
    std::string head = tag + " APPEND " + quoted(mailbox);
    // An empty list would send an APPEND without a message, so callers pass at least one.
    const std::size_t count =
        multiAppend_ ? messages.size() : std::min<std::size_t>(1, messages.size());
    for (std::size_t k = 0; k < count; ++k) {
        const Appended& a = messages[k];
        std::string literal;
        literal.reserve(a.message.size() + a.message.size() / 30);
        for (std::size_t i = 0; i < a.message.size(); ++i) {
            // Only a line feed without a carriage return before it gets one: "a\nb\r\n" becomes
            // "a\r\nb\r\n". This has to be finished before the size is announced, which counts the
            // bytes really sent.
            if (a.message[i] == '\n' && (i == 0 || a.message[i - 1] != '\r'))
                literal += '\r';
            literal += a.message[i];
        }
        head += " (" + std::string(a.flags) + ")";
        if (!a.date.empty())
            head += " \"" + std::string(a.date) + "\"";
        head += " {" + std::to_string(literal.size()) + "}\r\n";
        send(head);
        // The server says "+" when it takes the literal, or refuses at once.
        for (;;) {
            const std::string line = readLine();
            if (line.rfind("+", 0) == 0)
                break;
            // A tagged line instead of "+" ends the command: the literal is not sent, and r.ok
            // keeps its default of false.
            if (line.rfind(tag + " ", 0) == 0) {
                Response r;
                r.status = line.substr(tag.size() + 1);
                return r;
            }
            if (line.rfind("* BYE", 0) == 0)
                throw ImapError("the server closed the connection: " + line.substr(6), true);
        }
        // The literal goes out in one piece with what follows it: the next message's flags, date
        // and size, or the final CR LF. Two messages thus take three sends, with a wait for "+"
        // after each of the first two.
        head = std::move(literal);
    }
    send(head + "\r\n");
    return readResponse(tag);
}

}  // namespace imapexport
