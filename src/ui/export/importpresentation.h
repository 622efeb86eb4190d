#pragma once

#include "export/importcoordinating.h"
#include "export/importreport.h"
#include "persistence/recordstore/recordstorestate.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lv {

struct AppEnvironment;

// What the import sheet shows, computed from the services' state at one moment.
// Nothing here is stored: the sheet reads it again on every change and when an
// action runs.
class ImportPresentation {
public:
    // One line of the "Import Complete" summary.
    struct Row {
        QString label;
        QString value;
        // A symbol name.
        QString icon;
        std::optional<QString> caption;
        friend bool operator==(const Row&, const Row&) = default;
    };

    // The first matching state is the one shown.
    enum class State { previousBackupMissing, complete, noBackupFound, failed, importing, stopped };

    struct ExportRemainingStatus {
        enum class Kind { destinationNotReady, historyLoading, ready, historyUnavailable };
        Kind kind = Kind::historyUnavailable;
        QString helpText;
        bool isEnabled() const { return kind == Kind::ready; }
        friend bool operator==(const ExportRemainingStatus&, const ExportRemainingStatus&) = default;
    };

    // The services' values the sheet reads.
    struct Inputs {
        bool previousBackupMissing = false;
        std::optional<ImportReport> importResult;
        std::optional<ImportCoordinating::Failure> importFailure;
        bool isImporting = false;
        std::optional<ImportCoordinating::Stage> importStage;
        bool isExportInProgress = false;
        RecordStoreState timelineState = RecordStoreState::unconfigured;
        RecordStoreState collectionState = RecordStoreState::unconfigured;
        std::optional<QString> selectedFolder;
        bool canExport = false;
        bool hasUsableFolder = false;
        QString destinationStatusMessage;

        static Inputs read(const AppEnvironment& environment);
    };

    static QList<Row> rows(const ImportReport& report);
    static QString unrecognizedFoldersCaption(const QStringList& folders);
    // Names the first few skipped files, then how many more; none when the list is empty.
    static std::optional<QString> skippedFilesCaption(const QStringList& files);
    static QString folderDisplayName(const QString& folder);

    static State state(const Inputs& inputs);
    static QString stageText(const std::optional<ImportCoordinating::Stage>& stage);
    static QString recoveryHint(const Inputs& inputs);
    static bool canRetryImport(const Inputs& inputs);
    static ExportRemainingStatus exportRemainingStatus(const Inputs& inputs);
    // The previous-backup question, naming the selected folder.
    static QString previousBackupMessage(const std::optional<QString>& selectedFolder);
    // Matched timeline and collection files together.
    static qint64 recognizedTotal(const ImportReport& report);
    static QString recognizedText(qint64 total);

private:
    // The first three items by `name`, then " and " the number of the others " more".
    static QString fewNamed(const QStringList& items, const std::function<QString(const QString&)>& name);
};

} // namespace lv
