/*
 * Spreads numbered parts over threads and gathers what they throw. The threads share one error
 * list, but each part writes only its own slot and the list is read after the joins, so no lock is
 * needed.
 */
#include "platform/core/parallelparts.h"

#include <exception>
#include <thread>
#include <vector>

namespace lv {

void runPartsInParallel(int parts, const std::function<void(int part)>& work)
{
    // Zero or negative parts give an empty list, and then no work runs.
    std::vector<std::exception_ptr> errors(size_t(std::max(parts, 0)));
    const auto run = [&work, &errors](int part) {
        try {
            work(part);
        } catch (...) {
            errors[size_t(part)] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (int part = 1; part < parts; ++part)
        helpers.emplace_back(run, part);
    if (parts > 0)
        run(0);
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
}

} // namespace lv
