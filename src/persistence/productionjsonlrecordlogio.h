/*
 * Declares the log file operations behind JSONLRecordLogIO, adding no fields; append and
 * writeAtomically return only after the file's bytes are synced, while syncing the folder is a
 * separate call.
 */
#pragma once

#include "persistence/jsonlrecordlogio.h"

namespace lv {

class ProductionJSONLRecordLogIO : public JSONLRecordLogIO {
public:
    std::optional<QByteArray> readIfPresent(const QString& path) const override;
    void append(const QByteArray& bytes, const QString& path) const override;
    void synchronizeDirectory(const QString& path) const override;
    void writeAtomically(const QByteArray& bytes, const QString& path) const override;
    void synchronizeFile(const QString& path) const override;
    void moveItem(const QString& source, const QString& destination) const override;
};

} // namespace lv
