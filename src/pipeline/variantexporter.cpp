#include "pipeline/variantexporter.h"

#include "pipeline/exportdestinationcontextguard.h"
#include "pipeline/finalcommitrunner.h"
#include "records/recordstorerouter.h"

#include <stdexcept>

namespace lv {

class VariantExporter::Implementation {
public:
    explicit Implementation(Services services)
        : services(std::move(services))
        , guard(this->services.queue, this->services.destination,
                [&router = this->services.recordStoreRouter](bool isCollection) {
                    return isCollection ? router.collectionStore().configuredDestinationId()
                                        : router.timelineStore().configuredDestinationId();
                },
                this->services.destinationIO)
    {
    }

    Services services;
    ExportDestinationContextGuard guard;
    FinalCommitRunner runner;
};

VariantExporter::VariantExporter(Services services)
    : d(std::make_unique<Implementation>(std::move(services)))
{
}

VariantExporter::~VariantExporter() = default;

Task<std::optional<QString>> VariantExporter::exportVariant(Request, InFlightVariant&)
{
    throw std::logic_error("VariantExporter::exportVariant is not available yet");
    co_return std::nullopt;
}

Task<ExportDestinationContext> VariantExporter::resolveContext(ExportPlacement placement, qint64 generation) const
{
    return d->guard.resolveContext(std::move(placement), generation);
}

Task<void> VariantExporter::ensureContextIsCurrent(ExportDestinationContext context, ExportPlacement placement) const
{
    return d->guard.ensureContextIsCurrent(std::move(context), std::move(placement));
}

std::optional<TaskHandle<CommitOutcome>> VariantExporter::finalCommitTask() const
{
    return d->runner.finalCommitTask();
}

const ExportDestinationResolver& VariantExporter::destinationResolver() const
{
    return d->services.destinationResolver;
}

RecordStoreRouter& VariantExporter::recordStoreRouter()
{
    return d->services.recordStoreRouter;
}

} // namespace lv
