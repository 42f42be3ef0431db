#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "store/driver.h"

namespace app {

// Builds and updates the store's search index in the background, on a thread and a store
// connection of its own, so the window stays responsive. Signals arrive on the window's thread.
class SearchIndexer : public QObject {
    Q_OBJECT
  public:
    explicit SearchIndexer(QObject* parent = nullptr);
    ~SearchIndexer() override;  // cancels the work and waits for it

    // Starts an update of the index of the store that `driverName` and `params` open, unless
    // one is running. With `rebuild`, the index file is first made anew.
    void start(const std::string& driverName, const store::ConnectionParams& params,
               bool rebuild = false);
    bool running() const { return running_; }
    void cancel();

  signals:
    void progress(qint64 done, qint64 total);
    // complete: the index holds the whole store; error: empty, or why the work stopped.
    void finished(bool complete, const QString& error);

  private:
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    bool running_ = false;
};

}  // namespace app
