#pragma once

#include <QStringList>

// `lumvale-library demo <path> [--assets N]`: generates a synthetic library.
int runDemoCommand(const QStringList& arguments);
