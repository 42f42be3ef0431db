#pragma once

// A throwaway Dovecot for the upload tests: everything in a temporary folder (configuration,
// sockets, state, log, a self-signed certificate for 127.0.0.1 made with openssl, Maildir
// storage), IMAP with STARTTLS and IMAPS on free ports of 127.0.0.1, plain-text logins
// refused, and two users: "tester" and "small" (whose quota is 20 KB).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/fixtures.h"
#include "support/process.h"

namespace imaptest {

inline const char* const kPassword = "Tr0ub4dor&3-imap-secret";
inline const char* const kSmallPassword = "small-user-secret-77";

inline int freePort() {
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

inline bool accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Whether dovecot and openssl are there.
inline bool available() {
    return testsupport::runCommand("command -v dovecot && command -v openssl").status == 0;
}

class Dovecot {
  public:
    Dovecot() {
        namespace fs = std::filesystem;
        const std::string d = dir_.path();
        // Dovecot's own users (auth, the mail user) must reach the files in it.
        fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
        for (const char* sub : {"run", "state", "mail"})
            fs::create_directories(d + "/" + sub);
        const auto cert = testsupport::runCommand(
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
            testsupport::shellQuote(d + "/key.pem") + " -out " + testsupport::shellQuote(caFile()) +
            " 2>&1");
        if (cert.status != 0)
            throw std::runtime_error("openssl: " + cert.out);
        // Run as root, the mail must belong to someone else: nobody.
        uid_t uid = ::getuid();
        gid_t gid = ::getgid();
        std::string users;
        if (uid == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            uid = nobody->pw_uid;
            gid = nobody->pw_gid;
            if (::chown((d + "/mail").c_str(), uid, gid) != 0)
                throw std::runtime_error("cannot give the mail folder to nobody");
        } else {
            const std::string me = ::getpwuid(uid)->pw_name;
            users = "default_internal_user = " + me + "\ndefault_login_user = " + me +
                    "\ndefault_internal_group = " + std::to_string(gid) + "\n";
        }
        std::ofstream(d + "/passwd")
            << "tester:{PLAIN}" << kPassword << "\n"
            << "small:{PLAIN}" << kSmallPassword << "::::::userdb_quota_rule=*:storage=20K\n";
        imapPort = freePort();
        imapsPort = freePort();
        std::ofstream(config()) << "protocols = imap\nlisten = 127.0.0.1\n"
                                << "base_dir = " << d << "/run\nstate_dir = " << d << "/state\n"
                                << "log_path = " << log() << "\n"
                                << users << "ssl = yes\nssl_cert = <" << caFile() << "\nssl_key = <"
                                << d << "/key.pem\n"
                                << "disable_plaintext_auth = yes\nauth_mechanisms = plain login\n"
                                << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN "
                                << "username_format=%u " << d << "/passwd\n}\n"
                                << "userdb {\n  driver = static\n  args = uid=" << uid
                                << " gid=" << gid << " home=" << d << "/mail/%u\n}\n"
                                << "mail_location = maildir:~/Maildir:LAYOUT=fs\n"
                                << "mail_fsync = never\n"
                                << "namespace inbox {\n  inbox = yes\n  separator = /\n}\n"
                                << "mail_plugins = quota\n"
                                << "protocol imap {\n  mail_plugins = $mail_plugins imap_quota\n}\n"
                                << "plugin {\n  quota = count:User quota\n  quota_vsizes = yes\n}\n"
                                << "service imap-login {\n  chroot =\n"
                                << "  inet_listener imap {\n    port = " << imapPort << "\n  }\n"
                                << "  inet_listener imaps {\n    port = " << imapsPort
                                << "\n  }\n}\nservice anvil {\n  chroot =\n}\n";
        start();
    }
    ~Dovecot() { stop(); }
    Dovecot(const Dovecot&) = delete;
    Dovecot& operator=(const Dovecot&) = delete;

    void start() {
        // The master goes to the background; nothing of it may hold the pipes open.
        const std::string errors = dir_.file("start.err");
        const auto r =
            testsupport::runCommand("dovecot -c " + testsupport::shellQuote(config()) +
                                    " </dev/null >/dev/null 2>" + testsupport::shellQuote(errors));
        if (r.status != 0) {
            std::ifstream in(errors);
            std::string why((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            throw std::runtime_error("dovecot does not start: " + why);
        }
        for (int i = 0; i < 200 && !(accepts(imapPort) && accepts(imapsPort)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }

    // Stops the server (its master process and with it every session) and waits for it.
    void stop() {
        std::ifstream in(dir_.file("run/master.pid"));
        pid_t pid = 0;
        if (!(in >> pid) || pid <= 0)
            return;
        // The sessions first (the master lets them finish their work otherwise), then the
        // master.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
                continue;
            std::istringstream rest(line.substr(line.rfind(')') + 2));
            char state = 0;
            pid_t parent = 0;
            if (rest >> state >> parent && parent == pid)
                ::kill(std::stoi(entry.path().filename().string()), SIGKILL);
        }
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 400 && running(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::filesystem::remove(dir_.file("run/master.pid"));
    }

    // Whether the process is there and no zombie (its parent may never collect it).
    static bool running(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            return false;
        return line[line.rfind(')') + 2] != 'Z';
    }

    // The folder of a user's mailbox on the server's disk (LAYOUT=fs; name as on the wire).
    std::string mailboxDir(const std::string& user, const std::string& wireName) const {
        return dir_.file("mail/" + user + "/Maildir/" + wireName);
    }

    // Messages stored so far, for every user and mailbox.
    int messagesOnDisk() const {
        int n = 0;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(dir_.file("mail"), ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const std::string parent = it->path().parent_path().filename().string();
            if (it->is_regular_file(ec) && (parent == "cur" || parent == "new"))
                ++n;
        }
        return n;
    }

    std::string config() const { return dir_.file("dovecot.conf"); }
    std::string caFile() const { return dir_.file("cert.pem"); }
    std::string log() const { return dir_.file("dovecot.log"); }
    std::string imapUrl() const { return "imap://127.0.0.1:" + std::to_string(imapPort); }
    std::string imapsUrl() const { return "imaps://127.0.0.1:" + std::to_string(imapsPort); }

    int imapPort = 0;
    int imapsPort = 0;

  private:
    testsupport::TempDir dir_;
};

}  // namespace imaptest
