#pragma once

namespace lv {

// exiv2 is set up once per process before any thread uses it: HEIF (ISO-BMFF)
// reading switched on, its log muted, and its XMP parser initialised with a
// lock, without which concurrent reads of XMP crash or deadlock.
class Exiv2Runtime {
public:
    // Cheap after the first call; any thread.
    static void ensureInitialized();
};

} // namespace lv
