/*
 * Turns one snapshot of the export, destination and history services into what the import sheet
 * shows. Inputs::read takes the snapshot, state picks the screen, and the remaining functions
 * supply that screen's rows, sentences and enabled flags. Apart from Inputs::read, everything
 * works on its arguments alone, so the same input gives the same answer. A caller that is about to
 * act should read a new snapshot first, because an old one doesn't follow the services.
 */
#include "ui/export/importpresentation.h"

#include "app/appenvironment.h"
#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "platform/core/pathnames.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "ui/export/recordstorealert.h"

namespace lv {

namespace {

QString count(qint64 value)
{
    return QString::number(value);
}

// One number stands for both counts when they agree: 3 records and 3 variants read "3", while 3
// records and 5 variants read "3 records, 5 variants".
QString prunedValue(const ImportReport& report)
{
    if (report.prunedRecords == report.prunedVariants)
        return count(report.prunedRecords);
    return count(report.prunedRecords) + u" records, "_qs + count(report.prunedVariants) + u" variants"_qs;
}

} // namespace

// The manager, the destination and both record stores are dereferenced without a check, so the
// environment must hold all of them.
ImportPresentation::Inputs ImportPresentation::Inputs::read(const AppEnvironment& environment)
{
    const ExportManager& manager = *environment.exportManager;
    const ExportDestinationManager& destination = *environment.exportDestinationManager;
    // Filled by position, so the order here must match the member order of Inputs. Neighbours such
    // as the two store states, or canExport and hasUsableFolder, share a type, and swapping them
    // would still compile.
    return {manager.previousBackupMissing(),
            manager.importResult(),
            manager.importFailure(),
            manager.isImporting(),
            manager.importStage(),
            manager.isExportInProgress(),
            environment.exportRecordStore->state(),
            environment.collectionExportRecordStore->state(),
            destination.selectedFolderURL(),
            destination.canExport(),
            destination.hasUsableFolder(),
            destination.statusMessage()};
}

QList<ImportPresentation::Row> ImportPresentation::rows(const ImportReport& report)
{
    // These two rows appear even when their counts are zero; the rows added below appear only when
    // they have something to report.
    QList<Row> rows{
        {u"Timeline files scanned"_qs, count(report.totalScanned), u"doc.on.doc"_qs, std::nullopt},
        {u"Matched to photo library"_qs, count(report.matchedCount), u"checkmark.circle"_qs, std::nullopt},
    };
    if (report.ambiguousCount > 0)
        rows.append({u"Ambiguous (skipped)"_qs, count(report.ambiguousCount), u"questionmark.circle"_qs,
                     skippedFilesCaption(report.ambiguousFiles)});
    if (report.unmatchedCount > 0)
        rows.append({u"No matching asset found"_qs, count(report.unmatchedCount), u"xmark.circle"_qs, std::nullopt});
    // Both rows depend on the scanned count, so 12 files scanned with none matched still shows a
    // matched row of 0.
    if (report.collectionFilesScanned > 0) {
        rows.append({u"Album and Favorites files scanned"_qs, count(report.collectionFilesScanned),
                     u"rectangle.stack"_qs, std::nullopt});
        rows.append({u"Album and Favorites files matched"_qs, count(report.collectionMatchedCount),
                     u"checkmark.rectangle.stack"_qs, std::nullopt});
    }
    if (!report.unrecognizedCollectionFolders.isEmpty())
        rows.append({u"Album folders not linked to an album"_qs, count(report.unrecognizedCollectionFolders.size()),
                     u"folder.badge.questionmark"_qs,
                     unrecognizedFoldersCaption(report.unrecognizedCollectionFolders)});
    // Either count is enough to show the row: 0 records and 2 variants give "0 records, 2
    // variants".
    if (report.prunedVariants > 0 || report.prunedRecords > 0)
        rows.append({u"Records pruned (file missing)"_qs, prunedValue(report), u"trash"_qs, std::nullopt});
    return rows;
}

// The row is chosen by ambiguousCount but the caption by the list of names, so a count that comes
// with no names gives a row without a caption.
std::optional<QString> ImportPresentation::skippedFilesCaption(const QStringList& files)
{
    if (files.isEmpty())
        return std::nullopt;
    return fewNamed(files, [](const QString& file) { return u"\u201c"_qs + file + u"\u201d"_qs; })
        + u". Lumvale couldn’t tell which photo these files belong to, often because a copy was cut short. They are "
          u"left as they are, and their photos count as not exported yet."_qs;
}

// Three names are spelled out and the rest counted: a, b, c, d and e give "a, b, c and 2 more",
// while exactly three give no tail. An empty list gives an empty string, so callers that add a
// sentence after it must rule that case out.
QString ImportPresentation::fewNamed(const QStringList& items, const std::function<QString(const QString&)>& name)
{
    QStringList names;
    for (const QString& item : items.mid(0, 3))
        names.append(name(item));
    QString text = names.join(u", "_qs);
    if (items.size() >= 4)
        text += u" and "_qs + count(items.size() - 3) + u" more"_qs;
    return text;
}

// Expects at least one folder; rows calls it only for a list that isn't empty.
QString ImportPresentation::unrecognizedFoldersCaption(const QStringList& folders)
{
    return fewNamed(folders, folderDisplayName)
        + u". These are usually albums renamed, moved or deleted in your photo library since they were exported. Their files are "
          u"left as they are."_qs;
}

// Drops the first two components when there are three or more, so "a/b/c/d" becomes "c/d"; a
// shorter path keeps its last one, so "a/b" becomes "b". Empty components are skipped, so leading
// or doubled slashes don't shift the count. With no components at all, the folder is quoted as
// given.
QString ImportPresentation::folderDisplayName(const QString& folder)
{
    const QStringList components = folder.split(u'/', Qt::SkipEmptyParts);
    QString name = folder;
    if (components.size() >= 3)
        name = components.mid(2).join(u'/');
    else if (!components.isEmpty())
        name = components.last();
    return u"\u201c"_qs + name + u"\u201d"_qs;
}

// The order of the tests is the priority. A missing previous backup hides a result or failure that
// is also set, and either of those hides a running import. Stopped is what remains when none of
// the others applies.
ImportPresentation::State ImportPresentation::state(const Inputs& inputs)
{
    if (inputs.previousBackupMissing)
        return State::previousBackupMissing;
    if (inputs.importResult)
        return State::complete;
    if (inputs.importFailure)
        return inputs.importFailure->kind == ImportCoordinating::Failure::Kind::noBackupFound ? State::noBackupFound
                                                                                             : State::failed;
    return inputs.isImporting ? State::importing : State::stopped;
}

// No stage yet counts as preparing. The switch has no default, so a compiler can warn when a Kind
// is added; the empty string at the end covers values outside the enum.
QString ImportPresentation::stageText(const std::optional<ImportCoordinating::Stage>& stage)
{
    using Kind = ImportCoordinating::Stage::Kind;
    if (!stage)
        return u"Preparing…"_qs;
    switch (stage->kind) {
    case Kind::scanningBackupFolder:
        return u"Scanning backup folder…"_qs;
    case Kind::readingPhotosLibrary:
        return u"Reading photo library…"_qs;
    case Kind::matchingAssets:
        return u"Matching assets… "_qs + count(stage->matched) + u" found of "_qs + count(stage->total)
            + u" files"_qs;
    case Kind::rebuildingLocalState:
        return u"Rebuilding local state…"_qs;
    case Kind::reconcilingDiskState:
        return u"Pruning records for missing files…"_qs;
    case Kind::done:
        return u"Done"_qs;
    }
    return {};
}

QString ImportPresentation::recoveryHint(const Inputs& inputs)
{
    using Cause = ImportCoordinating::Failure::Cause;
    const QString alert = u"Close this sheet and resolve the export history alert before retrying. Keep the app open "
                          u"to preserve unsaved progress."_qs;
    // Trouble in either history store comes before the failure's own cause, since its alert has to
    // be resolved before a retry.
    if (RecordStoreAlert::isInTrouble(inputs.timelineState) || RecordStoreAlert::isInTrouble(inputs.collectionState))
        return alert;
    // The stopped state has no failure, so it borrows backupUnreadable, which leaves the switch
    // and gives the general advice at the end.
    switch (inputs.importFailure ? inputs.importFailure->cause : Cause::backupUnreadable) {
    case Cause::backupUnreadable:
        break;
    case Cause::notAFolder:
        return u"The backup has a file where Lumvale keeps a folder: the item named above. Rename or move that file, "
               u"then try again."_qs;
    case Cause::nestedTooDeep:
        return u"Album folders in the backup are nested deeper than Lumvale reads. Move the folder named above "
               u"higher up, or out of the backup, then try again."_qs;
    case Cause::historyUnavailable:
        return alert;
    case Cause::exportRunning:
        return u"Wait for the export to finish, then try again."_qs;
    case Cause::other:
        return u"Try again. If the import fails again, quit and reopen Lumvale, then try once more."_qs;
    }
    return u"Check that your backup drive is connected. Close this sheet to reselect the export folder if access "
           u"needs renewing, then try again."_qs;
}

// Used both to enable Retry and to check again when it is pressed. The timeline store must be
// ready, while the collection store only has to be out of trouble.
bool ImportPresentation::canRetryImport(const Inputs& inputs)
{
    return inputs.timelineState == RecordStoreState::ready && inputs.hasUsableFolder
        && !RecordStoreAlert::isInTrouble(inputs.collectionState) && !inputs.isImporting && !inputs.isExportInProgress;
}

// The destination is tested first, so its message wins when the history isn't ready either. Ready
// carries an empty help text, and any store state other than loading or ready counts as
// unavailable.
ImportPresentation::ExportRemainingStatus ImportPresentation::exportRemainingStatus(const Inputs& inputs)
{
    using Kind = ExportRemainingStatus::Kind;
    if (!inputs.canExport)
        return {Kind::destinationNotReady, inputs.destinationStatusMessage};
    if (inputs.timelineState == RecordStoreState::loading)
        return {Kind::historyLoading, u"Loading export history…"_qs};
    if (inputs.timelineState == RecordStoreState::ready)
        return {Kind::ready, {}};
    return {Kind::historyUnavailable, u"Export history isn’t available. Resolve the export history alert to export."_qs};
}

QString ImportPresentation::previousBackupMessage(const std::optional<QString>& selectedFolder)
{
    const QString name = selectedFolder ? lastPathComponent(*selectedFolder) : u"this folder"_qs;
    return u"None of the files in your export history were found in “"_qs + name
        + u"”, so your history was kept as it was. Choose the folder that has your earlier exports, or use this one "
          u"as a new backup folder."_qs;
}

qint64 ImportPresentation::recognizedTotal(const ImportReport& report)
{
    return report.matchedCount + report.collectionMatchedCount;
}

QString ImportPresentation::recognizedText(qint64 total)
{
    return u"The app now recognizes "_qs + count(total) + u" previously exported files. Future exports will skip "
                                                           u"these files."_qs;
}

} // namespace lv
