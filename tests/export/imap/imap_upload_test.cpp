// orvane-mail export --imap against a real Dovecot, read back with Python's imaplib: every
// folder and message, the flags, the INTERNALDATE and the bytes of the Maildir export; an
// upload interrupted by the server going away, then resumed; the errors a person must be told
// of; and the password nowhere but where it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "export/export_support.h"
#include "export/folder_names.h"
#include "export/imap/dovecot.h"

namespace {

using testsupport::shellQuote;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string and no
// error, which finished() counts on while the exit code is not there yet. A check that a text is
// absent therefore passes on a missing file as well.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the password and a newline, then sets mode 0600, because orvane-mail turns down a
// password file that others may read. A second call with the same name replaces the content and
// sets the mode back to 0600.
std::string passwordFile(const testsupport::TempDir& dir, const std::string& password,
                         const std::string& name = "password") {
    const std::string path = dir.file(name);
    // The unnamed stream is closed at the end of this statement, so the password is on disk before
    // the mode is changed and the path handed on.
    std::ofstream(path) << password << "\n";
    ::chmod(path.c_str(), 0600);
    return path;
}

// Gives each test its own temporary folder and its own Dovecot, so mailboxes, log and ports are
// not shared between tests. Tests build their arguments with login(), run orvane-mail, and have
// check() read the mailboxes back.
class ImapUpload : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both macros below return from SetUp with server still null. GoogleTest does not run the
        // test body after a skip or a fatal failure here, so the tests may use server without a
        // null check.
        if (!imaptest::available()) {
            if (testsupport::maySkipForMissingTool())
                GTEST_SKIP() << "dovecot or openssl is not installed";
            FAIL() << "dovecot or openssl is not installed and CI is set";
        }
        // The constructor makes the certificate, writes the configuration and starts the server,
        // and it throws if openssl or dovecot fails. The ports are known from here on.
        server = std::make_unique<imaptest::Dovecot>();
    }

    // The arguments shared by the uploads that should get through. The caller adds the source of
    // the mail and any further options. The server's certificate is self-signed, so it is passed
    // as its own CA file.
    std::vector<std::string> login(const std::string& url, const std::string& user,
                                   const std::string& pwFile) const {
        return {"export",          "--imap", url,        "--user",        user,
                "--password-file", pwFile,   "--cacert", server->caFile()};
    }

    // imap_check.py over the upload against the Maildir export of the same store.
    testsupport::CommandResult check(const std::vector<std::string>& where, const std::string& pw,
                                     const std::map<std::string, exporttest::FolderNames>& names,
                                     const std::string& prefix, bool imaps) {
        const std::string maildir = dir.file("maildir");
        // The route test calls check() twice, so the Maildir folder already exists the second
        // time; --force lets the export go over it.
        std::vector<std::string> args = {"export", "--format", "maildir",
                                         "--out",  maildir,    "--force"};
        args.insert(args.end(), where.begin(), where.end());
        const auto exported = exporttest::orvaneMail(args);
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile
        // in a function that returns a result.
        EXPECT_EQ(exported.status, 0) << exported.err;
        const std::string expect = dir.file("expect.json");
        // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default
        // handler would throw out of the test.
        std::ofstream(expect) << exporttest::expectation(where, names, "-")
                                     .dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
        // The user is fixed to "tester", so check() cannot read back the mailboxes of "small". The
        // result is only returned; each caller has to test its status.
        return testsupport::runCommand(
            "python3 " +
            shellQuote(std::string(ORVANE_SOURCE_DIR) + "/tests/export/imap/imap_check.py") + " " +
            std::to_string(imaps ? server->imapsPort : server->imapPort) + " " +
            shellQuote(server->caFile()) + " tester " + shellQuote(pw) + " " + shellQuote(expect) +
            " " + shellQuote(maildir) + " " + shellQuote(prefix) + (imaps ? " --imaps" : ""));
    }

    testsupport::TempDir dir;
    std::unique_ptr<imaptest::Dovecot> server;
};

struct Route {
    const char* name;
    bool imaps;
    const char* prefix;  // --prefix-folder
};

class ImapUploadRoute : public ImapUpload, public ::testing::WithParamInterface<Route> {};

// Three runs on one server, and their order matters: the first fills empty mailboxes, the second
// must refuse because they are now filled, and the third may go on because of --resume.
TEST_P(ImapUploadRoute, EveryMessageOnceWithFlagsDateAndTheMaildirBytes) {
    const Route& r = GetParam();
    exporttest::writeTestStore(dir.file("CABDATA.MDB"));
    const std::vector<std::string> where = {"--file", dir.file("CABDATA.MDB")};
    const std::string pw = passwordFile(dir, imaptest::kPassword);
    auto args = login(r.imaps ? server->imapsUrl() : server->imapUrl(), "tester", pw);
    std::string prefix;
    // An empty prefix means the option is left out. The option takes the folder without a final
    // separator, while the check gets it with one: "Archive/ORVANE" is passed on as
    // "Archive/ORVANE/".
    if (*r.prefix) {
        args.insert(args.end(), {"--prefix-folder", r.prefix});
        prefix = std::string(r.prefix) + "/";
    }
    args.insert(args.end(), where.begin(), where.end());
    const auto run = exporttest::orvaneMail(args);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const auto readBack = check(where, pw, exporttest::testStoreNames(), prefix, r.imaps);
    EXPECT_EQ(readBack.status, 0) << readBack.out << readBack.err;

    // Again: refused while the mailboxes hold mail; with --resume nothing is added.
    const auto again = exporttest::orvaneMail(args);
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.err.find("messages already: give --resume"), std::string::npos) << again.err;
    auto resume = args;
    resume.push_back("--resume");
    const auto resumed = exporttest::orvaneMail(resume);
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out.find(" 1 uploaded"), std::string::npos) << resumed.out;
    // The mailboxes are compared a second time, since an exit status of 0 alone would not show
    // what the resumed run did to them.
    const auto still = check(where, pw, exporttest::testStoreNames(), prefix, r.imaps);
    EXPECT_EQ(still.status, 0) << still.out << still.err;

    for (const auto* text : {&run.out, &run.err, &again.err, &resumed.out}) {
        EXPECT_EQ(text->find(imaptest::kPassword), std::string::npos);
    }
    EXPECT_EQ(readFile(server->log()).find(imaptest::kPassword), std::string::npos);
}

// The case name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Routes, ImapUploadRoute,
                         ::testing::Values(Route{"starttls_under_a_prefix", false,
                                                 "Archive/ORVANE"},
                                           Route{"imaps", true, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The upload in the background; its pid is orvane-mail's own (for /proc/PID/cmdline).
struct Background {
    // The first two files are written by the shell around the program, the last two take its
    // standard output and error.
    std::string pidFile, rcFile, outFile, errFile;
    // Gives 0 while the pid file is missing or still empty.
    pid_t pid() const {
        pid_t p = 0;
        std::ifstream(pidFile) >> p;
        return p;
    }
    bool finished() const { return std::filesystem::exists(rcFile) && !readFile(rcFile).empty(); }
    // Call this only after finished() is true: std::stoi throws on the empty string that a missing
    // file gives.
    int status() const { return std::stoi(readFile(rcFile)); }
};

// Returns at once while the upload runs on. The files are named after name, so two uploads in one
// folder need different names.
Background startInBackground(const testsupport::TempDir& dir, const std::string& name,
                             const std::vector<std::string>& args) {
    Background b{dir.file(name + ".pid"), dir.file(name + ".rc"), dir.file(name + ".out"),
                 dir.file(name + ".err")};
    // The inner shell gets the pid file as $0 and the program with its arguments as "$@". It
    // writes its own pid and then replaces itself with exec, which keeps the pid, so the number in
    // the file is that of orvane-mail.
    std::string cmd = "sh -c 'echo $$ > \"$0\"; exec \"$@\"' " + shellQuote(b.pidFile) + " " +
                      shellQuote(testsupport::builtProgram("orvane-mail"));
    for (const auto& a : args)
        cmd += " " + shellQuote(a);
    // The exit code goes to a .tmp file that is then renamed, so the final name appears only with
    // its content complete. The & puts the whole group in the background, and the status checked
    // below tells only that the shell could launch it.
    const std::string line = "( " + cmd + " </dev/null >" + shellQuote(b.outFile) + " 2>" +
                             shellQuote(b.errFile) + "; echo $? >" + shellQuote(b.rcFile) +
                             ".tmp; mv " + shellQuote(b.rcFile) + ".tmp " + shellQuote(b.rcFile) +
                             " ) &";
    EXPECT_EQ(std::system(line.c_str()), 0);
    return b;
}

// Polls until done() is true or the limit has passed. The condition is tested before the clock, so
// it gets one last try after the final pause, and a condition that already holds succeeds without
// waiting.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct Interruption {
    const char* name;
    bool backAtOnce;  // the server returns within the first pause: the same run goes on
};

class ImapUploadInterrupted : public ImapUpload,
                              public ::testing::WithParamInterface<Interruption> {};

// Stops the server in the middle of an upload. Either it is back at once and the same run must
// finish with status 0, or it stays away, the run must fail, and a second run with --resume
// completes the work.
TEST_P(ImapUploadInterrupted, ServerStoppedHalfWayThenEveryMessageOnce) {
    constexpr int kMessages = 600;
    exporttest::writeLargeStore(dir.file("large/CABDATA.MDB"), kMessages);
    const std::vector<std::string> where = {"--file", dir.file("large/CABDATA.MDB")};
    const std::string pw = passwordFile(dir, imaptest::kPassword);
    auto args = login(server->imapUrl(), "tester", pw);
    args.insert(args.end(), where.begin(), where.end());

    const Background first = startInBackground(dir, "first", args);
    // Waits for 600 / 4 = 150 stored messages, which leaves most of the upload still to do. An
    // upload that ends early also ends the wait, so the next assertion reports it at once instead
    // of after two minutes.
    ASSERT_TRUE(
        waitFor([&] { return server->messagesOnDisk() >= kMessages / 4 || first.finished(); },
                std::chrono::seconds(120)));
    ASSERT_FALSE(first.finished()) << "the upload ended before the server could be stopped";
    // This must be read while the upload runs, as the entry in /proc goes with the process.
    // Finding --password-file proves that the command line was really read; an empty string would
    // pass the password check below.
    const std::string cmdline = readFile("/proc/" + std::to_string(first.pid()) + "/cmdline");
    EXPECT_NE(cmdline.find("--password-file"), std::string::npos) << cmdline;
    EXPECT_EQ(cmdline.find(imaptest::kPassword), std::string::npos);
    server->stop();
    // start() uses the same configuration again, so the ports and the stored mail are those from
    // before the stop.
    if (GetParam().backAtOnce)
        server->start();
    ASSERT_TRUE(waitFor([&] { return first.finished(); }, std::chrono::seconds(120)));
    const std::string err = readFile(first.errFile);
    if (GetParam().backAtOnce) {
        EXPECT_EQ(first.status(), 0) << err;
    } else {
        EXPECT_NE(first.status(), 0);
        EXPECT_NE(err.find("not uploaded (run again with --resume"), std::string::npos) << err;
        // Fewer than 600 messages on disk shows that the first run left a real gap for --resume to
        // fill.
        EXPECT_LT(server->messagesOnDisk(), kMessages);
        server->start();
        auto resume = args;
        resume.push_back("--resume");
        const auto resumed = exporttest::orvaneMail(resume);
        EXPECT_EQ(resumed.status, 0) << resumed.err;
    }
    EXPECT_EQ(err.find(imaptest::kPassword), std::string::npos);
    const auto readBack = check(where, pw, {}, "", false);
    EXPECT_EQ(readBack.status, 0) << readBack.out << readBack.err;
}

INSTANTIATE_TEST_SUITE_P(Stops, ImapUploadInterrupted,
                         ::testing::Values(Interruption{"then_resumed", false},
                                           Interruption{"back_within_the_retries", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server killed while it created a mailbox can leave its folder without cur/, new/ and tmp/:
// listed (\Noselect), but no mailbox. A resumed upload creates it and puts every message in.
TEST_F(ImapUpload, AFolderLeftHalfMadeIsCreatedOnResume) {
    exporttest::writeLargeStore(dir.file("large/CABDATA.MDB"), 40);
    const std::vector<std::string> where = {"--file", dir.file("large/CABDATA.MDB")};
    const std::string pw = passwordFile(dir, imaptest::kPassword);
    auto args = login(server->imapUrl(), "tester", pw);
    args.insert(args.end(), where.begin(), where.end());
    const auto first = exporttest::orvaneMail(args);
    ASSERT_EQ(first.status, 0) << first.err;
    // What a kill in the middle of CREATE leaves: the folder, nothing in it.
    const std::string half = server->mailboxDir("tester", exporting::imapModifiedUtf7("大量3"));
    // Makes sure that the path names the mailbox the first run created, with the folder name in
    // modified UTF-7 as the server stores it, before its content is deleted.
    ASSERT_TRUE(std::filesystem::is_directory(half + "/cur")) << half;
    // The messages of this mailbox go with cur/ and new/, so the resumed run has to upload them
    // again and not only create the mailbox.
    for (const auto& entry : std::filesystem::directory_iterator(half))
        std::filesystem::remove_all(entry.path());
    args.push_back("--resume");
    const auto resumed = exporttest::orvaneMail(args);
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    const auto readBack = check(where, pw, {}, "", false);
    EXPECT_EQ(readBack.status, 0) << readBack.out << readBack.err;
}

struct Failure {
    const char* name;
    const char* user;
    const char* password;
    bool cacert;       // --cacert given
    bool openFile;     // the password file readable by others
    const char* says;  // in the error
};

// Runs each case against the same server and the same demo store, so a case differs only in user,
// password, trust in the certificate and mode of the password file.
TEST_F(ImapUpload, EachFailureSaysWhatAndExitsNonZero) {
    const Failure cases[] = {
        {"wrong password", "tester", "not-the-password-4711", true, false,
         "refused the login of user 'tester'"},
        {"over quota", "small", imaptest::kSmallPassword, true, false,
         "the server refused the message: NO [OVERQUOTA]"},
        {"certificate not trusted", "tester", imaptest::kPassword, false, false,
         "certificate does not verify (give --cacert FILE"},
        {"password file open to others", "tester", imaptest::kPassword, true, true,
         "may be read by others (mode 0644): make it 0600"},
    };
    const auto made = testsupport::runCommand(shellQuote(testsupport::builtProgram("cabgen")) +
                                              " demo " + shellQuote(dir.file("prefix")));
    ASSERT_EQ(made.status, 0) << made.err;
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases of the same user share one file. Each round writes it anew with mode 0600, and the
        // mode for the open-file case is set only afterwards.
        const std::string pw = passwordFile(dir, c.password, std::string("pw-") + c.user);
        if (c.openFile)
            ::chmod(pw.c_str(), 0644);
        std::vector<std::string> args = {"export", "--imap",   server->imapsUrl(),
                                         "--user", c.user,     "--password-file",
                                         pw,       "--prefix", dir.file("prefix")};
        if (c.cacert)
            args.insert(args.end(), {"--cacert", server->caFile()});
        const auto run = exporttest::orvaneMail(args);
        EXPECT_EQ(run.status, 1) << run.err;
        // The server's log is added to the message, as it often holds the reason when the expected
        // text is missing.
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err << readFile(server->log());
        EXPECT_EQ(run.err.find(c.password), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find(c.password), std::string::npos) << run.out;
    }
    // Without a terminal and without a file there is no password to be had.
    const auto noTerminal = testsupport::runCommand(
        "setsid " + shellQuote(testsupport::builtProgram("orvane-mail")) + " export --imap " +
        server->imapsUrl() + " --prefix " + shellQuote(dir.file("prefix")) + " </dev/null 2>&1");
    // setsid starts the program in a session without a controlling terminal and its input is
    // /dev/null, so it has nowhere to ask. Standard error is merged into out, where the message is
    // looked for.
    EXPECT_EQ(noTerminal.status, 1);
    EXPECT_NE(noTerminal.out.find("give --password-file FILE"), std::string::npos)
        << noTerminal.out;
    // Read after all runs, so one look covers every login above, the refused one included.
    // "not-the-password" is the start of the wrong password and matches it too.
    const std::string log = readFile(server->log());
    for (const char* secret : {imaptest::kPassword, imaptest::kSmallPassword, "not-the-password"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
