/*
 * Declares the POSIX implementation of the record log's file primitives. Its methods are const and
 * carry nothing over from one call to the next; the sync function can be replaced at construction.
 */
#pragma once

#include "persistence/recordlog/jsonlrecordlogio.h"

#include <functional>

namespace lv {

class ProductionJSONLRecordLogIO : public JSONLRecordLogIO {
public:
    // The fsync of a file or folder descriptor: 0 or an errno value.
    using SyncDescriptor = std::function<int(int descriptor)>;

    // Without an argument: fsync(2).
    explicit ProductionJSONLRecordLogIO(SyncDescriptor syncDescriptor = {});

    std::optional<QByteArray> readIfPresent(const QString& path) const override;
    void append(const QByteArray& bytes, const QString& path) const override;
    void synchronizeDirectory(const QString& path) const override;
    void writeAtomically(const QByteArray& bytes, const QString& path) const override;
    void synchronizeFile(const QString& path) const override;
    void moveItem(const QString& source, const QString& destination) const override;
    void removeStrayTemporaries(const QString& path) const override;

private:
    void synchronize(const QString& path, int flags) const;
    void synchronizeNewHistory(const QString& path) const;

    // The constructor fills this in even when its argument is empty, so the methods call it
    // without a check.
    SyncDescriptor m_syncDescriptor;
};

} // namespace lv
