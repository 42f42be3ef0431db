// The IMAP upload figure; see imap_figures.h.
#include "imap_figures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "process_figures.h"

namespace benchkit {

namespace {

namespace fs = std::filesystem;

// Shared by all the users: it goes into Dovecot's passwd file and into the file that orvane-mail
// reads.
constexpr const char* kPassword = "bench-password";

// The address is bound with port 0, for which the kernel picks a free port; getsockname then tells
// which. The socket is closed again so that Dovecot can bind the port itself.
int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// On the loopback address a connection is refused at once while nobody listens, so this is cheap
// to call in a loop.
bool accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// The server: its configuration, certificate and mail in `dir`; stopped by the destructor.
class Server {
  public:
    // The steps build on each other: the folders, the certificate, the mail user, the password
    // files and the port must all be there before the configuration that names them is written and
    // Dovecot started.
    Server(const std::string& dir, int users) : dir_(dir) {
        fs::remove_all(dir);
        for (const char* sub : {"run", "state", "mail"})
            fs::create_directories(dir + "/" + sub);
        // mkdtemp makes a folder that only its owner can enter; Dovecot's processes under other
        // users have to pass through this one.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        // openssl writes its progress on standard error: quiet it.
        runQuiet({"sh", "-c",
                  "exec openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                  "-addext subjectAltName=IP:127.0.0.1 -keyout \"$0\" -out \"$1\" 2>/dev/null",
                  dir + "/key.pem", caFile()});
        uid = ::getuid();
        gid = ::getgid();
        std::string internal;
        // Started by root, the mail belongs to nobody. Otherwise Dovecot cannot change to other
        // users, so its internal and login users are set to the current one.
        if (uid == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            uid = nobody->pw_uid;
            gid = nobody->pw_gid;
            if (::chown((dir + "/mail").c_str(), uid, gid) != 0)
                throw std::runtime_error("cannot give the mail folder to nobody");
        } else {
            const std::string me = ::getpwuid(uid)->pw_name;
            internal = "default_internal_user = " + me + "\ndefault_login_user = " + me + "\n";
        }
        std::ofstream passwd(dir + "/passwd");
        for (int i = 0; i < users; ++i)
            passwd << "u" << i << ":{PLAIN}" << kPassword << "\n";
        // Closed here so that the lines are on disk before Dovecot reads them; the stream would
        // otherwise live on to the end of the constructor.
        passwd.close();
        std::ofstream(passwordFile()) << kPassword << "\n";
        ::chmod(passwordFile().c_str(), 0600);
        port = freePort();
        // Dovecot puts the user's name for %u, so u0 has its home in mail/u0 and no two users
        // share a mailbox. Port 0 turns the imaps listener off, and the empty chroot settings let
        // the services start without root.
        std::ofstream(config()) << "protocols = imap\nlisten = 127.0.0.1\nbase_dir = " << dir
                                << "/run\nstate_dir = " << dir << "/state\nlog_path = " << dir
                                << "/dovecot.log\n"
                                << internal << "ssl = yes\nssl_cert = <" << caFile()
                                << "\nssl_key = <" << dir << "/key.pem\n"
                                << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN "
                                << "username_format=%u " << dir << "/passwd\n}\n"
                                << "userdb {\n  driver = static\n  args = uid=" << uid
                                << " gid=" << gid << " home=" << dir << "/mail/%u\n}\n"
                                << "mail_location = maildir:~/Maildir:LAYOUT=fs\n"
                                << "namespace inbox {\n  inbox = yes\n  separator = /\n}\n"
                                << "service imap-login {\n  chroot =\n  inet_listener imap {\n"
                                << "    port = " << port << "\n  }\n  inet_listener imaps {\n"
                                << "    port = 0\n  }\n}\nservice anvil {\n  chroot =\n}\n";
        runQuiet({"dovecot", "-c", config()});
        // The port may open a little after the command has returned. The wait lasts at most 400
        // times 25 ms, so 10 seconds.
        for (int i = 0; i < 400 && !accepts(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // An exception must not leave a destructor, hence the catch and the remove_all that takes an
    // error code.
    ~Server() {
        try {
            runQuiet({"doveadm", "-c", config(), "stop"});
        } catch (const std::exception&) {
            // Already gone.
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A copy would stop the server and delete its folder while the first object still needs them.
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::string config() const { return dir_ + "/dovecot.conf"; }
    std::string caFile() const { return dir_ + "/cert.pem"; }
    std::string passwordFile() const { return dir_ + "/password"; }

    // Set by the constructor; imapFigure needs the port for the URL and the ids to hand over the
    // Maildir export.
    int port = 0;
    uid_t uid = 0;
    gid_t gid = 0;

  private:
    std::string dir_;
};

}  // namespace

ImapFigure imapFigure(const std::string& orvaneMail, const std::string& mdb, const Plan& plan) {
    // A folder of its own: Dovecot's users must reach it, and a test's folder is closed to them.
    std::string pattern = (fs::temp_directory_path() / "orvane-imap-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a folder for the IMAP server");
    const std::string dir = pattern;
    const int runs = plan.warmups + plan.runs;
    // Half of the users are for the import and half for the upload: with 1 warm-up and 3 runs, u0
    // to u3 and u4 to u7. The server comes before the export because its constructor empties dir.
    // Its destructor removes the export with the rest.
    Server server(dir, 2 * runs);
    // The Maildir export that doveadm imports, readable by the mail user.
    const std::string maildir = dir + "/maildir";
    runQuiet(
        {orvaneMail, "export", "--format", "maildir", "--file", mdb, "--out", maildir, "--quiet"});
    for (const auto& entry : fs::recursive_directory_iterator(maildir)) {
        if (::chown(entry.path().c_str(), server.uid, server.gid) != 0)
            throw std::runtime_error("cannot give the Maildir export to the mail user");
    }
    // The iterator visits what is inside the folder but not the folder itself.
    if (::chown(maildir.c_str(), server.uid, server.gid) != 0)
        throw std::runtime_error("cannot give the Maildir export to the mail user");

    ImapFigure figure;
    // "all" is the search query, which matches every mail of the export.
    figure.import = medianSeconds(plan, [&](int k) {
        runQuiet({"doveadm", "-c", server.config(), "import", "-u", "u" + std::to_string(k),
                  "maildir:" + maildir, "", "all"});
    });
    // The user numbers are shifted by runs, so no upload meets a mailbox that an import has
    // filled. The certificate is self-signed and so is named as its own authority.
    figure.upload = medianSeconds(plan, [&](int k) {
        runQuiet({orvaneMail, "export", "--imap", "imap://127.0.0.1:" + std::to_string(server.port),
                  "--user", "u" + std::to_string(runs + k), "--password-file",
                  server.passwordFile(), "--cacert", server.caFile(), "--file", mdb, "--quiet"});
    });
    return figure;
}

}  // namespace benchkit
