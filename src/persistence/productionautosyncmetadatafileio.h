#pragma once

#include "persistence/autosyncmetadatafileio.h"

namespace lv {

class ProductionAutoSyncMetadataFileIO : public AutoSyncMetadataFileIO {
public:
    std::optional<QByteArray> read(const QString& path) const override;
    void replace(const QByteArray& contents, const QString& path) const override;
    void write(const QByteArray& contents, const QString& path) const override;
};

} // namespace lv
