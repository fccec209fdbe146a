// SPDX-License-Identifier: MIT
// Accessors of the Schrödinger region record.
#include "model/errors.hpp"
#include "model/value_texts.hpp"
#include "solver/schrodinger/region.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <utility>

namespace quorvane {

namespace {
const std::vector<double>& empty_levels()
{
    static const std::vector<double> empty;
    return empty;
}

const std::optional<std::vector<double>>& no_density()
{
    static const std::optional<std::vector<double>> none;
    return none;
}
} // namespace

SchrodingerRegionResult::SchrodingerRegionResult(std::vector<double> x_nm_region_, std::size_t i0_,
    std::size_t i1_, SchrodingerChannelMap channels_, std::vector<std::string> warnings_)
    : x_nm_region(std::move(x_nm_region_))
    , i0(i0_)
    , i1(i1_)
    , channels(std::move(channels_))
    , warnings(std::move(warnings_))
    , no_psi_(0, x_nm_region.size())
{
}

std::string_view to_string(ChannelKey k)
{
    switch (k) {
    case ChannelKey::ELECTRON:
        return "electron";
    case ChannelKey::HEAVY_HOLE:
        return "heavy_hole";
    case ChannelKey::LIGHT_HOLE:
        return "light_hole";
    }
    return "electron";
}

namespace {

constexpr std::array<ChannelKey, 3> ALL_CHANNELS = { ChannelKey::ELECTRON, ChannelKey::HEAVY_HOLE,
    ChannelKey::LIGHT_HOLE };

} // namespace

ChannelKey channel_key_from_string(std::string_view text)
{
    for (const auto k : ALL_CHANNELS)
        if (to_string(k) == text)
            return k;
    throw InvalidValueError(fmt::format("{} is not a Schrödinger channel", value_texts::str_repr(text)));
}

const SchrodingerChannelResult* SchrodingerRegionResult::get_channel(ChannelKey key) const
{
    const auto it = channels.find(key);
    return it == channels.end() ? nullptr : &it->second;
}

const SchrodingerChannelResult* SchrodingerRegionResult::get_channel(std::string_view key) const
{
    for (const auto k : ALL_CHANNELS)
        if (to_string(k) == key)
            return get_channel(k);
    return nullptr;
}

const SchrodingerChannelResult* SchrodingerRegionResult::electron() const
{
    return get_channel(ChannelKey::ELECTRON);
}

double SchrodingerRegionResult::barrier_eV() const
{
    const auto* e = electron();
    return e ? e->barrier_eV : std::numeric_limits<double>::quiet_NaN();
}

const std::vector<double>& SchrodingerRegionResult::E_levels_eV() const
{
    const auto* e = electron();
    return e ? e->E_levels_eV : empty_levels();
}

const std::vector<double>& SchrodingerRegionResult::E_levels_abs_eV() const
{
    const auto* e = electron();
    return e ? e->E_levels_abs_eV : empty_levels();
}

const WaveFunctions& SchrodingerRegionResult::psi() const
{
    const auto* e = electron();
    return e ? e->psi : no_psi_;
}

const std::optional<std::vector<double>>& SchrodingerRegionResult::n_q_m3_region() const
{
    const auto* e = electron();
    return e ? e->density_m3_region : no_density();
}

std::optional<double> SchrodingerRegionResult::n_sheet_m2() const
{
    const auto* e = electron();
    return e ? e->sheet_density_m2 : std::nullopt;
}

SchrodingerPoissonInput schrodinger_input_from(
    const PoissonSolverResult& r, std::optional<double> temperature_K)
{
    SchrodingerPoissonInput in;
    in.x_nm = r.x_nm;
    in.Ec_eV = r.Ec_eV;
    in.Ev_eV = r.Ev_eV;
    in.phi_V = r.phi_V;
    in.Ef_eV = r.Ef_eV;
    in.Ef_shift_eV = r.Ef_shift_eV;
    in.temperature_K = temperature_K;
    return in;
}

} // namespace quorvane
