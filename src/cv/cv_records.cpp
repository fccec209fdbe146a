// SPDX-License-Identifier: MIT
#include "cv/cv_records.hpp"

#include <cctype>
#include <string>

namespace quorvane {

bool CVResult::valid() const
{
    if (aborted)
        return false;
    for (const auto& f : flags) {
        std::string low(f);
        for (auto& c : low)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (low.find("accumulation") != std::string::npos)
            return false;
    }
    return true;
}

} // namespace quorvane
