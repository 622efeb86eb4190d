#pragma once

#include <QtGlobal>

#include <functional>

namespace lv {

// Runs work(part) for every part in [0, parts): part 0 on the calling thread,
// each other on a thread of its own. Once all have ended, rethrows what the
// lowest part that threw threw, so that errors come in the order of the parts.
void runPartsInParallel(int parts, const std::function<void(int part)>& work);

// Where part starts when count items in order are cut into parts of nearly one size.
constexpr qsizetype partStart(qsizetype count, int part, int parts)
{
    return count * part / parts;
}

} // namespace lv
