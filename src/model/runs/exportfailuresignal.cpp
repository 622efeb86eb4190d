/*
 * Turns a caught exception into plain values that outlive it: a category, a signature and a
 * readable text, each drawn from the same exception.
 */
#include "model/runs/exportfailuresignal.h"

#include "platform/core/error.h"
#include "platform/core/errorsignature.h"

namespace lv {

namespace {
QString descriptionOf(const std::exception& error)
{
    // The pointer form of dynamic_cast yields null for a foreign exception, which falls back to
    // what(), read as UTF-8.
    if (const auto* platformError = dynamic_cast<const Error*>(&error))
        return platformError->description();
    return QString::fromUtf8(error.what());
}
} // namespace

ExportFailureSignal::ExportFailureSignal(AutoSyncFailureCategory category, QString errorSignature,
                                         QString localizedDescription)
    : category(category)
    , errorSignature(std::move(errorSignature))
    , localizedDescription(std::move(localizedDescription))
{
}

ExportFailureSignal::ExportFailureSignal(const std::exception& error)
    : category(classifyFailure(error))
    , errorSignature(storedErrorSignature(error))
    , localizedDescription(descriptionOf(error))
{
}

} // namespace lv
