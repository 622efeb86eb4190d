#pragma once

#include <QStringList>

// `lumvale-library demo <path> [--assets N] [--shared-names]`: generates a
// synthetic library; --shared-names gives most assets the same few file names.
int runDemoCommand(const QStringList& arguments);
