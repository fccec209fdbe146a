// SPDX-License-Identifier: MIT
// Bit-for-bit comparison of two solver records: every per-node series, the
// scalars, the flags and the reservoir, each failure naming the key.
#pragma once

#include "solver/poisson/solver_result.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace quorvane::fixtures {

inline bool same_bits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_bits(a[i], b[i]))
            return false;
    return true;
}

inline void expect_same_record(
    const PoissonSolverResult& a, const PoissonSolverResult& b, std::string_view what)
{
    for (const auto key : PoissonSolverResult::keys()) {
        EXPECT_EQ(a.has(key), b.has(key)) << what << ": " << key;
        const auto* sa = a.series(key);
        const auto* sb = b.series(key);
        ASSERT_EQ(sa == nullptr, sb == nullptr) << what << ": " << key;
        if (sa) {
            EXPECT_TRUE(same_bits(*sa, *sb)) << what << ": " << key;
        }
    }
    EXPECT_EQ(a.is_insulator, b.is_insulator) << what;
    EXPECT_EQ(a.iterations, b.iterations) << what;
    EXPECT_EQ(a.max_iter, b.max_iter) << what;
    EXPECT_EQ(a.converged, b.converged) << what;
    EXPECT_EQ(a.neutral_bracket_failed, b.neutral_bracket_failed) << what;
    for (const auto& [name, x, y] : { std::tuple { "Ef_eV", a.Ef_eV, b.Ef_eV },
             std::tuple { "Ef_shift_eV", a.Ef_shift_eV, b.Ef_shift_eV },
             std::tuple { "Ef_abs_eV", a.Ef_abs_eV, b.Ef_abs_eV },
             std::tuple { "residual_max", a.residual_max, b.residual_max },
             std::tuple { "phi0_V", a.phi0_V, b.phi0_V }, std::tuple { "phiL_V", a.phiL_V, b.phiL_V } })
        EXPECT_TRUE(same_bits(x, y)) << what << ": " << name << " " << x << " vs " << y;
    ASSERT_EQ(a.substrate_reservoir.has_value(), b.substrate_reservoir.has_value()) << what;
    if (a.substrate_reservoir) {
        const auto& r = *a.substrate_reservoir;
        const auto& s = *b.substrate_reservoir;
        EXPECT_EQ(r.material, s.material) << what;
        for (const auto& [x, y] : { std::pair { r.Eg_eV, s.Eg_eV }, std::pair { r.dec_eV, s.dec_eV },
                 std::pair { r.ND_m3, s.ND_m3 }, std::pair { r.NA_m3, s.NA_m3 },
                 std::pair { r.Nc_m3, s.Nc_m3 }, std::pair { r.Nv_m3, s.Nv_m3 },
                 std::pair { r.Ed_ref_cm3, s.Ed_ref_cm3 }, std::pair { r.Ea_ref_cm3, s.Ea_ref_cm3 } })
            EXPECT_TRUE(same_bits(x, y)) << what << ": substrate_reservoir";
    }
}

} // namespace quorvane::fixtures
