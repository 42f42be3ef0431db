// Reading the password; see password.h.
#include "export/imap/password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace imapexport {

namespace {

// Closes the descriptor when the scope ends, so a throw after a successful open does not leak it.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Takes the text by value so that it owns the copy it wipes once the line is cut out. Without a
// line end, find_first_of gives npos and the whole text is the line; "abc\r\nx" gives "abc".
std::string firstLine(std::string text) {
    const std::size_t end = text.find_first_of("\r\n");
    std::string line = text.substr(0, end);
    wipe(text);
    return line;
}

std::string readAll(int fd) {
    std::string out;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
        // Stops at the first line end because a terminal sends no end of file after a line, and
        // firstLine uses nothing beyond it.
        if (out.find('\n') != std::string::npos)
            break;
    }
    explicit_bzero(buf, sizeof buf);
    return out;
}

}  // namespace

void wipe(std::string& secret) {
    // Unlike memset, explicit_bzero is not optimised away when the buffer is never read again.
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

std::string passwordFromFile(const std::string& path) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    if (f.fd < 0)
        throw PasswordError("cannot read the password file " + path + ": " + std::strerror(errno));
    struct stat st {};
    // Examines the open descriptor, not the path, so the file checked is the one read even if the
    // path is replaced meanwhile.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw PasswordError("the password file " + path + " is no regular file");
    // One group or other bit is enough to refuse the file: 0640 & 077 is 040, while 0600 & 077 is
    // 0.
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        throw PasswordError("the password file " + path + " may be read by others (mode " + mode +
                            "): make it 0600 (chmod 600 " + path + ")");
    }
    std::string line = firstLine(readAll(f.fd));
    if (line.empty())
        throw PasswordError("the password file " + path + " is empty");
    return line;
}

std::string passwordFromTerminal(const std::string& prompt) {
    Fd tty{::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)};
    if (tty.fd < 0)
        throw PasswordError("no terminal to ask for the password: give --password-file FILE");
    termios old{};
    if (::tcgetattr(tty.fd, &old) != 0)
        throw PasswordError("no terminal to ask for the password: give --password-file FILE");
    // The change is made on a copy so that old keeps the settings to go back to. ICANON makes read
    // hand over a whole edited line.
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON;
    if (::write(tty.fd, prompt.data(), prompt.size()) < 0) {
        // A prompt that cannot be shown still lets the password be typed.
    }
    ::tcsetattr(tty.fd, TCSAFLUSH, &quiet);
    std::string line = firstLine(readAll(tty.fd));
    ::tcsetattr(tty.fd, TCSAFLUSH, &old);
    if (::write(tty.fd, "\n", 1) < 0) {
        // Only the line end after the hidden input.
    }
    return line;
}

}  // namespace imapexport
