/*
 * Accepts the call to clear the cache and does nothing.
 */
#include "photolibrary/noopphassetcachecontrol.h"

namespace lv {

void NoOpPHAssetCacheControl::clearAssetCache()
{
}

} // namespace lv
