#pragma once

namespace lv::test {

// Whether this process runs in a mount namespace of its own, entered before
// main() so that every thread it starts shares it and sees the test's mounts.
bool hasPrivateMountNamespace();

} // namespace lv::test
