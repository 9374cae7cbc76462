/*
 * No cache needs emptying here, so the default Flush says neither needed nor done.
 */
#include "hosts/ResolverCache.h"

namespace ResolverCache {

Flush flush()
{
    return {};
}

} // namespace ResolverCache
