#pragma once

#include "platform/async/task.h"
#include "records/exportissue.h"
#include "ui/export/exportissuemetadatarequest.h"

#include <QPointer>

#include <optional>

namespace lv {

class PhotoLibraryManager;

// Reads the creation dates and, where the rows lack them, the file names of a
// request's assets on the main thread, yielding to the loop after every
// `kSlice` assets. Nothing when cancelled or when the library went meanwhile.
class ExportIssueMetadataLoad {
public:
    static constexpr int kSlice = 32;

    static Task<std::optional<ExportIssue::Metadata>> run(QPointer<PhotoLibraryManager> library,
                                                          ExportIssueMetadataRequest request);
};

} // namespace lv
