/*
 * Pairs the kind of a load's result with its data: the factories fill error only for ioFailure,
 * and load only for loaded or retained.
 */
#pragma once

#include "platform/core/error.h"

#include <memory>

namespace lv {

// The result of reading a destination's history, built off the main thread.
template <class PreparedLoad>
struct RecordLoadOutcome {
    enum class Kind { ioFailure, loaded, retained, corrupt };

    // An outcome made without a factory reads as corrupt, so it cannot pass for a loaded history.
    Kind kind = Kind::corrupt;
    std::shared_ptr<const Error> error;
    PreparedLoad load;

    static RecordLoadOutcome ioFailure(std::shared_ptr<const Error> error) { return {Kind::ioFailure, std::move(error), {}}; }
    static RecordLoadOutcome loaded(PreparedLoad load) { return {Kind::loaded, nullptr, std::move(load)}; }
    static RecordLoadOutcome retained(PreparedLoad load) { return {Kind::retained, nullptr, std::move(load)}; }
    static RecordLoadOutcome corrupt() { return {Kind::corrupt, nullptr, {}}; }
};

} // namespace lv
