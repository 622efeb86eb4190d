#pragma once

#include "app/bundleinfo.h"
#include "platform/core/date.h"

#include <QString>

class QFileDialog;
class QWidget;

namespace lv {

class AtomicFileReplacing;
class CollectionExportRecordStore;
class ExportDestinationManager;
class ExportRecordStore;
class PhotoLibraryPersistentChangeAdapter;

struct DiagnosticReportSources {
    ExportRecordStore& timelineStore;
    CollectionExportRecordStore& collectionStore;
    ExportDestinationManager& destinationManager;
    PhotoLibraryPersistentChangeAdapter& photoChangeAdapter;
};

// "lumvale-diagnostic-2025-01-31T09-05-07Z.txt" for that time.
QString diagnosticReportFileName(Date now);

// Writes `text` beside `path` and moves it into place; throws lv::Error, leaving nothing behind.
void writeDiagnosticReport(const QString& text, const QString& path, const AtomicFileReplacing& replacer);

// Makes the report at once, then asks window-modally where to save it; a failed
// write shows a warning. The panel deletes itself when closed.
QFileDialog* saveDiagnosticReport(QWidget& window, const DiagnosticReportSources& sources,
                                  const AtomicFileReplacing& replacer, const BundleInfo& bundle = BundleInfo::main(),
                                  Date now = Date::now());

} // namespace lv
