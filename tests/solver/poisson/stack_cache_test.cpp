// SPDX-License-Identifier: MIT
// The meshed stacks a run keeps: a found entry is exactly a new meshing, any
// change of layers, mesh, temperature or database meshes anew, the size limits
// and the one-thread rule.
#include "model/errors.hpp"
#include "solver/poisson/stack.hpp"
#include "support/layer_specs.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace quorvane;

namespace {

// Checks that StackCache::find_or_build hands back either the stack it kept or a new one, and that
// both equal what build_meshed_stack gives directly. Object addresses tell a found entry from a
// new meshing, builds(), hits() and size() show how the cache counted it, and expect_same_stack
// compares the contents. The tests share one database object, since the cache keeps entries only
// for the database it was made with. Each test makes its own cache, so the counts start from zero.
const std::string kMaterialsPath = std::string(QUORVANE_TEST_DATA_DIR) + "/poisson_materials.json";

std::shared_ptr<const MaterialDB> test_db()
{
    // Loaded once and shared by pointer, so that *test_db() is the same object at each call. A
    // fresh load per call would be another database to the cache, and no lookup would hit.
    static const auto db = std::make_shared<const MaterialDB>(load_materials_database(kMaterialsPath));
    return db;
}

using fixtures::spec::layer;

/// A stack that exercises every meshing road: a graded alloy, graded doping,
/// an insulator, a material with its own ionisation parameters and a layer
/// thinner than the spacing.
std::vector<LayerSpec> mixed_stack()
{
    LayerSpec cap = layer("GaAs", 5.0, 1e18);
    LayerSpec graded = fixtures::alloy::layer("AlGaAs", 20.0, 0.1, 0.35);
    // No grading mode is set, so the donors follow the logarithmic grading, which needs both ends
    // above zero.
    graded.ND_cm3 = 1e16;
    graded.ND_cm3_end = 2e18;
    LayerSpec oxide = layer("SiO2", 3.0);
    LayerSpec own = layer("GaAsOwnIon", 30.0, 0.0, 5e17);
    own.mu_p_cm2Vs = 250.0;
    // Lies from 58.0 to 58.2 nm of the 98.2 nm stack. At 0.5 nm the mesh has 196 intervals of
    // about 0.501 nm, and node 116, at 58.12 nm, falls inside it.
    LayerSpec sliver = layer("GaAs", 0.2, 1e17);
    LayerSpec body = layer("GaAs", 40.0, 3e16);
    body.dopant_depth_eV = 0.01;
    return { cap, graded, oxide, own, sliver, body };
}

// Compares bit patterns because == would fail on equal arrays holding NaN, as the mobilities do on
// layers that set none, and would take -0.0 for 0.0.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i]))
            return false;
    return true;
}

/// Every array of the two meshed stacks, bit for bit, named on failure.
void expect_same_stack(const MeshedStack& a, const MeshedStack& b)
{
    const auto& x = a.arrays;
    const auto& y = b.arrays;
    // Holds pointers, so no array is copied. An array left out of this table is not compared, so a
    // new one in the stack needs a row here.
    const std::pair<const char*, std::pair<const std::vector<double>*, const std::vector<double>*>>
        arrays[] = {
            { "x_nm", { &x.x_nm, &y.x_nm } },
            { "eps_r", { &x.eps_r, &y.eps_r } },
            { "Eg_eV", { &x.Eg_eV, &y.Eg_eV } },
            { "dec_eV", { &x.dec_eV, &y.dec_eV } },
            { "me", { &x.me, &y.me } },
            { "val", { &x.val, &y.val } },
            { "mh", { &x.mh, &y.mh } },
            { "mlh", { &x.mlh, &y.mlh } },
            { "ND_cm3", { &x.ND_cm3, &y.ND_cm3 } },
            { "NA_cm3", { &x.NA_cm3, &y.NA_cm3 } },
            { "Ed_bind_eV", { &x.Ed_bind_eV, &y.Ed_bind_eV } },
            { "Ea_bind_eV", { &x.Ea_bind_eV, &y.Ea_bind_eV } },
            { "Ed_ref_cm3", { &x.Ed_ref_cm3, &y.Ed_ref_cm3 } },
            { "Ea_ref_cm3", { &x.Ea_ref_cm3, &y.Ea_ref_cm3 } },
            { "ioniz_c", { &x.ioniz_c, &y.ioniz_c } },
            { "mu_n_cm2Vs", { &x.mu_n_cm2Vs, &y.mu_n_cm2Vs } },
            { "mu_p_cm2Vs", { &x.mu_p_cm2Vs, &y.mu_p_cm2Vs } },
            { "dEg_bgn_eV", { &x.dEg_bgn_eV, &y.dEg_bgn_eV } },
            { "mh_dos", { &x.mh_dos, &y.mh_dos } },
            { "ND_m3", { &a.solver.ND_m3, &b.solver.ND_m3 } },
            { "NA_m3", { &a.solver.NA_m3, &b.solver.NA_m3 } },
            { "Ed_ref_m3", { &a.solver.Ed_ref_m3, &b.solver.Ed_ref_m3 } },
            { "Ea_ref_m3", { &a.solver.Ea_ref_m3, &b.solver.Ea_ref_m3 } },
            { "Nc_m3", { &a.solver.Nc_m3, &b.solver.Nc_m3 } },
            { "Nv_m3", { &a.solver.Nv_m3, &b.solver.Nv_m3 } },
            { "Ev_base_eV", { &a.solver.Ev_base_eV, &b.solver.Ev_base_eV } },
            { "Ei_base_eV", { &a.solver.Ei_base_eV, &b.solver.Ei_base_eV } },
            { "ni_m3", { &a.solver.ni_m3, &b.solver.ni_m3 } },
            { "eps_face_Fpm", { &a.solver.eps_face_Fpm, &b.solver.eps_face_Fpm } },
        };
    for (const auto& [name, pair] : arrays)
        EXPECT_TRUE(same_bits(*pair.first, *pair.second)) << name;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(x.dx_m), std::bit_cast<std::uint64_t>(y.dx_m));
    EXPECT_EQ(x.use_schenk, y.use_schenk);
    EXPECT_EQ(x.is_insulator, y.is_insulator);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.solver.T_K), std::bit_cast<std::uint64_t>(b.solver.T_K));
}

} // namespace

TEST(StackCache, FoundEntryIsTheSameObjectAndExactlyANewMeshing)
{
    StackCache cache(test_db());
    const auto layers = mixed_stack();
    const BuildStackArraysOptions opt { .dx_nm = 0.5, .T_K = 77.0 };
    const auto first = cache.find_or_build(*test_db(), layers, opt);
    const auto again = cache.find_or_build(*test_db(), layers, opt);
    // One address means the second call returned the kept object; equal contents alone would not
    // show that.
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(cache.builds(), 1);
    EXPECT_EQ(cache.hits(), 1);
    // Meshes outside the cache, so the stored entry is measured against an independent result.
    expect_same_stack(*again, build_meshed_stack(*test_db(), layers, opt));
    // The mesh depends on the node count only: a spacing that gives the same
    // count (98.2 nm / 0.5004 rounds to 196) finds the same entry.
    EXPECT_EQ(cache.find_or_build(*test_db(), layers, { .dx_nm = 0.5004, .T_K = 77.0 }).get(), first.get());
    // The set-up arrays are those of the stack at its temperature.
    expect_same_stack(MeshedStack { first->arrays, stack_solver_arrays(first->arrays, 77.0) }, *first);
}

// Each case changes one input of the same base stack and expects a miss. The change must reach the
// cache's comparison even where the node count stays the same, as with a material or a grading
// mode.
TEST(StackCache, AnyChangeOfLayersMeshOrTemperatureMeshesAnew)
{
    const auto base = mixed_stack();
    const BuildStackArraysOptions base_opt { .dx_nm = 0.5, .T_K = 300.0 };
    struct Case {
        const char* what;
        std::function<void(std::vector<LayerSpec>&, BuildStackArraysOptions&)> change;
    };
    const Case cases[] = {
        { "thickness",
            [](auto& l, auto&) {
                // Also moves the mesh: 99.2 nm at 0.5 nm gives 198 intervals in place of 196.
                l[3].thickness_nm = 31.0;
            } },
        { "material",
            [](auto& l, auto&) {
                l[0].material_name = "GaAsNoBgn";
            } },
        { "alloy fraction",
            [](auto& l, auto&) {
                l[1].x = 0.2;
            } },
        { "alloy end",
            [](auto& l, auto&) {
                l[1].x_end = 0.3;
            } },
        { "alloy grading",
            [](auto& l, auto&) {
                l[1].x_grad_mode = "ln";
            } },
        { "donors",
            [](auto& l, auto&) {
                l[5].ND_cm3 = 4e16;
            } },
        { "donor end",
            [](auto& l, auto&) {
                l[1].ND_cm3_end = 3e18;
            } },
        { "donor grading",
            [](auto& l, auto&) {
                l[1].ND_grad_mode = "lin";
            } },
        { "acceptors",
            [](auto& l, auto&) {
                l[3].NA_cm3 = 6e17;
            } },
        { "acceptor end",
            [](auto& l, auto&) {
                l[3].NA_cm3_end = 1e18;
            } },
        { "dopant depth",
            [](auto& l, auto&) {
                l[5].dopant_depth_eV = 0.02;
            } },
        { "hole mobility",
            [](auto& l, auto&) {
                l[3].mu_p_cm2Vs = 251.0;
            } },
        { "negative zero",
            [](auto& l, auto&) {
                // Equal to 0.0 under ==, but with another sign bit, so only a bitwise comparison
                // of the layers tells them apart.
                l[2].ND_cm3 = -0.0;
            } },
        { "a layer more",
            [](auto& l, auto&) {
                l.push_back(layer("GaAs", 1.0));
            } },
        { "layer order",
            [](auto& l, auto&) {
                // Same layers and same total thickness, so the node count stays at 197 and only
                // the order differs.
                std::swap(l[4], l[5]);
            } },
        { "node count",
            [](auto&, auto& o) {
                // 98.2 / 0.25 = 392.8 rounds to 393 intervals, so 394 nodes instead of 197.
                o.dx_nm = 0.25;
            } },
        { "node limit",
            [](auto&, auto& o) {
                // Caps the 197 nodes at 50 although the spacing asked for is unchanged.
                o.max_points = 50;
            } },
        { "temperature",
            [](auto&, auto& o) {
                // Only 1e-10 K away, yet a different double: temperatures match exactly or not at
                // all.
                o.T_K = 300.0000000001;
            } },
    };
    for (const auto& c : cases) {
        StackCache cache(test_db());
        const auto kept = cache.find_or_build(*test_db(), base, base_opt);
        auto layers = base;
        auto opt = base_opt;
        c.change(layers, opt);
        const auto got = cache.find_or_build(*test_db(), layers, opt);
        EXPECT_NE(got.get(), kept.get()) << c.what;
        // The counts are read before the base stack is looked up again below, because that lookup
        // is a hit.
        EXPECT_EQ(cache.builds(), 2) << c.what;
        EXPECT_EQ(cache.hits(), 0) << c.what;
        expect_same_stack(*got, build_meshed_stack(*test_db(), layers, opt));
        // Both stay: the original is still found.
        EXPECT_EQ(cache.find_or_build(*test_db(), base, base_opt).get(), kept.get()) << c.what;
    }
}

TEST(StackCache, AnotherDatabaseIsMeshedOnItsOwnAndNotStored)
{
    StackCache cache(test_db());
    const auto layers = mixed_stack();
    const auto kept = cache.find_or_build(*test_db(), layers, {});
    // The same file loaded again is another database (the file may have changed).
    const MaterialDB other = load_materials_database(kMaterialsPath);
    const auto got = cache.find_or_build(other, layers, {});
    EXPECT_NE(got.get(), kept.get());
    // got still owns the first result, so its address cannot be reused and a different pointer
    // proves a new meshing.
    EXPECT_NE(cache.find_or_build(other, layers, {}).get(), got.get());
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.hits(), 0);
    // One for the kept stack and two for the other database: those meshings are counted though not
    // stored.
    EXPECT_EQ(cache.builds(), 3);
    expect_same_stack(*got, build_meshed_stack(other, layers, {}));
}

TEST(StackCache, LeastRecentlyUsedGoFirstWithinTheEntryAndNodeLimits)
{
    const std::vector<LayerSpec> a { layer("GaAs", 100.0, 1e17) }; // 101 nodes
    // As many nodes as a, so only the material separates the two entries.
    const std::vector<LayerSpec> b { layer("Si", 100.0, 1e17) };
    const std::vector<LayerSpec> c { layer("GaAs", 200.0, 1e17) }; // 201 nodes
    {
        StackCache cache(test_db(), 2);
        const auto pa = cache.find_or_build(*test_db(), a, {});
        const auto pb = cache.find_or_build(*test_db(), b, {});
        EXPECT_EQ(cache.find_or_build(*test_db(), a, {}).get(), pa.get()); // a is now the newest
        cache.find_or_build(*test_db(), c, {}); // drops b
        EXPECT_EQ(cache.size(), 2u);
        // Must come before the lookup of b. That one meshes b and drops the least recently used
        // entry, which would be a had it not just been used.
        EXPECT_EQ(cache.find_or_build(*test_db(), a, {}).get(), pa.get());
        // pb keeps the dropped stack alive, so the new one cannot take its address.
        EXPECT_NE(cache.find_or_build(*test_db(), b, {}).get(), pb.get());
    }
    {
        StackCache cache(test_db(), 4, 310);
        cache.find_or_build(*test_db(), a, {});
        cache.find_or_build(*test_db(), b, {});
        cache.find_or_build(*test_db(), c, {}); // 101 + 101 + 201 > 310: a goes
        // b and c remain, with 101 + 201 = 302 nodes, within the 310.
        EXPECT_EQ(cache.size(), 2u);
        const std::vector<LayerSpec> big { layer("GaAs", 400.0) }; // larger than the whole budget
        cache.find_or_build(*test_db(), big, {});
        // The 401 nodes of big exceed the limit on their own, so it is meshed and returned but not
        // stored, and b and c are not dropped for it.
        EXPECT_EQ(cache.size(), 2u);
        EXPECT_EQ(cache.builds(), 4);
    }
}

// The inputs fail for different reasons: an unknown material, a zero spacing, no layers and an
// impossible grading. Each exception reaches the caller and leaves no entry behind.
TEST(StackCache, FailedMeshingStoresNothing)
{
    StackCache cache(test_db());
    EXPECT_THROW(cache.find_or_build(*test_db(), { layer("Unobtainium", 10.0) }, {}), LookupError);
    EXPECT_THROW(
        cache.find_or_build(*test_db(), { layer("GaAs", 10.0) }, { .dx_nm = 0.0 }), InvalidValueError);
    EXPECT_THROW(cache.find_or_build(*test_db(), std::vector<LayerSpec> {}, {}), InvalidValueError);
    LayerSpec bad_log = layer("GaAs", 10.0, 0.0);
    bad_log.ND_cm3_end = 1e17; // a logarithmic grading from zero
    EXPECT_THROW(cache.find_or_build(*test_db(), { bad_log }, {}), InvalidValueError);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.hits(), 0);
}

// Entries serve only the thread the cache belongs to. A call from another thread gets a correct
// stack of its own, without a hit, a new entry or a counted build.
TEST(StackCache, AnotherThreadMeshesAfreshAndLeavesTheEntriesAlone)
{
    StackCache cache(test_db());
    const auto layers = mixed_stack();
    const auto kept = cache.find_or_build(*test_db(), layers, {});
    std::shared_ptr<const MeshedStack> from_thread;
    // Captures by reference, so the cache, the layers and the result must outlive the thread. An
    // exception leaving this lambda would end the whole test program.
    std::thread worker([&] {
        from_thread = cache.find_or_build(*test_db(), layers, {});
    });
    // from_thread may be read only after the join, which orders the worker's write before the
    // checks.
    worker.join();
    // Stops the test here on null, since the comparison at the end dereferences the pointer.
    ASSERT_TRUE(from_thread);
    EXPECT_NE(from_thread.get(), kept.get());
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.hits(), 0);
    // Still the first meshing alone, unlike a meshing for another database, which is counted.
    EXPECT_EQ(cache.builds(), 1);
    expect_same_stack(*from_thread, *kept);
}
