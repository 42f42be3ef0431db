// orvane-mail export --imap URL: the folders uploaded to an IMAP server.
#include "export_imap.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "export/imap/imap_upload.h"
#include "export/imap/password.h"

namespace cli {

// Turns the IMAP options into an upload, and the upload's report into messages and an exit status.
// take tries the option names in turn and stops at the first match, so one call consumes at most
// one option; false means the next argument is none of them. runExportImap checks the URL, merges
// these options with the export command's folders, force and resume, fetches the password and
// calls uploadStore. A complete report yields outputStatus(); an incomplete one or a caught error
// yields kError.
bool ImapCommandOptions::take(ArgReader& args) {
    if (auto v = args.value("--imap")) {
        url = *v;
    } else if (auto u = args.value("--user")) {
        user = *u;
    } else if (auto p = args.value("--password-file")) {
        passwordFile = *p;
    } else if (auto f = args.value("--prefix-folder")) {
        prefixFolder = *f;
    } else if (auto c = args.value("--cacert")) {
        caFile = *c;
    } else if (args.flag("--insecure")) {
        insecure = true;
    } else {
        return false;
    }
    return true;
}

namespace {

// Asks the password database for the effective user first; $USER counts only when that has no
// entry, and with neither the login is an empty string.
std::string loginName() {
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return pw->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

void printSummary(const exporting::ExportReport& report) {
    for (const auto& f : report.folders) {
        std::string line =
            f.storeName + "\t" + f.path + "\t" + std::to_string(f.written) + " uploaded";
        if (f.skipped)
            line += ", " + std::to_string(f.skipped) + " there already";
        if (f.failed)
            line += ", " + std::to_string(f.failed) + " failed";
        // Failed messages are part of this number: 10 messages with 6 written, 1 skipped and 1
        // failed end in "1 failed, 3 not uploaded".
        if (!f.complete)
            line += ", " + std::to_string(f.messages - f.written - f.skipped) + " not uploaded";
        std::cout << line << "\n";
    }
}

}  // namespace

int runExportImap(const ImapCommandOptions& imap, exporting::StoreReader& reader,
                  const exporting::ExportOptions& options, bool quiet,
                  const exporting::ProgressFn& progress, const std::function<void()>& progressDone,
                  const std::atomic<bool>* cancel) {
    // rfind from position 0 can match only at the start, so this is a case-sensitive prefix test.
    // It throws before a password is asked for.
    if (imap.url.rfind("imap://", 0) != 0 && imap.url.rfind("imaps://", 0) != 0)
        throw UsageError{"--imap takes imap://HOST[:PORT] or imaps://HOST[:PORT], not '" +
                         imap.url + "'"};
    imapexport::UploadOptions upload;
    upload.server.url = imap.url;
    upload.server.user = imap.user.empty() ? loginName() : imap.user;
    upload.server.caFile = imap.caFile;
    upload.server.insecure = imap.insecure;
    upload.folders = options.folders;
    upload.prefixFolder = imap.prefixFolder;
    upload.force = options.force;
    upload.resume = options.resume;

    // Never reassigned: whatever does not return inside the try block ends as kError.
    int status = kError;
    try {
        upload.server.password =
            imap.passwordFile.empty()
                ? imapexport::passwordFromTerminal("Password for " + upload.server.user + " at " +
                                                   imap.url + ": ")
                : imapexport::passwordFromFile(imap.passwordFile);
        const exporting::ExportReport report =
            imapexport::uploadStore(reader, upload, progress, cancel);
        imapexport::wipe(upload.server.password);
        progressDone();
        for (const auto& e : report.errors) {
            // A dataNo of 0 marks an error of the folder as a whole, not of one message.
            if (e.dataNo == 0)
                std::cerr << "orvane-mail export: folder " << e.folder << ": " << e.message << "\n";
            else
                std::cerr << "orvane-mail export: message " << e.dataNo << " of folder " << e.folder
                          << ": " << e.message << "\n";
        }
        if (!quiet)
            printSummary(report);
        if (report.complete())
            return outputStatus();
        const std::int64_t missing = report.total - report.written - report.skipped;
        // One reason is given: cancellation goes before a failure text, and the error count is
        // used only when there is neither.
        const std::string why = report.cancelled ? "interrupted"
                                : !report.failure.empty()
                                    ? report.failure
                                    : std::to_string(report.errors.size()) + " errors";
        std::cerr << "orvane-mail export: " << why << "; " << report.written << " uploaded, "
                  << report.skipped << " there already, " << missing
                  << " not uploaded (run again with --resume to add them)\n";
        outputStatus();
    } catch (const imapexport::PasswordError& e) {
        std::cerr << "orvane-mail export: " << e.what() << "\n";
    } catch (const imapexport::ImapError& e) {
        std::cerr << "orvane-mail export: " << imap.url << ": " << e.what() << "\n";
    } catch (const exporting::ExportError& e) {
        std::cerr << "orvane-mail export: " << e.what() << "\n";
    }
    // Needed for the exceptions caught above, which can skip the wipe that follows uploadStore.
    imapexport::wipe(upload.server.password);
    return status;
}

}  // namespace cli
