/*
 * Puts the shared step injector in front of a real file replacement, so that a test can make the
 * replacement fail.
 */
#pragma once

#include "persistence/files/productionfileioservice.h"
#include "support/checkpointstepinjector.h"

#include <memory>

namespace lv::test {

// The production replacement, counted as one checkpoint step that can fail.
class FaultyFileReplacer : public AtomicFileReplacing {
public:
    explicit FaultyFileReplacer(std::shared_ptr<CheckpointStepInjector> injector)
        : m_injector(std::move(injector))
    {
    }
    void replaceItem(const QString& temporaryPath, const QString& destinationPath) const override
    {
        // The injector goes first: when it throws, the real replacement is not reached and both
        // paths stay as they were.
        m_injector->next(QStringLiteral("replaceItem"), temporaryPath, destinationPath);
        m_real.replaceItem(temporaryPath, destinationPath);
    }

private:
    std::shared_ptr<CheckpointStepInjector> m_injector;
    ProductionFileIOService m_real;
};

} // namespace lv::test
