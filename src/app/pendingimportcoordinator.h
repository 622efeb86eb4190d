#pragma once

#include "export/importcoordinating.h"

namespace lv {

// "Import Existing Backup…" until the backup import is part of the application:
// every start is refused with a failure the import sheet can show.
class PendingImportCoordinator : public ImportCoordinating {
public:
    static constexpr auto kUnavailableMessage = "Importing an existing backup is not available in this version.";

    Observable<bool>& isImportingPublisher() override { return m_isImporting; }
    Observable<std::optional<Stage>>& importStagePublisher() override { return m_stage; }
    Observable<std::optional<Failure>>& importFailurePublisher() override { return m_failure; }
    Observable<bool>& previousBackupMissingPublisher() override { return m_previousBackupMissing; }

    void setPreviousBackupMissing(bool missing) override { m_previousBackupMissing.set(missing); }
    void startImport(bool reportRefusal, bool verifyAgainstHistory) override;

private:
    Observable<bool> m_isImporting{false};
    Observable<std::optional<Stage>> m_stage{std::nullopt};
    Observable<std::optional<Failure>> m_failure{std::nullopt};
    Observable<bool> m_previousBackupMissing{false};
};

} // namespace lv
