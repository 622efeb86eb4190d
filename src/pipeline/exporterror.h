#pragma once

#include "platform/core/error.h"

#include <QString>

namespace lv {

// The per-asset pipeline's own failures, in the "Export" domain.
class ExportError : public ErrorBase<ExportError> {
public:
    enum Code : qint64 {
        folderAccessFailed = 1,
        assetNotFoundForResourceWrite = 3,
        resourceNotFound = 4,
        pairedOriginalNameTaken = 5,
        assetNotFoundForVideoRender = 6,
        noExportSession = 7,
        exportSessionFailed = 8,
        undecodableImage = 10,
    };

    // Without a security scope on Linux, only a missing folder selection leads here.
    static ExportError exportFolderInaccessible();
    static ExportError assetMissingForResourceWrite();
    static ExportError matchingResourceMissing();
    // The fixed name of an original already lies in the folder.
    static ExportError pairedOriginalOnDisk(const QString& filename);
    // The fixed name of an original is recorded for another file.
    static ExportError pairedOriginalRecorded(const QString& filename);
    static ExportError assetMissingForVideoRender();
    static ExportError missingExportSession();
    static ExportError failedExportSession();
    static ExportError couldNotDecodeImage(const QString& filename);

private:
    ExportError(Code code, QString description);
};

} // namespace lv
