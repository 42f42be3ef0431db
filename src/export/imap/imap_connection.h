#pragma once

// One authenticated IMAP session. libcurl opens it (TLS for imaps://, STARTTLS required for
// imap:// unless insecure, the certificate checked, the login); the commands the upload needs
// then go over that connection: libcurl's own APPEND always sets \Seen and sends no
// INTERNALDATE, and its custom requests cannot send a literal.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace imapexport {

struct ServerAddress {
    std::string url;  // imap://host[:port] or imaps://host[:port]
    std::string user;
    std::string password;   // never logged, never in a message
    std::string caFile;     // a private CA's certificate, or empty for the system's
    bool insecure = false;  // plain text allowed, the certificate not checked
    std::chrono::seconds timeout{60};
};

// A failure that ends the session: the server could not be reached, the login or TLS failed,
// or the connection dropped. `dropped` when a new connection may succeed.
class ImapError : public std::runtime_error {
  public:
    ImapError(const std::string& what, bool dropped)
        : std::runtime_error(what), dropped_(dropped) {}
    bool dropped() const { return dropped_; }

  private:
    bool dropped_;
};

// A server's response to one command: its untagged lines (literals inline) and the status.
struct Response {
    bool ok = false;
    std::string status;                 // "OK", "NO" or "BAD" and the text after it
    std::vector<std::string> untagged;  // each without "* ", literals in place
};

// A mailbox name as an IMAP quoted string.
std::string quoted(std::string_view name);

// The day and time of an APPEND ("01-May-2024 09:15:00 +0900"), local time.
std::string internalDate(std::time_t t);

class ImapConnection {
  public:
    // Connects and logs in; ImapError with a message a person can act on.
    explicit ImapConnection(const ServerAddress& address);
    ~ImapConnection();
    ImapConnection(const ImapConnection&) = delete;
    ImapConnection& operator=(const ImapConnection&) = delete;

    // Sends one command (without tag and line end) and reads its response.
    Response command(std::string_view command);
    // One message of an APPEND.
    struct Appended {
        std::string_view flags;    // "" or "\\Seen"
        std::string_view date;     // the INTERNALDATE, "" for none
        std::string_view message;  // line ends made CR LF on the way
    };
    // APPEND of the messages, all in one command when the server has MULTIAPPEND (stored
    // all or none, in one transaction), else only the first.
    Response append(std::string_view mailbox, const std::vector<Appended>& messages);
    // Whether the server lets one APPEND carry several messages.
    bool multiAppend() const { return multiAppend_; }

  private:
    void send(std::string_view bytes);
    std::string readLine();  // one line without CR LF; literals of it read and kept inline
    Response readResponse(const std::string& tag);
    std::string nextTag();
    void wait(bool forRead);

    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::string buffer_;
    std::chrono::seconds timeout_;
    unsigned tag_ = 0;
    bool multiAppend_ = false;
};

}  // namespace imapexport
