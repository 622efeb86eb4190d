#pragma once

#include "platform/photos/asset.h"
#include "platform/photos/fetchresultchangedetails.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class AssetRows;

// Brings a fetch result of assets through a change from the rows of the assets
// the change touched alone, instead of reading the whole result again.
class AssetResultUpdate {
public:
    using Wrap = std::function<FetchResult<Asset>(std::shared_ptr<const AssetRows>)>;

    // `touchedNow` holds the current rows, under the result's query, of the
    // assets in `touched`; the other rows of the result are unchanged. Absent when
    // the result did not change.
    static std::optional<FetchResultChangeDetails<Asset>> details(const FetchResult<Asset>& before,
                                                                  const AssetRows& touchedNow,
                                                                  const QSet<QString>& touched,
                                                                  const QSet<QString>& updated, const Wrap& wrap);
};

} // namespace lv
