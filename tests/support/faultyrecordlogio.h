/*
 * Wraps the real record-log I/O so that a test can make chosen operations fail before they touch
 * the disk. Reads, appends and moves fail through the public fields, while directory syncs, atomic
 * writes and file syncs first pass through the injector. What is not made to fail goes on to the
 * production object, so the files are real.
 */
#pragma once

#include "persistence/recordlog/productionjsonlrecordlogio.h"
#include "support/checkpointstepinjector.h"

#include <QHash>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>
#include <new>

namespace lv::test {

// Production log I/O with failures injected per path and per checkpoint step.
class FaultyRecordLogIO : public JSONLRecordLogIO {
public:
    explicit FaultyRecordLogIO(std::shared_ptr<CheckpointStepInjector> injector)
        : m_injector(std::move(injector))
    {
    }

    // The errno to throw, by the path being read. A path without an entry gives 0 and is read
    // normally.
    QHash<QString, int> readErrno;
    // Paths whose read runs out of memory.
    QSet<QString> readExhaustsMemory;
    int appendErrno = 0;
    int moveErrno = 0;
    // Each append is written and synced on its own.
    mutable std::atomic<int> appends = 0;
    // Runs on the log's queue before each append: a test may hold the append there.
    std::function<void()> beforeAppend;

    std::optional<QByteArray> readIfPresent(const QString& path) const override
    {
        if (const int error = readErrno.value(path))
            throw Error::posix(error, {}, path);
        if (readExhaustsMemory.contains(path))
            throw std::bad_alloc();
        return m_real.readIfPresent(path);
    }
    void append(const QByteArray& bytes, const QString& path) const override
    {
        if (appendErrno)
            throw Error::posix(appendErrno, {}, path);
        // The hook comes after the errno check, so an append failed through appendErrno neither
        // runs it nor is counted.
        if (beforeAppend)
            beforeAppend();
        // Counted before the real append, so one that the disk refuses is counted too.
        ++appends;
        m_real.append(bytes, path);
    }
    void synchronizeDirectory(const QString& path) const override
    {
        m_injector->next(QStringLiteral("synchronizeDirectory"), path);
        m_real.synchronizeDirectory(path);
    }
    void writeAtomically(const QByteArray& bytes, const QString& path) const override
    {
        m_injector->next(QStringLiteral("writeAtomically"), path);
        m_real.writeAtomically(bytes, path);
    }
    void synchronizeFile(const QString& path) const override
    {
        m_injector->next(QStringLiteral("synchronizeFile"), path);
        m_real.synchronizeFile(path);
    }
    void moveItem(const QString& source, const QString& destination) const override
    {
        // The error names the destination; the source is still in place, since the real move is
        // not reached.
        if (moveErrno)
            throw Error::posix(moveErrno, {}, destination);
        m_real.moveItem(source, destination);
    }
    void removeStrayTemporaries(const QString& path) const override
    {
        m_real.removeStrayTemporaries(path);
    }

private:
    std::shared_ptr<CheckpointStepInjector> m_injector;
    ProductionJSONLRecordLogIO m_real;
};

} // namespace lv::test
