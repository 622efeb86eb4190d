#pragma once

#include "autoexport/autosyncdestinationfiles.h"
#include "autoexport/autosyncrunsummarystore.h"
#include "platform/core/logger.h"

namespace lv {

// "lastRunSummary.json" in each destination's folder below the base folder. An
// unreadable summary is not kept aside: the next save replaces it.
class FileBackedAutoSyncRunSummaryStore : public AutoSyncRunSummaryStore {
public:
    static constexpr auto kFileName = "lastRunSummary.json";

    FileBackedAutoSyncRunSummaryStore(QString baseDirectory, std::shared_ptr<const AutoSyncMetadataFileIO> io);

    std::optional<ExportRunSummary> load(const QString& destinationId) const override;
    void save(const ExportRunSummary& summary, const QString& destinationId) const override;

private:
    AutoSyncDestinationFiles m_files;
    std::shared_ptr<const AutoSyncMetadataFileIO> m_io;
    Logger m_logger{QStringLiteral("AutoSyncRunSummaryStore")};
};

} // namespace lv
