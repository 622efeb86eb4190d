/*
 * Leaves a request to clear the asset cache without effect.
 */
#include "photolibrary/noopassetcachecontrol.h"

namespace lv {

void NoOpAssetCacheControl::clearAssetCache()
{
}

} // namespace lv
