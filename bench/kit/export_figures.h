#pragma once

// The export figures: `orvane-mail export` of a benchmark store to Maildir and to mbox, against
// mdbtools' mdb-export of DataTBL and every text table (the peer reads all that an export
// reads), and the export's peak memory.
#include <string>
#include <vector>

#include "timing.h"

namespace benchkit {

struct ExportRun {
    double seconds = 0;    // median wall time
    long long peakKb = 0;  // largest peak resident memory of the runs
};

// `orvane-mail export --format FORMAT --file MDB --out SCRATCH/out --quiet`, each run into an
// emptied SCRATCH/out (emptied outside the time, removed afterwards). Throws when the export
// fails.
ExportRun exportRun(const std::string& orvaneMail, const std::string& mdb,
                    const std::string& format, const std::string& scratch, const Plan& plan);

// mdb-export of DataTBL and the seven text tables, one after the other, to /dev/null.
double mdbExportAllSeconds(const std::string& mdb, const Plan& plan);

struct ExportFigureRow {
    std::string name;
    double ours = 0;  // seconds, or kB for the memory row
    double peer = 0;  // seconds; 0 for the memory row
    bool memory = false;
};

// The rows: export_maildir and export_mbox on the main store (against the peer), and the peak
// memory of a Maildir export of the large store.
std::vector<ExportFigureRow> exportFigures(const std::string& orvaneMail,
                                           const std::string& mainMdb, const std::string& mainName,
                                           const std::string& largeMdb,
                                           const std::string& largeName, const Plan& plan);

// One export figure (FORMAT "maildir" or "mbox") beside its peer, R runs each, the export into
// a scratch folder of its own under the system's temporary folder (for --profile).
ExportFigureRow exportProfile(const std::string& orvaneMail, const std::string& mdb,
                              const std::string& format, const Plan& plan);

}  // namespace benchkit
