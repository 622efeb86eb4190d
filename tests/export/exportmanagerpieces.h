/*
 * Gives tests short access to the ledger, the scans and the private part of an ExportManager,
 * through ExportManagerPrivate::get. The references are valid only as long as the manager lives,
 * and the unique_ptr overloads need a pointer that is not null.
 */
#pragma once

#include "export/exportmanager_p.h"
#include "pipeline/variantexporter.h"

#include <memory>

namespace lv::test {

// The pieces a test drives inside the manager that owns them.
inline ExportRunLedger& ledgerOf(ExportManager& manager)
{
    return ExportManagerPrivate::get(manager).ledger();
}
inline ExportRunLedger& ledgerOf(const std::unique_ptr<ExportManager>& manager)
{
    return ledgerOf(*manager);
}
inline ExportScopeScans& scansOf(ExportManager& manager)
{
    return ExportManagerPrivate::get(manager).scans();
}
inline ExportScopeScans& scansOf(const std::unique_ptr<ExportManager>& manager)
{
    return scansOf(*manager);
}
inline ExportManagerPrivate& privateOf(ExportManager& manager)
{
    return ExportManagerPrivate::get(manager);
}

} // namespace lv::test
