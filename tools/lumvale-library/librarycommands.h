#pragma once

#include <QString>
#include <QStringList>

namespace lv {

// Runs one command of the tool except `demo`. Returns the exit status: 2 for
// wrong usage. Failures of the library throw lv::Error.
int runLibraryCommand(const QString& command, QStringList arguments);

} // namespace lv
