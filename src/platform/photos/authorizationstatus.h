/*
 * Gives the five states of photo library access fixed integer values.
 */
#pragma once

namespace lv {

enum class AuthorizationStatus : int { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };

} // namespace lv
