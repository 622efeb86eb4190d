#pragma once

#include "export/exportstartsfixture.h"

namespace lv::test {

// The real library manager, counting the resource listings and the scopes of
// the asset streams the import asks for.
class CountingLibrary : public ScopeFailingLibrary {
public:
    using ScopeFailingLibrary::ScopeFailingLibrary;

    AssetBatches assetBatches(const PhotoLibraryQuery& query, qint64 batchSize) override
    {
        loadedScopes.append(query.scope);
        if (beforeLoad)
            beforeLoad(query.scope);
        return ScopeFailingLibrary::assetBatches(query, batchSize);
    }
    QList<ResourceDescriptor> resources(const QString& id) override
    {
        ++resourceListings[id];
        return ScopeFailingLibrary::resources(id);
    }

    QList<PhotoFetchScope> loadedScopes;
    QHash<QString, int> resourceListings;
    std::function<void(const PhotoFetchScope&)> beforeLoad;
};

} // namespace lv::test
