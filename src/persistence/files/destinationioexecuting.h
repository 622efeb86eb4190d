#pragma once

#include "platform/async/task.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace lv {

// Hands a blocking closure to a serial queue and awaits its result (or its
// exception). The closure always runs to its end, even when the awaiting task
// is cancelled meanwhile.
class DestinationIOExecuting {
public:
    virtual ~DestinationIOExecuting() = default;

    template <class F>
    Task<std::invoke_result_t<F>> run(F work)
    {
        using R = std::invoke_result_t<F>;
        // Shared, not borrowed: the closure may outlive a caller that was destroyed.
        // The steps are named because g++ 12 mishandles temporaries with captures inside co_await.
        auto shared = std::make_shared<F>(std::move(work));
        if constexpr (std::is_void_v<R>) {
            Task<void> step = runBlocking([shared] { (*shared)(); });
            co_await std::move(step);
        } else {
            auto result = std::make_shared<std::optional<R>>();
            Task<void> step = runBlocking([shared, result] { result->emplace((*shared)()); });
            co_await std::move(step);
            co_return std::move(**result);
        }
    }

protected:
    // Runs `work` on the executor and resumes the caller when it returned.
    virtual Task<void> runBlocking(std::function<void()> work) = 0;
};

} // namespace lv
