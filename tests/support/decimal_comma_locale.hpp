// SPDX-License-Identifier: MIT
// Runs a test under the German locale, whose decimal point is a comma, as the
// program runs once Qt has set the user's locale at start-up.
//
//   DecimalCommaLocale de;
//   if (!de.active())
//       GTEST_SKIP() << "de_DE.UTF-8 is not installed";
#pragma once

#include <clocale>
#include <cstring>
#include <string>

namespace quorvane::fixtures {

class DecimalCommaLocale {
public:
    DecimalCommaLocale()
    {
        const char* before = std::setlocale(LC_ALL, nullptr);
        saved_ = before ? before : "C";
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr
            && std::strcmp(std::localeconv()->decimal_point, ",") == 0;
    }
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    /// Whether the locale is in force (it is not installed everywhere).
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

} // namespace quorvane::fixtures
