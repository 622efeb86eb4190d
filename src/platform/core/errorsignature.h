#pragma once

#include <QString>

#include <exception>

namespace lv {

// "domain code", for the public part of failure log lines. An lv::Error gives its
// own domain and code; any other exception its qualified type name and code 0.
QString errorSignature(const std::exception& error);

// "domain:code", the form stored in failure and retry records.
QString storedErrorSignature(const std::exception& error);

// The error's plain sentence: an lv::Error's description, what() of any other
// exception.
QString describeError(const std::exception& error);

// The full name of a month in the current locale ("February" for 2). Numbers
// outside 1...12 roll over into the neighbouring years' months; a number no
// date can be made of comes back as its decimal digits.
QString monthName(int month);

} // namespace lv
