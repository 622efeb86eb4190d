#pragma once

#include "destination/destinationsafetyconfirmationstore.h"

#include <memory>

namespace lv {

class AtomicFileReplacing;
class AutoSyncMetadataFileIO;
class Clock;

// One "safetyRecord.json" per confirmed id, in the id's folder of the Auto
// Export state; only the file's existence counts.
class FileBackedDestinationSafetyConfirmationStore : public DestinationSafetyConfirmationStore {
public:
    // `files` writes the new record beside the old one, `replacer` puts it in place.
    FileBackedDestinationSafetyConfirmationStore(QString baseDirectory,
                                                 std::shared_ptr<const AutoSyncMetadataFileIO> files,
                                                 std::shared_ptr<const AtomicFileReplacing> replacer,
                                                 std::shared_ptr<const Clock> clock);

    bool isConfirmed(const QString& stableId) const override;
    void recordConfirmation(const QString& stableId) override;

private:
    QString folderOf(const QString& stableId) const;

    QString m_baseDirectory;
    std::shared_ptr<const AutoSyncMetadataFileIO> m_files;
    std::shared_ptr<const AtomicFileReplacing> m_replacer;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace lv
