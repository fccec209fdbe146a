// SPDX-License-Identifier: MIT
// Material records, key canonicalisation, curves and the JSON loader.
#include "model/errors.hpp"
#include "model/materials_db.hpp"
#include "model/materials_db_internal.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <string_view>

namespace fs = std::filesystem;
using namespace quorvane;
using Json = nlohmann::ordered_json;

namespace {

// ---- _canon_key ----

struct CanonCase {
    // The key as a caller or a file might spell it, blanks and capitals included.
    const char* key;
    // The canonical name, or the same text as `key` where the spelling is not recognised.
    const char* expected;
};

class CanonKey : public testing::TestWithParam<CanonCase> { };

TEST_P(CanonKey, MapsToCanonicalName)
{
    // The key is printed between quotes because several cases differ only in surrounding blanks,
    // which would be invisible in a failure message.
    EXPECT_EQ(detail::_canon_key(GetParam().key), GetParam().expected) << "key '" << GetParam().key << "'";
}

// Recognition is uneven, so each spelling is pinned on its own: "EgEV" maps to "Eg_eV", but "EGEV"
// and "egev" come back unchanged. Blanks around a recognised key are dropped (" ND_cm3 " gives
// "ND_cm3"), while an unrecognised key keeps them ("unknown " stays "unknown "). The key "
// bgn_A_eV " counts as unrecognised, although the same name without blanks is a real parameter.
INSTANTIATE_TEST_SUITE_P(Keys, CanonKey,
    testing::Values(CanonCase { " eg ", "Eg_eV" }, CanonCase { "EG", "Eg_eV" }, CanonCase { "EgEV", "Eg_eV" },
        CanonCase { "EGEV", "EGEV" }, CanonCase { "egev", "egev" }, CanonCase { "EPS", "eps_r" },
        CanonCase { "MU_N", "mu_e" }, CanonCase { "TAU_P", "tau_h" }, CanonCase { "ALPHA", "abs_" },
        CanonCase { "DEC_EV", "DEC_EV" }, CanonCase { "Dec_eV", "Dec_eV" }, CanonCase { "EPS_R", "EPS_R" },
        CanonCase { " ND_cm3 ", "ND_cm3" }, CanonCase { "nd_cm3", "nd_cm3" }, CanonCase { "ME", "me" },
        CanonCase { "VAL", "val" }, CanonCase { "POL", "pol" }, CanonCase { " bgn_A_eV ", " bgn_A_eV " },
        CanonCase { "bgn_A_eV", "bgn_A_eV" }, CanonCase { "emo", "mu_e" }, CanonCase { "Al", "abs_" },
        CanonCase { "Eg", "Eg_eV" }, CanonCase { "dec", "dec_eV" }, CanonCase { "mu_p", "mu_h" },
        CanonCase { "unknown ", "unknown " }));

// ---- PiecewiseQuadratic ----

TEST(PiecewiseQuadratic, SharedPointTakesEarlierSegmentAndGapsTakeLast)
{
    // y = 1 on the first segment, 2 + x on the second.
    const PiecewiseQuadratic c { { { 0.0, 0.45, 1.0, 0.0, 0.0 }, { 0.45, 1.0, 2.0, 1.0, 0.0 } } };
    // Both segments contain 0.45. The first stored one gives 1, the second would give 2.45, so
    // exact equality shows which was used.
    EXPECT_EQ(c(0.45), 1.0);
    // The upper end of a segment has a small tolerance: 5e-13 past 0.45 still belongs to the first
    // segment. Rounding in a caller's composition therefore does not jump to the next polynomial.
    EXPECT_EQ(c(0.45 + 5e-13), 1.0);
    EXPECT_DOUBLE_EQ(c(0.46), 2.46);
    EXPECT_EQ(c(-0.3), 1.0); // clamped to 0
    EXPECT_DOUBLE_EQ(c(1.7), 3.0); // clamped to 1

    // A segment is written as lower x, upper x, then the constant, linear and quadratic
    // coefficients. The second one here is 20 + x², and neither covers 0 to 0.2, 0.4 to 0.6 or 0.8
    // to 1.
    const PiecewiseQuadratic gap { { { 0.2, 0.4, 10.0, 0.0, 0.0 }, { 0.6, 0.8, 20.0, 0.0, 1.0 } } };
    EXPECT_EQ(gap(0.1), 10.0); // below the first segment: first polynomial
    EXPECT_DOUBLE_EQ(gap(0.5), 20.25); // in the gap: last polynomial
    // Above the last segment its polynomial simply continues: 20 + 0.9² = 20.81. The clamp limits
    // x to 0..1, not to the ranges of the segments.
    EXPECT_DOUBLE_EQ(gap(0.9), 20.81);
    // NaN fits no segment and must come out as NaN rather than be turned into an end value by the
    // clamp.
    EXPECT_TRUE(std::isnan(gap(std::nan(""))));
}

TEST(PiecewiseQuadratic, EmptyCurveFailsOnlyWhenEvaluated)
{
    // Building a curve without segments is allowed; the failure waits until a value is asked for.
    // MaterialFind below relies on this to get a material whose curve exists but cannot answer.
    const PiecewiseQuadratic empty {};
    EXPECT_THROW(empty(0.5), LookupError);
}

// ---- records ----

BinaryMaterialFields gaas_fields()
{
    // The optional parameters, such as ioniz_c and bgn_A_eV, are left unset on purpose: the
    // failure tests need them empty. A test that wants one sets it on its own copy before building
    // the material.
    BinaryMaterialFields f;
    f.name = "GaAs";
    f.comment = "test";
    f.family = "GaAs";
    f.Eg_eV = 1.424;
    f.eps_r = 12.9;
    f.mu_e = 8500;
    f.mu_h = 400;
    return f;
}

TEST(BinaryMaterial, GetIgnoresCompositionAndHandlesOptionalAndTextFields)
{
    auto f = gaas_fields();
    f.ioniz_c = 1.5;
    const BinaryMaterial m(f);
    // "emo" is an alias that resolves to mu_e. The composition 0.3 is accepted and has no effect,
    // so callers can treat binary and ternary materials alike.
    EXPECT_EQ(m.get("emo", 0.3), 8500.0);
    EXPECT_EQ(m.get("ioniz_c"), 1.5);
    // The flag is readable as a number, 0.0 for false and 1.0 for true, although it is not a
    // numeric field.
    EXPECT_EQ(m.get("is_insulator"), 0.0);
}

TEST(BinaryMaterial, Failures)
{
    const BinaryMaterial m(gaas_fields());
    EXPECT_THROW(m.get("ioniz_c"), InvalidValueError); // unset optional (type error)
    EXPECT_THROW(m.get("bgn_A_eV"), InvalidValueError);
    EXPECT_THROW(m.get(" bgn_A_eV "), LookupError); // blanks keep the key unknown
    // Text fields are known keys without a numeric value, so they fail as an invalid value and not
    // as a failed look-up.
    EXPECT_THROW(m.get("name"), InvalidValueError);
    EXPECT_THROW(m.get("family"), InvalidValueError);
    EXPECT_THROW(m.get("comment"), InvalidValueError);
    // EXPECT_THROW checks the type alone, so the message needs a try block of its own. It must
    // quote the key that was asked for.
    try {
        m.get("nonsense");
        FAIL();
    } catch (const LookupError& e) {
        EXPECT_NE(std::string(e.what()).find("'nonsense'"), std::string::npos) << e.what();
    }
    // The flag has to be set on the fields before construction, so a second material is built
    // instead of changing `m`.
    auto ins = gaas_fields();
    ins.is_insulator = true;
    EXPECT_EQ(BinaryMaterial(ins).get("is_insulator"), 1.0);
}

/// get(key, x) fails with `message`, as a LookupError when `lookup`, else as
/// an InvalidValueError.
void expect_get_error(
    const MaterialLike& m, const char* key, std::optional<double> x, const std::string& message, bool lookup)
{
    // Failures are recorded without stopping, so one wrong case does not hide the ones after it in
    // the caller's loop. An exception of a third type is not caught here and fails the whole test.
    try {
        m.get(key, x);
        ADD_FAILURE() << "no error for " << key;
    } catch (const LookupError& e) {
        EXPECT_TRUE(lookup) << key;
        // what() gives a C string, but `message` is a std::string, so this compares the text and
        // not two addresses.
        EXPECT_EQ(e.what(), message);
    } catch (const InvalidValueError& e) {
        EXPECT_FALSE(lookup) << key;
        EXPECT_EQ(e.what(), message);
    }
}

// The message and the error kind say why there is no number.
TEST(BinaryMaterial, MessagesSayWhyThereIsNoNumber)
{
    const BinaryMaterial m(gaas_fields());
    struct Case {
        const char* key;
        std::string message;
        bool lookup;
    };
    // Three reasons, two error kinds: a known key that is unset or holds text is an invalid value,
    // and only an unknown key is a failed look-up.
    const Case cases[] = {
        { "ioniz_c", "Parameter 'ioniz_c' is not set for material 'GaAs'.", false },
        { "family", "'family' of material 'GaAs' is text, not a number.", false },
        { "nonsense", "Parameter 'nonsense' not found for material 'GaAs'.", true },
    };
    for (const auto& c : cases)
        expect_get_error(m, c.key, std::nullopt, c.message, c.lookup);
}

TernaryMaterial make_ternary()
{
    // A ternary with one curve, the gap 1.424 + 1.247 x over the full range, plus one doping and
    // one narrowing value. The other curves and bgn_N0_cm3 stay absent, which the tests below use
    // for their failure cases.
    TernaryMaterialFields f;
    f.name = "AlGaAs";
    f.family = "AlGaAs";
    f.ND_cm3 = 1e15;
    f.bgn_A_eV = 0.03;
    // Curves are stored under the canonical name, not under the short "eg" that files use.
    f.curves["Eg_eV"] = PiecewiseQuadratic { { { 0.0, 1.0, 1.424, 1.247, 0.0 } } };
    // The second map is derived from the first, so this has to come after the curves are filled
    // in; earlier it would be built from an empty map.
    f.raw_curves = TernaryMaterial::raw_curves_for(f.curves);
    return TernaryMaterial(f);
}

TEST(TernaryMaterial, DopingAndNarrowingNeedNoComposition)
{
    const auto t = make_ternary();
    // Doping and narrowing are plain numbers of the material and not curves, so they answer
    // without a composition.
    EXPECT_EQ(t.get("ND_cm3"), 1e15);
    EXPECT_EQ(t.get("bgn_A_eV"), 0.03);
    EXPECT_THROW(t.get("bgn_N0_cm3"), InvalidValueError);
    // The alias "eg" reaches the curve stored as "Eg_eV": 1.424 + 0.3741 = 1.7981.
    EXPECT_DOUBLE_EQ(t.get("eg", 0.3), 1.424 + 0.3 * 1.247);
    EXPECT_DOUBLE_EQ(t.get("eg", 1.7), 1.424 + 1.247); // clamped by the curve
    // raw_curves_for turns the canonical "Eg_eV" back into the short file spelling "eg".
    EXPECT_EQ(t.raw_curves_for(t.fields().curves).count("eg"), 1u);
}

TEST(TernaryMaterial, MessagesNameMaterialAndKeyAsPassed)
{
    const auto t = make_ternary();
    struct Case {
        const char* key;
        std::optional<double> x;
        std::string message;
        bool lookup;
    };
    // The order of the checks shows here. Without a composition "mh" fails for lack of x, even
    // though this material has no such curve; with x = 0.3 the same key is reported as not found.
    // The unset bgn_N0_cm3 needs no composition and says so even when one is given. The key is
    // quoted as passed, so " MH " keeps its blanks and capitals.
    const Case cases[] = {
        { "eg", std::nullopt, "Ternary material 'AlGaAs' requires a composition x in [0,1] for 'eg'.",
            false },
        { "mh", std::nullopt, "Ternary material 'AlGaAs' requires a composition x in [0,1] for 'mh'.",
            false },
        { "Ed_ref_cm3", std::nullopt,
            "Ternary material 'AlGaAs' requires a composition x in [0,1] for 'Ed_ref_cm3'.", false },
        { "mh", 0.3, "Parameter 'mh' not found for ternary material 'AlGaAs'.", true },
        { " MH ", 0.3, "Parameter ' MH ' not found for ternary material 'AlGaAs'.", true },
        { "bgn_N0_cm3", 0.3, "Parameter 'bgn_N0_cm3' is not set for ternary material 'AlGaAs'.", false },
    };
    // No case gives x for a curve that exists, so each one has to end in an error.
    for (const auto& c : cases)
        expect_get_error(t, c.key, c.x, c.message, c.lookup);
}

// find answers what get answers, and nullopt wherever get throws.
TEST(MaterialFind, AgreesWithGetAndNeverThrows)
{
    // One optional is set and the others are left unset, so both outcomes of an optional parameter
    // are covered below.
    auto bf = gaas_fields();
    bf.ioniz_c = 1.5;
    const BinaryMaterial b(bf);
    const auto t = make_ternary();
    TernaryMaterialFields ef;
    ef.name = "Empty";
    ef.curves["me"] = PiecewiseQuadratic {}; // a curve without segments
    // The curve without segments goes into both maps, so the key is known and the failure comes
    // from the evaluation itself.
    ef.raw_curves = TernaryMaterial::raw_curves_for(ef.curves);
    const TernaryMaterial empty_curve(ef);

    // The cases point at the materials above, which therefore have to stay alive until the loop is
    // done.
    struct Case {
        const MaterialLike* m;
        const char* key;
        std::optional<double> x;
    };
    const Case cases[] = {
        { &b, "emo", 0.3 },
        { &b, "ioniz_c", {} },
        { &b, "bgn_A_eV", {} },
        { &b, " bgn_A_eV ", {} },
        { &b, "name", {} },
        { &b, "comment", {} },
        { &b, "nonsense", {} },
        { &b, "is_insulator", {} },
        { &t, "ND_cm3", {} },
        { &t, "bgn_A_eV", {} },
        { &t, "bgn_N0_cm3", {} },
        { &t, "eg", {} },
        { &t, "eg", 0.3 },
        { &t, "eg", 1.7 },
        { &t, "mh", 0.3 },
        { &t, " MH ", 0.3 },
        { &t, "Ed_ref_cm3", {} },
        { &empty_curve, "me", 0.2 },
    };
    // get is the reference: its value, or nullopt if it throws anything, is what find has to
    // return for the same key and composition. A new case needs no expected value, only a line in
    // the table.
    for (const auto& c : cases) {
        std::optional<double> expected;
        try {
            expected = c.m->get(c.key, c.x);
        } catch (const std::exception&) {
            expected.reset();
        }
        // Declared outside the macro so that the result survives it and can be compared
        // afterwards.
        std::optional<double> found;
        EXPECT_NO_THROW(found = c.m->find(c.key, c.x)) << c.m->name() << " " << c.key;
        // Two optionals are equal when both are empty or both hold equal numbers. A case whose
        // value is NaN could not be added as it stands, because NaN differs from itself.
        EXPECT_EQ(found, expected) << c.m->name() << " '" << c.key << "'";
    }
}

TEST(MaterialKind, TypeNameFollowsTheEditorRule)
{
    const BinaryMaterial b(gaas_fields());
    const auto t = make_ternary();
    EXPECT_EQ(b.type_name(), "BinaryMaterial");
    EXPECT_EQ(t.type_name(), "TernaryMaterial");
    EXPECT_TRUE(t.is_ternary());
    // The as_ functions answer with a null pointer for the other kind instead of throwing, so
    // callers can branch on the result.
    EXPECT_NE(t.as_ternary(), nullptr);
    EXPECT_EQ(b.as_ternary(), nullptr);
    EXPECT_FALSE(t.is_insulator());
}

// ---- loader ----

class MaterialsLoader : public testing::Test {
protected:
    // Runs before each loader test, so each one starts with a folder of its own to write in.
    void SetUp() override
    {
        // The process number keeps test processes that run at the same time out of each other's
        // folder. Tests within one process use the same folder one after another.
        dir_ = fs::temp_directory_path() / ("quorvane_loader_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    // Removes the folder with all its contents, including the subfolder and the socket that some
    // tests create. It also runs after a failed ASSERT.
    void TearDown() override { fs::remove_all(dir_); }

    // Writes `text` unchanged, byte for byte as far as the stream allows, so broken JSON and NUL
    // bytes can be tested. With the default name a second call overwrites the first file: load it
    // before writing the next.
    fs::path write(const std::string& text, const std::string& name = "db.json")
    {
        const fs::path p = dir_ / name;
        // The stream is a temporary that closes at the end of this statement, so the content is on
        // disk before the path is returned.
        std::ofstream(p) << text;
        return p;
    }
    // With this overload a bare string literal would be ambiguous, since it converts to both
    // std::string and Json. That is why callers wrap literals in std::string.
    fs::path write(const Json& doc) { return write(doc.dump(1)); }

    // Gives each required parameter the value 1.0, which passes the checks for positive as well as
    // for non-negative numbers. Taking the names from BINARY_PARAMS keeps the tests valid when
    // that list grows.
    static Json binary_params()
    {
        Json p = Json::object();
        for (auto k : detail::BINARY_PARAMS)
            p[std::string(k)] = 1.0;
        return p;
    }
    // A complete, loadable binary entry. Tests copy it and spoil or add one thing, so an error can
    // be traced to that one change.
    static Json binary(const std::string& name, double eg = 1.43)
    {
        Json p = binary_params();
        p["Eg_eV"] = eg;
        return Json { { "name", name }, { "type", "binary" }, { "params", p } };
    }
    // A complete AlGaAs entry with just a gap curve, eg0 + 1.247 x. Its value at x = 0 is eg0, the
    // number the gallium arsenide gap is tied to in GaAsGapsFollowTheAlGaAsCurve.
    static Json algaas(double eg0 = 1.424)
    {
        return Json { { "name", "AlGaAs" }, { "type", "ternary" },
            { "curves",
                { { "eg", Json::array({ { { "x", { 0, 1 } }, { "coeffs", { eg0, 1.247, 0 } } } }) } } } };
    }
    // Wraps entries in a valid file head. Callers pass Json::array(...) explicitly, so that a
    // single entry stays a list of one.
    static Json doc(Json materials)
    {
        return Json { { "format", "tarvex-materials" }, { "revision", 3 },
            { "materials", std::move(materials) } };
    }

    // Holds the files of the current test; set in SetUp and deleted in TearDown.
    fs::path dir_;
};

TEST_F(MaterialsLoader, FileWithoutMaterialsIsEmpty)
{
    // A missing "materials" member counts as an empty list, while a missing or wrong "format" is
    // an error, as the first cases of the next test show.
    const auto mats = load_materials_database(write(Json { { "format", "tarvex-materials" } }));
    EXPECT_EQ(mats.size(), 0u);
}

TEST_F(MaterialsLoader, ErrorMessages)
{
    struct Case {
        // Printed with a failure, since many cases end in similar messages.
        const char* label;
        Json document;
        std::string message; // with {path} replaced
    };
    Json no_params = binary("X");
    no_params.erase("params");
    Json short_key = binary("X");
    short_key["params"].erase("Eg_eV");
    // The short name "eg" is accepted for a curve but does not stand in for "Eg_eV" among binary
    // parameters, so the parameter is still reported as missing.
    short_key["params"]["eg"] = 1.0;
    Json two_missing = binary("X");
    // Two are removed to show that the message lists all missing names at once and not just the
    // first.
    two_missing["params"].erase("pol");
    two_missing["params"].erase("abs_");
    Json quaternary = binary("Q");
    quaternary["type"] = "quaternary";
    Json no_type = binary("N");
    no_type.erase("type");
    Json null_type = binary("N");
    // An explicit null and an absent type both lead to the text "None" in the message.
    null_type["type"] = nullptr;
    Json num_type = binary("N");
    num_type["type"] = 4;
    Json null_param = binary("X");
    null_param["params"]["me"] = nullptr;
    Json text_param = binary("X");
    text_param["params"]["me"] = "heavy";
    Json bgn_null = algaas();
    bgn_null["bgn_A_eV"] = nullptr;
    Json seg_short = algaas();
    // One number instead of the two that a range needs. Numbers beyond those needed are ignored,
    // as TernaryCurvesLaterKeyWinsAndExtraNumbersIgnored shows.
    seg_short["curves"]["eg"][0]["x"] = Json::array({ 0 });
    Json seg_no_coeffs = algaas();
    seg_no_coeffs["curves"]["eg"][0].erase("coeffs");
    Json empty_gap = algaas();
    empty_gap["curves"]["eg"] = Json::array();
    Json no_gap = algaas();
    // Replaces the whole set of curves, so the gap curve is gone and a valid permittivity remains.
    // An AlGaAs entry without a gap is refused at load, with the same message that get gives for a
    // missing curve.
    no_gap["curves"] = { { "er", Json::array({ { { "x", { 0, 1 } }, { "coeffs", { 12.9, 0, 0 } } } }) } };
    // Values the solver cannot mean: refused at load, naming material and key.
    const auto with_param = [&](const char* key, Json v) {
        // Sets one parameter of a valid binary. The key may also be an optional one that
        // binary_params leaves out, such as ioniz_c.
        Json b = binary("X");
        b["params"][key] = std::move(v);
        return b;
    };
    const auto with_curve = [&](const char* key, Json x, Json coeffs) {
        // Adds a curve of one segment to the valid alloy, or replaces its gap curve when the key
        // is "eg".
        Json t = algaas();
        t["curves"][key] = Json::array({ { { "x", std::move(x) }, { "coeffs", std::move(coeffs) } } });
        return t;
    };
    Json nan_doping = algaas();
    // NaN travels as text because JSON has no literal for it; the loader reads numbers from text.
    nan_doping["doping"] = { { "ND_cm3", "nan" } };
    Json nan_narrowing = algaas();
    nan_narrowing["bgn_A_eV"] = "NaN";
    const auto insulator_with_mass = [&](double me) {
        Json b = binary("Ox");
        // The flag belongs to the entry itself and not to "params".
        b["is_insulator"] = true;
        b["params"]["me"] = me;
        return b;
    };
    const auto with_curves = [&](const char* key, Json segments) {
        // Like with_curve, but takes the whole list of segments, for cases with several segments
        // or none.
        Json t = algaas();
        t["curves"][key] = std::move(segments);
        return t;
    };
    const auto segment = [](double xmin, double xmax, double a0, double a1) {
        return Json { { "x", { xmin, xmax } }, { "coeffs", { a0, a1, 0 } } };
    };
    // Positive on both segments' own ranges; at 0.45, in the gap, the second gives -1.
    const Json gap_between =
        with_curves("er", Json::array({ segment(0, 0.4, 12.9, 0), segment(0.5, 1, -19, 40) }));
    // At 0.5 the first segment wins; just after it the second gives -0.5 at 0.55.
    const Json jump = with_curves("er", Json::array({ segment(0, 0.5, 12.9, 0), segment(0.5, 1, -6, 10) }));
    // Stored first: 5 from `start` to 1; stored second: 13 - 20 x on 0..0.8,
    // which is negative above 0.65.
    const auto overlap_from = [&](double start) {
        // With start = 0.7 the stretch from 0.65 to 0.7 is covered by the second segment alone,
        // where it is already negative: just below 0.7 it gives 13 - 14 = -1. From 0.7 on, the
        // first segment takes over with 5.
        return with_curves("er", Json::array({ segment(start, 1, 5, 0), segment(0, 0.8, 13, -20) }));
    };

    // Messages quote the key as the file spells it ("EPS", "emo"). Text that reads as a finite
    // number is shown as that number ("-400" gives -400.0), non-finite text is quoted. Curves are
    // judged at their extremes as well as their ends: 1 - 4x + 4x² is 1 at both ends but 0 at x =
    // 0.5. Three finite coefficients of 1e308 add up to more than a double can hold, so the value
    // at x = 1 is infinite.
    const Case cases[] = {
        { "format capitals", Json { { "format", "Tarvex-Materials" }, { "materials", Json::array() } },
            "{path}: not a tarvex-materials file" },
        { "format missing", Json { { "materials", Json::array() } }, "{path}: not a tarvex-materials file" },
        { "missing params", doc(Json::array({ no_params })), "X: missing key 'params'" },
        { "short key in params", doc(Json::array({ short_key })), "X: missing binary parameters ['Eg_eV']" },
        { "two missing", doc(Json::array({ two_missing })), "X: missing binary parameters ['pol', 'abs_']" },
        { "quaternary", doc(Json::array({ quaternary })), "Q: unknown material type 'quaternary'" },
        { "no type", doc(Json::array({ no_type })), "N: unknown material type None" },
        { "null type", doc(Json::array({ null_type })), "N: unknown material type None" },
        { "number type", doc(Json::array({ num_type })), "N: unknown material type 4" },
        { "null parameter", doc(Json::array({ null_param })), "X: parameter 'me' is not a number: null" },
        { "text parameter", doc(Json::array({ text_param })), "X: parameter 'me' is not a number: 'heavy'" },
        { "null narrowing", doc(Json::array({ bgn_null })), "AlGaAs: 'bgn_A_eV' is not a number: null" },
        { "segment x short", doc(Json::array({ seg_short })),
            "AlGaAs: curve 'eg' segment 1: 'x' needs at least 2 numbers" },
        { "segment no coeffs", doc(Json::array({ seg_no_coeffs })),
            "AlGaAs: curve 'eg' segment 1: missing key 'coeffs'" },
        { "AlGaAs without gap curve", doc(Json::array({ no_gap })),
            "Parameter 'eg' not found for ternary material 'AlGaAs'." },
        { "AlGaAs gap curve empty", doc(Json::array({ empty_gap })), "AlGaAs: curve 'eg' has no segments" },
        { "nan permittivity", doc(Json::array({ with_param("eps_r", "nan") })),
            "X: parameter 'eps_r' is not a finite number: 'nan'" },
        { "text too large for a double", doc(Json::array({ with_param("eps_r", "1e999") })),
            "X: parameter 'eps_r' is not a finite number: '1e999'" },
        { "nan doping of a binary", doc(Json::array({ with_param("NA_cm3", " NaN ") })),
            "X: parameter 'NA_cm3' is not a finite number: ' NaN '" },
        { "nan optional parameter", doc(Json::array({ with_param("ioniz_c", "nan") })),
            "X: parameter 'ioniz_c' is not a finite number: 'nan'" },
        { "zero electron mass", doc(Json::array({ with_param("me", 0) })),
            "X: parameter 'me' is not a positive number: 0.0" },
        { "negative heavy-hole mass", doc(Json::array({ with_param("mh", -0.5) })),
            "X: parameter 'mh' is not a positive number: -0.5" },
        { "negative light-hole mass", doc(Json::array({ with_param("mlh", "-0.1") })),
            "X: parameter 'mlh' is negative: -0.1" },
        { "negative permittivity", doc(Json::array({ with_param("eps_r", -12.9) })),
            "X: parameter 'eps_r' is not a positive number: -12.9" },
        { "zero density-of-states mass", doc(Json::array({ with_param("mh_dos", 0.0) })),
            "X: parameter 'mh_dos' is not a positive number: 0.0" },
        { "nan alloy doping", doc(Json::array({ nan_doping })),
            "AlGaAs: doping 'ND_cm3' is not a finite number: 'nan'" },
        { "nan alloy narrowing", doc(Json::array({ nan_narrowing })),
            "AlGaAs: 'bgn_A_eV' is not a finite number: 'NaN'" },
        { "nan coefficient", doc(Json::array({ with_curve("er", { 0, 1 }, { 12.9, "nan", 0 }) })),
            "AlGaAs: curve 'er' segment 1: 'coeffs' element 2 is not a finite number: 'nan'" },
        { "infinite range", doc(Json::array({ with_curve("ed", { 0, "inf" }, { 0.005, 0, 0 }) })),
            "AlGaAs: curve 'ed' segment 1: 'x' element 2 is not a finite number: 'inf'" },
        { "alloy mass reaching zero at x = 1",
            doc(Json::array({ with_curve("me", { 0, 1 }, { 0.063, -0.063, 0 }) })),
            "AlGaAs: curve 'me' is not a positive number at x = 1.0: 0.0" },
        { "alloy permittivity dipping to zero inside",
            doc(Json::array({ with_curve("EPS", { 0, 1 }, { 1, -4, 4 }) })),
            "AlGaAs: curve 'EPS' is not a positive number at x = 0.5: 0.0" },
        { "alloy mass negative at x = 0", doc(Json::array({ with_curve("mh", { 0, 1 }, { -0.1, 1, 0 }) })),
            "AlGaAs: curve 'mh' is not a positive number at x = 0.0: -0.1" },
        // Negative values of quantities that cannot be negative.
        { "negative gap", doc(Json::array({ with_param("Eg_eV", -1) })),
            "X: parameter 'Eg_eV' is negative: -1.0" },
        { "negative electron mobility", doc(Json::array({ with_param("mu_e", -8500) })),
            "X: parameter 'mu_e' is negative: -8500.0" },
        { "negative hole mobility as text", doc(Json::array({ with_param("mu_h", "-400") })),
            "X: parameter 'mu_h' is negative: -400.0" },
        { "alloy mobility negative at x = 1",
            doc(Json::array({ with_curve("emo", { 0, 1 }, { 8500, -9000, 0 }) })),
            "AlGaAs: curve 'emo' is negative at x = 1.0: -500.0" },
        { "alloy gap negative at x = 0", doc(Json::array({ with_curve("eg", { 0, 1 }, { -0.1, 1, 0 }) })),
            "AlGaAs: curve 'eg' is negative at x = 0.0: -0.1" },
        // A Mott reference density may be infinite, not NaN or negative.
        { "nan reference density", doc(Json::array({ with_param("Ed_ref_cm3", "nan") })),
            "X: parameter 'Ed_ref_cm3' is not a number: 'nan'" },
        { "negative reference density", doc(Json::array({ with_param("Ea_ref_cm3", "-inf") })),
            "X: parameter 'Ea_ref_cm3' is negative: '-inf'" },
        // Only an insulator's masses may be zero, and never negative.
        { "negative insulator mass", doc(Json::array({ insulator_with_mass(-0.5) })),
            "Ox: parameter 'me' is negative: -0.5" },
        // The segment the evaluation uses inside a gap between segments (the
        // last one) and just after a jump (the next one) is checked there.
        { "permittivity negative in a gap between segments", doc(Json::array({ gap_between })),
            "AlGaAs: curve 'er' is not a positive number at x = 0.400000000001: -2.99999999996" },
        { "permittivity negative just after a jump", doc(Json::array({ jump })),
            "AlGaAs: curve 'er' is not a positive number at x = 0.500000000001: -0.99999999999" },
        // Overlapping segments: the first stored segment that contains x
        // gives the value, also where a later stored one starts earlier.
        { "permittivity negative where only the later stored segment applies",
            doc(Json::array({ overlap_from(0.7) })),
            "AlGaAs: curve 'er' is not a positive number at x = 0.699999999999: -0.99999999998" },
        // Finite coefficients whose value overflows.
        { "gap curve overflowing", doc(Json::array({ with_curve("eg", { 0, 1 }, { 1e308, 1e308, 1e308 }) })),
            "AlGaAs: curve 'eg' is not a finite number at x = 1.0: inf" },
        { "offset curve overflowing",
            doc(Json::array({ with_curve("dec", { 0, 1 }, { -1e308, -1e308, 0 }) })),
            "AlGaAs: curve 'dec' is not a finite number at x = 1.0: -inf" },
        { "empty mass curve", doc(Json::array({ with_curves("me", Json::array()) })),
            "AlGaAs: curve 'me' has no segments" },
    };
    // Each document goes through a real file, so reading, parsing and checking are all exercised
    // together.
    for (const auto& c : cases) {
        const fs::path p = write(c.document);
        std::string expected = c.message;
        // The path is known only at run time, so the message carries a mark that is filled in
        // here; 6 is the length of "{path}". Messages without the mark are compared as they are.
        if (auto pos = expected.find("{path}"); pos != std::string::npos)
            expected.replace(pos, 6, p.string());
        try {
            load_materials_database(p);
            // Non-fatal, so the remaining cases still run when one document loads by mistake.
            ADD_FAILURE() << c.label << ": no error";
        } catch (const Error& e) {
            // The common base type is caught because just the wording matters here; the next test
            // checks the kinds.
            EXPECT_EQ(e.what(), expected) << c.label;
        }
    }
}

TEST_F(MaterialsLoader, ErrorKinds)
{
    // A missing "name" leaves nothing to put in front of a message as the material, so this test
    // checks the kind of error alone.
    Json no_name = binary("X");
    no_name.erase("name");
    Json no_curves = algaas();
    no_curves.erase("curves");
    EXPECT_THROW(load_materials_database(write(doc(Json::array({ no_name })))), LookupError);
    EXPECT_THROW(load_materials_database(write(doc(Json::array({ no_curves })))), LookupError);
    EXPECT_THROW(load_materials_database(write(std::string("{ not json"))), InvalidValueError);
    // Valid JSON, but a list at the top where an object is needed: an invalid value, the same kind
    // as broken JSON.
    EXPECT_THROW(load_materials_database(write(std::string("[1, 2]"))), InvalidValueError);
    EXPECT_THROW(load_materials_database(dir_ / "absent.json"), MissingFileError);
    // A folder exists, so it is not reported as missing. It gets its own message because the name
    // alone looks like a file.
    fs::create_directories(dir_ / "folder.json");
    try {
        load_materials_database(dir_ / "folder.json");
        ADD_FAILURE() << "a folder loaded";
    } catch (const Error& e) {
        EXPECT_EQ(
            e.what(), "The materials file " + (dir_ / "folder.json").string() + " is a folder, not a file");
    }
}

// What broke: "Could not open the materials file <path>" dropped the system's
// reason. A socket is a file that exists and cannot be opened, even by root.
TEST_F(MaterialsLoader, OpenFailureGivesTheSystemsReason)
{
    // bind creates the socket's entry in the test folder, so the path has to be inside dir_ to be
    // removed with it.
    const fs::path sock = dir_ / "socket.json";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The empty braces zero the whole structure, including the bytes of sun_path after the copied
    // name.
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // sun_path is a short fixed array, and a long temporary folder could exceed it. The strict
    // comparison leaves one byte for the terminating NUL that strcpy adds.
    ASSERT_LT(sock.string().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sock.c_str());
    // After this call the file exists. The socket needs no listen, because the test opens the path
    // as a file and does not connect to it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    try {
        load_materials_database(sock);
        ADD_FAILURE() << "a socket loaded";
    } catch (const Error& e) {
        // Opening a socket's path as a file fails with ENXIO. The text is taken from strerror, so
        // the test does not depend on the wording of the C library.
        EXPECT_EQ(
            e.what(), "Could not open the materials file " + sock.string() + ": " + std::strerror(ENXIO));
    }
    ::close(fd);
}

TEST_F(MaterialsLoader, EntryDefaultsTypeCaseAndNumbersFromText)
{
    Json b = binary("X");
    // The type is matched without regard to case, unlike "format", where "Tarvex-Materials" is
    // refused.
    b["type"] = "Binary";
    // Numbers may be given as text, with blanks around them.
    b["params"]["me"] = " 0.067 ";
    b["params"]["ioniz_c"] = "1.5";
    b["params"]["comment"] = "ignored";
    b["comment"] = "ignored too";
    const auto mats = load_materials_database(write(doc(Json::array({ b }))));
    const auto* m = mats.at("X").as_binary();
    ASSERT_NE(m, nullptr);
    // Without a "family" member the material's own name is used.
    EXPECT_EQ(m->family(), "X");
    // Neither of the two comments reaches the record: the one in "params" is not taken for a
    // parameter, and the one in the entry is not copied.
    EXPECT_EQ(m->comment(), "");
    EXPECT_EQ(m->fields().me, 0.067);
    EXPECT_EQ(m->fields().ioniz_c, 1.5);
    // An optional parameter that the file does not mention stays empty instead of becoming 0, so
    // get can report it as not set.
    EXPECT_FALSE(m->fields().bgn_N0_cm3.has_value());
    EXPECT_FALSE(m->is_insulator());
}

TEST_F(MaterialsLoader, TernaryCurvesLaterKeyWinsAndExtraNumbersIgnored)
{
    Json t = algaas();
    // "eg" and "Eg_eV" are the same curve, and the one later in the file wins. The ordered Json
    // type writes this one last; a type that sorts its keys would put "Eg_eV" first and reverse
    // the result. The third range number 9 and the fourth coefficient 7 are extras that get
    // dropped.
    t["curves"]["Eg_eV"] = Json::array({ { { "x", { 0, 0.45, 9 } }, { "coeffs", { 2.0, 0, 0, 7 } } } });
    t["doping"] = { { "ND_cm3", "1e16" }, { "bgn_A_eV", 0.5 } };
    // Narrowing values count when they stand directly in the entry, so this one is read, while the
    // one inside "doping" above is not.
    t["bgn_N0_cm3"] = 1e18;
    const auto mats = load_materials_database(write(doc(Json::array({ t }))));
    const auto* m = mats.at("AlGaAs").as_ternary();
    ASSERT_NE(m, nullptr);
    // A reference into the loaded database, valid as long as `mats` is.
    const auto& curve = m->fields().curves.at("Eg_eV");
    ASSERT_EQ(curve.segments.size(), 1u);
    EXPECT_EQ(curve.segments[0], (QuadSegment { 0, 0.45, 2.0, 0, 0 }));
    // The map with the short names has to show the winning curve too, not the earlier "eg" from
    // the file.
    EXPECT_EQ(m->fields().raw_curves.at("eg"), curve);
    EXPECT_EQ(m->fields().ND_cm3, 1e16);
    // Doping that is not given is 0, a plain number and not an empty optional.
    EXPECT_EQ(m->fields().NA_cm3, 0.0);
    EXPECT_FALSE(m->fields().bgn_A_eV.has_value()); // inside "doping" it does not count
    EXPECT_EQ(m->fields().bgn_N0_cm3, 1e18);
}

TEST_F(MaterialsLoader, GaAsGapsFollowTheAlGaAsCurve)
{
    // The alloy is listed last on purpose: the tie has to work whatever the order of the entries,
    // so it cannot depend on the alloy being read first.
    const auto tied = load_materials_database(write(doc(
        Json::array({ binary("GaAs", 1.43), binary("SIGaAs", 1.43), binary("InP", 1.43), algaas(1.424) }))));
    // The curve at x = 0 gives 1.424, which replaces the 1.43 of the entry. "InP" has the same
    // number in the file and keeps it, so the tie goes by name.
    EXPECT_EQ(tied.at("GaAs").get("Eg_eV"), 1.424);
    EXPECT_EQ(tied.at("SIGaAs").get("Eg_eV"), 1.424);
    EXPECT_EQ(tied.at("InP").get("Eg_eV"), 1.43);
    EXPECT_EQ(tied.names(), (std::vector<std::string> { "GaAs", "SIGaAs", "InP", "AlGaAs" }));

    // Without an AlGaAs entry there is nothing to follow, and the stored gap stands.
    const auto free = load_materials_database(write(doc(Json::array({ binary("GaAs", 1.43) }))));
    EXPECT_EQ(free.at("GaAs").get("Eg_eV"), 1.43);
}

TEST_F(MaterialsLoader, DuplicateNameReplacesInPlace)
{
    const auto mats = load_materials_database(
        write(doc(Json::array({ binary("A", 1.0), binary("B", 2.0), binary("A", 3.0) }))));
    // "A" keeps its first position but carries the data of its last entry, so a repeated name
    // neither adds a record nor changes the order.
    EXPECT_EQ(mats.names(), (std::vector<std::string> { "A", "B" }));
    EXPECT_EQ(mats.at("A").get("Eg_eV"), 3.0);
}

TEST_F(MaterialsLoader, LegacyNamesResolveOnLookupOnly)
{
    // Stored under one name; the two older names checked next both have to find it.
    const auto mats = load_materials_database(write(doc(Json::array({ binary("MnTe_NiAs", 1.27) }))));
    EXPECT_TRUE(mats.contains("MnTe"));
    EXPECT_TRUE(mats.contains("B8-MnTe"));
    EXPECT_FALSE(mats.contains("B8-MgTe"));
    // The record keeps its stored name when it is reached through an older one, so name() can
    // differ from the key used.
    EXPECT_EQ(mats.at("MnTe").name(), "MnTe_NiAs");
    EXPECT_EQ(mats.names(), (std::vector<std::string> { "MnTe_NiAs" }));
    // get answers an unknown name with a null pointer, where at throws.
    EXPECT_EQ(mats.get("B8-MgTe"), nullptr);
    try {
        mats.at("B8-MgTe");
        FAIL();
    } catch (const LookupError& e) {
        // Both sides are C strings here, so EXPECT_STREQ compares the text; EXPECT_EQ would
        // compare addresses.
        EXPECT_STREQ(e.what(), "Material 'B8-MgTe' not found in the materials database.");
    }

    // A stored "MnTe" wins over the legacy mapping.
    const auto direct =
        load_materials_database(write(doc(Json::array({ binary("MnTe_NiAs", 1.27), binary("MnTe", 9.0) }))));
    // 9.0 is the gap of the entry stored as "MnTe"; 1.27 would mean the older-name rule had been
    // applied before the stored names.
    EXPECT_EQ(direct.at("MnTe").get("Eg_eV"), 9.0);
}

// Zero and negative values stay allowed where they mean something (offsets,
// doping, binding energies); only permittivities and masses must be positive.
TEST_F(MaterialsLoader, ZeroOffsetsDopingAndEnergiesLoad)
{
    // Positive defaults everywhere else, so a refusal could come only from the values set below.
    Json b = binary("X");
    for (const char* k : { "dec_eV", "Ed_eV", "Ea_eV", "ND_cm3", "NA_cm3", "mu_e", "tau_e", "pol", "abs_" })
        b["params"][k] = 0.0;
    // Replaces the 0 from the loop: a band offset may be negative as well as zero.
    b["params"]["dec_eV"] = -0.3;
    Json t = algaas();
    // The two pieces do not meet at 0.45: the first gives 0.10035, the second about 0.3784. A jump
    // is allowed as long as the curve stays positive on both sides.
    t["curves"]["me"] = Json::array({ { { "x", { 0, 0.45 } }, { "coeffs", { 0.063, 0.083, 0 } } },
        { { "x", { 0.45, 1 } }, { "coeffs", { 0.4086374, -0.067305, 0 } } } });
    t["curves"]["dec"] = Json::array({ { { "x", { 0, 1 } }, { "coeffs", { 0, -1, 0 } } } });
    const auto mats = load_materials_database(write(doc(Json::array({ b, t }))));
    EXPECT_EQ(mats.at("X").get("dec_eV"), -0.3);
    // x = 1 lies in the second piece, so the mass is 0.3413324.
    EXPECT_DOUBLE_EQ(mats.at("AlGaAs").get("me", 1.0), 0.4086374 - 0.067305);
}

// What broke: every non-finite number was refused, also where it has a
// meaning: a non-finite binding energy takes that level out of partial
// ionisation, an infinite Mott reference density leaves the isolated-dopant
// statistics unblended. The per-user file with such a value was then offered
// for replacement by the shipped one.
TEST_F(MaterialsLoader, NonFiniteValuesWithAMeaningLoad)
{
    const double inf = std::numeric_limits<double>::infinity();
    Json b = binary("X");
    // The four binding energies get NaN and both infinities, in different spellings and one with
    // blanks, so the reading of each form is checked along with its acceptance.
    b["params"]["Ed_eV"] = "nan";
    b["params"]["Ea_eV"] = "-inf";
    b["params"]["Edd_eV"] = " Infinity ";
    b["params"]["Eda_eV"] = "NaN";
    // Infinity is accepted here, whereas ErrorMessages shows that NaN and minus infinity are
    // refused for the same two parameters.
    b["params"]["Ed_ref_cm3"] = "inf";
    b["params"]["Ea_ref_cm3"] = "1e999"; // too large for a double: +inf
    // An insulator's masses are never used: zero is accepted there.
    Json ox = binary("Ox");
    // This flag is what permits the zeros below; for the semiconductor "X" a zero "me" is refused.
    ox["is_insulator"] = true;
    for (const char* k : { "me", "mh", "mlh", "mh_dos" })
        ox["params"][k] = 0;
    const auto mats = load_materials_database(write(doc(Json::array({ b, ox }))));
    const auto& f = mats.at("X").as_binary()->fields();
    // Needs isnan, because NaN compares unequal to everything, itself included.
    EXPECT_TRUE(std::isnan(f.Ed_eV));
    EXPECT_EQ(f.Ea_eV, -inf);
    EXPECT_EQ(f.Edd_eV, inf);
    EXPECT_TRUE(std::isnan(f.Eda_eV));
    EXPECT_EQ(f.Ed_ref_cm3, inf);
    EXPECT_EQ(f.Ea_ref_cm3, inf);
    const auto& o = mats.at("Ox").as_binary()->fields();
    EXPECT_EQ(o.me, 0.0);
    EXPECT_EQ(o.mh_dos, 0.0);
}

// What broke: values with a meaning failed the whole file, which the start-up
// check then offered to replace: a negative lifetime or any other number of a
// parameter that is only stored, a material's own doping of 0 or less (no
// default doping), a semiconductor without light holes.
TEST_F(MaterialsLoader, StoredOnlyParametersNoDefaultDopingAndNoLightHolesLoad)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Each value set below would be refused for some other parameter, so this test marks where the
    // checks have to stay lenient. Tightening a check for all parameters at once fails here.
    Json b = binary("X");
    b["params"]["tau_e"] = -1e-9;
    b["params"]["tau_h"] = "nan";
    b["params"]["pol"] = "-inf";
    b["params"]["abs_"] = "1e999";
    b["params"]["Ndd_cm3"] = -1e16;
    b["params"]["Nda_cm3"] = "NaN";
    b["params"]["Edd_eV"] = -0.5;
    b["params"]["Eda_eV"] = "inf";
    b["params"]["ND_cm3"] = -1e17;
    b["params"]["NA_cm3"] = -0.0;
    // Zero is allowed for the light-hole mass of a semiconductor, although "me", "mh" and "mh_dos"
    // have to be positive. A negative one is still refused.
    b["params"]["mlh"] = 0;
    Json t = algaas();
    // Alloy doping is as free as that of a binary as regards sign, but a NaN "ND_cm3" is refused,
    // so the NaN goes to "Ndd_cm3".
    t["doping"] = { { "ND_cm3", -1e17 }, { "NA_cm3", -2.0 }, { "Ndd_cm3", "nan" }, { "Nda_cm3", -1e15 } };
    // Curves no computation reads keep whatever numbers they hold.
    t["curves"]["tn"] = Json::array({ { { "x", { 0, 1 } }, { "coeffs", { -1, "nan", 0 } } } });
    // An infinite range end and a sum that overflows are both errors for the gap or the electron
    // affinity-like curves checked in ErrorMessages; "al" is exempt from both checks.
    t["curves"]["al"] = Json::array({ { { "x", { 0, "inf" } }, { "coeffs", { 1e308, 1e308, 1e308 } } } });
    t["curves"]["mlh"] = Json::array({ { { "x", { 0, 1 } }, { "coeffs", { 0, 0, 0 } } } });
    // Where the earlier stored segment applies, the later one's negative values are never given.
    const auto segment = [](double xmin, double xmax, double a0, double a1) {
        return Json { { "x", { xmin, xmax } }, { "coeffs", { a0, a1, 0 } } };
    };
    // The second segment falls below zero above 0.65, but the first one has taken over from 0.5
    // on. Just below 0.5 the second still gives about 3, so the curve as evaluated stays positive.
    t["curves"]["er"] = Json::array({ segment(0.5, 1, 5, 0), segment(0, 0.8, 13, -20) });
    const auto mats = load_materials_database(write(doc(Json::array({ b, t }))));
    const auto& f = mats.at("X").as_binary()->fields();
    EXPECT_EQ(f.tau_e, -1e-9);
    EXPECT_TRUE(std::isnan(f.tau_h));
    EXPECT_EQ(f.pol, -inf);
    EXPECT_EQ(f.abs_, inf);
    EXPECT_EQ(f.Ndd_cm3, -1e16);
    EXPECT_TRUE(std::isnan(f.Nda_cm3));
    EXPECT_EQ(f.Edd_eV, -0.5);
    EXPECT_EQ(f.Eda_eV, inf);
    EXPECT_EQ(f.ND_cm3, -1e17);
    EXPECT_EQ(f.mlh, 0.0);
    const auto& a = mats.at("AlGaAs");
    EXPECT_EQ(a.get("ND_cm3"), -1e17);
    EXPECT_EQ(a.get("NA_cm3"), -2.0);
    EXPECT_TRUE(std::isnan(a.get("Ndd_cm3")));
    // "tau_e" resolves to the curve written as "tn", and its NaN coefficient makes the value at
    // 0.5 NaN.
    EXPECT_TRUE(std::isnan(a.get("tau_e", 0.5)));
    EXPECT_EQ(a.get("mlh", 0.3), 0.0);
    // 0.7 lies in both segments: the first stored gives 5, the second would give 13 - 14 = -1. At
    // 0.2 just the second applies, with 13 - 4 = 9.
    EXPECT_EQ(a.get("er", 0.7), 5.0);
    EXPECT_EQ(a.get("er", 0.2), 9.0);
}

// What broke: the JSON reader ends the text at a NUL byte, so junk after one
// was ignored while the same junk without it was refused.
TEST_F(MaterialsLoader, NulByteIsRefusedWithItsPlace)
{
    const std::string valid = "{\"format\": \"tarvex-materials\",\n \"materials\": []}";
    struct Case {
        const char* label;
        std::string text;
        std::string where;
    };
    // The explicit lengths matter: a std::string made from a plain literal would end at the NUL
    // and the test would contain none. In the last case the two bytes of the accented letter count
    // as one column, which gives 39; counting bytes would give 40.
    const Case cases[] = {
        { "junk after a NUL", valid + std::string("\0junk", 5), "line 2, column 18" },
        { "a NUL alone at the end", valid + std::string(1, '\0'), "line 2, column 18" },
        { "a NUL between members", "{\"format\": \"tarvex-materials\",\n" + std::string(1, '\0') + "}",
            "line 2, column 1" },
        { "a NUL in a text after a non-ASCII letter",
            std::string("{\"format\": \"tarvex-materials\", \"d\": \"\xc3\xa9") + std::string(1, '\0')
                + "\"}",
            "line 1, column 39" },
    };
    for (const auto& c : cases) {
        const fs::path p = write(c.text);
        try {
            load_materials_database(p);
            ADD_FAILURE() << c.label << ": loaded";
        } catch (const InvalidValueError& e) {
            // The place is given as line and column, because a NUL is invisible in most editors.
            EXPECT_EQ(e.what(), p.string() + ": not valid JSON (a NUL byte at " + c.where + ")") << c.label;
        }
    }
    // The same junk without a NUL is refused too, and the unchanged text loads, so the refusals
    // above come from the added bytes.
    EXPECT_THROW(load_materials_database(write(valid + "junk")), InvalidValueError);
    EXPECT_NO_THROW(load_materials_database(write(valid)));
}

// What broke: a file nested a million levels deep overflowed the stack while
// it was read. Reading stops at 512 levels, before anything deeper is built.
TEST_F(MaterialsLoader, DeepNestingIsRefusedWithItsPlace)
{
    // Far beyond the limit, so that code which recurses once per level before checking the depth
    // would run out of stack instead of giving an error.
    constexpr std::size_t levels = 1'000'000;
    // Brackets inside a text do not count; the deep value is on line 3.
    const std::string text = "{\"format\": \"tarvex-materials\",\n \"description\": \"[{[\\\"\",\n \"x\": "
        + std::string(levels, '[') + std::string(levels, ']') + "}";
    const fs::path p = write(text);
    try {
        load_materials_database(p);
        ADD_FAILURE() << "a file nested " << levels << " levels deep loaded";
    } catch (const InvalidValueError& e) {
        // The top-level object is level 1, so the 512th '[' opens level 513.
        EXPECT_EQ(e.what(),
            p.string() + ": lists and objects are nested more than 512 levels deep (line 3, column 518)");
    }

    // The limit itself: 512 levels read, 513 do not.
    const auto nested = [&](std::size_t depth) {
        // The top-level object is one level, the value of "x" the others.
        return write("{\"format\": \"tarvex-materials\", \"x\": " + std::string(depth - 1, '[')
            + std::string(depth - 1, ']') + "}");
    };
    // The top-level object plus 511 lists make exactly 512 levels, and one list more is too many.
    EXPECT_NO_THROW(load_materials_database(nested(512)));
    EXPECT_THROW(load_materials_database(nested(513)), InvalidValueError);
    const std::string objects = "{\"format\": \"tarvex-materials\", \"x\": ";
    std::string deep_objects = objects;
    // Objects count as levels just like lists: 600 of them inside the top-level one make 601,
    // which is also why 601 closing braces follow.
    for (int i = 0; i < 600; ++i)
        deep_objects += "{\"a\": ";
    deep_objects += "1" + std::string(601, '}');
    EXPECT_THROW(load_materials_database(write(deep_objects)), InvalidValueError);
}

TEST(MaterialsJson, MembersKeepFileOrderAndALaterDuplicateWinsInPlace)
{
    // Small objects and large ones (past the size where members are indexed).
    for (int n : { 3, 200 }) {
        std::string text = "{";
        for (int i = 0; i < n; ++i)
            text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
        // Repeats "k1" before "k0", the reverse of their first order, so moving a repeated member
        // to the end would show up in the loop below. The inner object has a duplicate as well.
        text += R"("k1": {"replaced": [1, {"k1": 2, "k1": 3}]}, "k0": "again", "last": null})";
        const Json v = detail::parse_materials_json(text, "t.json");
        // n numbered members plus "last"; the two repeats add none.
        ASSERT_EQ(v.size(), static_cast<std::size_t>(n + 1)) << n;
        std::size_t i = 0;
        for (const auto& [key, value] : v.items()) {
            const std::string expected = i < static_cast<std::size_t>(n) ? "k" + std::to_string(i) : "last";
            EXPECT_EQ(key, expected) << n;
            ++i;
        }
        // The later value replaces the number 0, also when its type is different.
        EXPECT_EQ(v.at("k0"), "again");
        // The duplicate rule holds at each depth: the inner object ends with a single "k1" of 3.
        EXPECT_EQ(v.at("k1"), Json::parse(R"({"replaced": [1, {"k1": 3}]})"));
        EXPECT_EQ(v.at("k2"), 2);
        EXPECT_TRUE(v.at("last").is_null());
    }
    // Errors keep the file name and the reader's reason.
    try {
        // The comma before the closing brace is what makes this invalid.
        detail::parse_materials_json("{\"a\": 1,}", "t.json");
        FAIL();
    } catch (const InvalidValueError& e) {
        // rfind with start position 0 can match only at the beginning, so this tests a prefix. The
        // rest of the reader's message is left open, as its wording belongs to the library.
        EXPECT_EQ(
            std::string(e.what()).rfind("t.json: not valid JSON ([json.exception.parse_error.101]", 0), 0u)
            << e.what();
    }
    // A second value after the first is an error, and so is an empty text: exactly one value is
    // expected.
    EXPECT_THROW(detail::parse_materials_json("[1] 2", "t.json"), InvalidValueError);
    EXPECT_THROW(detail::parse_materials_json("", "t.json"), InvalidValueError);
}

// What broke: the member index probed on the low bits of std::hash, which is
// the same in every run, so a file of names chosen to share them read in
// quadratic time. The index hash is keyed by the process.
TEST(MaterialsJson, MemberIndexSpreadsNamesThatShareTheLowBitsOfStdHash)
{
    // A mask for the lowest 16 bits, the part in which the chosen names agree.
    constexpr std::uint64_t low = (1u << 16) - 1;
    const auto std_hash = [](const std::string& k) {
        return static_cast<std::uint64_t>(std::hash<std::string_view> {}(k));
    };
    std::vector<std::string> names;
    // The pattern is taken from "n0" itself, so "n0" is always the first name found and the search
    // works with any std::hash.
    const std::uint64_t target = std_hash("n0") & low;
    // A name matches about once in 65536 tries if the hash spreads evenly, so 64 names take some
    // four million tries.
    for (unsigned long i = 0; names.size() < 64; ++i)
        if (const std::string k = "n" + std::to_string(i); (std_hash(k) & low) == target)
            names.push_back(k);
    // Counts how many different low parts the keyed hash gives for the same 64 names; under
    // std::hash they share a single one.
    const auto distinct_low_bits = [&](const detail::SipKey& key) {
        std::set<std::uint64_t> seen;
        for (const auto& k : names)
            seen.insert(detail::JsonObjectMembers::index_hash(k, key) & low);
        return seen.size();
    };
    // 64 random 16-bit values: 60 or more distinct ones but for a chance below 1e-9.
    EXPECT_GE(distinct_low_bits(detail::JsonObjectMembers::process_key()), 60u);
    // The key changes where each name lands.
    std::size_t moved = 0;
    // A name counts as moved when its low 16 bits differ between the two keys. The XOR is zero in
    // those bits exactly when they agree.
    for (const auto& k : names)
        moved += ((detail::JsonObjectMembers::index_hash(k, { 1, 0 })
                      ^ detail::JsonObjectMembers::index_hash(k, { 2, 0 }))
                     & low)
            != 0;
    // Leaves room for two names that land in the same place by chance, each with odds of about 1
    // in 65536.
    EXPECT_GE(moved, 62u);
    // Such names still read as members in file order.
    std::string text = "{";
    for (const auto& k : names)
        text += "\"" + k + "\": 1, ";
    // Repeats a name from the middle, so the colliding names also exercise finding an existing
    // member, not just adding new ones.
    text += "\"" + names[7] + "\": 2}";
    const Json v = detail::parse_materials_json(text, "t.json");
    // The repeat must not add a member, so there are as many members as names.
    ASSERT_EQ(v.size(), names.size());
    EXPECT_EQ(v.begin().key(), names[0]);
    EXPECT_EQ(v.at(names[7]), 2);
}

TEST(MaterialDatabase, ReplaceAndEraseKeepOrderAndLookUps)
{
    // The gap serves as a mark that tells which version of a record a look-up returns.
    const auto rec = [](const std::string& name, double eg) {
        BinaryMaterialFields f;
        f.name = name;
        f.Eg_eV = eg;
        return std::make_shared<BinaryMaterial>(f);
    };
    MaterialDB db;
    for (const char* n : { "A", "B", "C", "D" })
        db.set(n, rec(n, 1.0));
    // A second set with the same name has to keep the position between "A" and "C".
    db.set("B", rec("B", 2.0)); // replaced in place
    // Removing the first record moves the others up, which makes the later replacement of "C" and
    // the look-ups of "D" and "E" the real test: each name must still lead to its own record.
    EXPECT_TRUE(db.erase("A"));
    // A name that is not there gives false and not an error.
    EXPECT_FALSE(db.erase("A"));
    db.set("E", rec("E", 5.0));
    db.set("C", rec("C", 3.0));
    EXPECT_EQ(db.names(), (std::vector<std::string> { "B", "C", "D", "E" }));
    EXPECT_EQ(db.size(), 4u);
    EXPECT_EQ(db.at("B").get("Eg_eV"), 2.0);
    EXPECT_EQ(db.at("C").get("Eg_eV"), 3.0);
    EXPECT_EQ(db.at("D").name(), "D");
    EXPECT_EQ(db.at("E").get("Eg_eV"), 5.0);
    EXPECT_FALSE(db.contains("A"));
    EXPECT_EQ(db.get("A"), nullptr);
    // Copies are independent.
    MaterialDB copy = db;
    // Checked in both directions: the copy still finds "E" after its own removal, and the source
    // still has "D".
    EXPECT_TRUE(copy.erase("D"));
    EXPECT_EQ(copy.at("E").name(), "E");
    EXPECT_EQ(db.at("D").name(), "D");
}

TEST(PiecewiseFromJson, ReadsQuintuplesInOrder)
{
    // The segments are given with the higher range first, and one bound is text.
    const Json segs =
        Json::parse(R"([{"x": [0.45, 1], "coeffs": [1, 2, 3]}, {"x": ["0", 0.45], "coeffs": [4, 5, 6]}])");
    const auto c = detail::_piecewise_from_json(segs);
    ASSERT_EQ(c.segments.size(), 2u);
    // File order is kept and not sorted by x. It has to be, because the first stored segment that
    // contains x decides the value.
    EXPECT_EQ(c.segments[0], (QuadSegment { 0.45, 1, 1, 2, 3 }));
    EXPECT_EQ(c.segments[1], (QuadSegment { 0, 0.45, 4, 5, 6 }));
    // An empty list gives a curve without segments and no error here; the complaint "has no
    // segments" comes when a whole file is loaded.
    EXPECT_TRUE(detail::_piecewise_from_json(Json::array()).segments.empty());
}

} // namespace
