/*
 * Runs an index update on a worker thread and reports back through calls queued to this object's
 * thread. The worker opens its own database, and shares just the atomic cancel_ with the other
 * side; running_ is changed in start and in the last queued call.
 */
#include "app/search_indexer.h"

#include <QMetaObject>

#include <exception>

#include "search/index.h"
#include "search/index_location.h"
#include "store/database.h"

namespace app {

SearchIndexer::SearchIndexer(QObject* parent) : QObject(parent) {}

SearchIndexer::~SearchIndexer() {
    // Cancelling first shortens the wait; a std::thread destroyed while joinable would end the
    // program.
    cancel();
    if (worker_.joinable())
        worker_.join();
}

void SearchIndexer::cancel() {
    cancel_ = true;
}

void SearchIndexer::start(const std::string& driverName, const store::ConnectionParams& params,
                          bool rebuild) {
    if (running_)
        return;
    // A finished worker stays joinable until joined, and assigning over it would end the program.
    if (worker_.joinable())
        worker_.join();
    running_ = true;
    cancel_ = false;
    // The parameters are captured by value, as the caller's may be gone before the thread reads
    // them.
    worker_ = std::thread([this, driverName, params, rebuild] {
        bool complete = false;
        QString error;
        try {
            store::Database db;
            db.setDriverName(driverName);
            for (const std::string& line : params)
                db.addParam(line);
            db.setConnected(true);
            const std::string identity = search::storeIdentity(driverName, params);
            search::Index index(search::indexPathFor(identity), identity);
            if (rebuild)
                index.rebuild("asked to be made anew");
            index.update(
                db,
                [this](std::int64_t done, std::int64_t total) {
                    QMetaObject::invokeMethod(
                        this, [this, done, total] { emit progress(done, total); },
                        Qt::QueuedConnection);
                },
                &cancel_);
            complete = index.complete();
        } catch (const std::exception& e) {
            error = QString::fromStdString(e.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, complete, error] {
                // Cleared before the signal, so that a slot of finished can call start again.
                running_ = false;
                emit finished(complete, error);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace app
