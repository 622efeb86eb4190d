#pragma once

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace lv::detail {

// The result of a piece of asynchronous work: nothing yet, a value, or an exception.
template <class T>
class Outcome {
    struct Unit {};
    using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

public:
    bool isSet() const { return m_state.index() != 0; }
    bool hasError() const { return m_state.index() == 2; }
    std::exception_ptr error() const { return hasError() ? std::get<2>(m_state) : nullptr; }

    template <class... Args>
    void setValue(Args&&... args)
    {
        m_state.template emplace<1>(std::forward<Args>(args)...);
    }
    void setError(std::exception_ptr error) { m_state.template emplace<2>(std::move(error)); }

    // Moves the value out, or rethrows the stored exception.
    T take()
    {
        if (m_state.index() == 2)
            std::rethrow_exception(std::get<2>(m_state));
        if constexpr (!std::is_void_v<T>)
            return std::move(std::get<1>(m_state));
    }

private:
    std::variant<std::monostate, Stored, std::exception_ptr> m_state;
};

} // namespace lv::detail
