/*
 * Looks up the error inside an exception_ptr by a requested type, and expects null for another
 * type, a thrown int or an empty pointer.
 */
#include "platform/core/erroras.h"

#include "platform/core/error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lv {
namespace {

TEST(ErrorAsTest, FindsTheErrorByItsTypeOrABaseAndNothingElse)
{
    const std::exception_ptr posix = std::make_exception_ptr(Error::posix(ENOSPC, {}, u"/drive/a.jpg"_qs));
    const Error* error = errorAs<Error>(posix);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), ENOSPC);
    EXPECT_EQ(errorAs<std::exception>(posix), error);
    // Does not assume whether Error derives from runtime_error; the lookup just has to agree with
    // dynamic_cast.
    EXPECT_EQ(errorAs<std::runtime_error>(posix) != nullptr, dynamic_cast<const std::runtime_error*>(error) != nullptr);

    EXPECT_EQ(errorAs<Error>(std::make_exception_ptr(std::logic_error("other"))), nullptr);
    EXPECT_EQ(errorAs<std::exception>(std::make_exception_ptr(42)), nullptr);
    EXPECT_EQ(errorAs<std::exception>(std::exception_ptr()), nullptr);
}

} // namespace
} // namespace lv
