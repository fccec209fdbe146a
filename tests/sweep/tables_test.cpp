// SPDX-License-Identifier: MIT
// Text outputs of a sweep: the layer reference listing, the fixed-width
// table and the CSV file (compared byte for byte with expected files).
#include "support/files.hpp"
#include "support/fixtures.hpp"
#include "sweep/sweep_tables.hpp"
#include "sweep/sweep_tables_internal.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

// NaN compares unequal to itself, so rows holding these values are checked through their rendered
// text, "nan" and "inf", and not as numbers.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

using test::read_file;

using fixtures::input::layer;

/// The graded doping sweep of layer 2 used throughout.
SweepResult doping_result()
{
    // The attribute and the label are set apart on purpose: the text table heads its first column
    // with the label, while the CSV header takes the attribute name.
    SweepResult r;
    r.layer_index = 2;
    r.layer_material = "GaAs";
    r.param = SweepParam::DOPING;
    r.attr = "Na_cm3";
    r.label = "Na (cm^-3, surface-side)";
    r.warning = "layer is graded on this field (surface 5e+16, substrate 1e+18); only the surface value is "
                "being swept, the substrate value is held fixed.";
    // The first row has no peak_field_Vpcm. The column must still appear, since the columns are
    // gathered over the rows in the order their keys are first seen, and the gap must print as
    // nan, just like the stored NaN in the third row.
    r.rows = {
        SweepRow { { "value", 1e16 }, { "Rsheet_ohm_sq", 1234.5678 }, { "nsheet_cm2", 3.2e12 } },
        SweepRow { { "value", 1e17 }, { "Rsheet_ohm_sq", 456.0 }, { "nsheet_cm2", 0.000123 },
            { "peak_field_Vpcm", 98765.4321 } },
        SweepRow { { "value", 1e18 }, { "Rsheet_ohm_sq", NaN }, { "nsheet_cm2", 1e-05 },
            { "peak_field_Vpcm", 250000.0 } },
    };
    return r;
}

// Counterpart of the doping result with no warning set and the same keys in both rows, so its
// table has neither a Note line nor filled-in cells.
SweepResult temperature_result()
{
    SweepResult r;
    r.layer_index = 0;
    r.layer_material = "GaAs";
    r.param = SweepParam::TEMPERATURE;
    r.attr = "options.temperature_K";
    r.label = "temperature (K)";
    r.rows = {
        SweepRow { { "value", 77 }, { "Rsheet_ohm_sq", 5500.0 }, { "ionised_fraction_swept", 0.25 } },
        SweepRow { { "value", 300 }, { "Rsheet_ohm_sq", 812.25 }, { "ionised_fraction_swept", 1.0 } },
    };
    return r;
}

std::filesystem::path temp_path(const std::string& name)
{
    // The seed stays the same throughout a test iteration, so the same name gives the same path on
    // each call. Tests that write files therefore need names of their own.
    return std::filesystem::temp_directory_path()
        / ("quorvane_sweep_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_"
            + name);
}

} // namespace

TEST(SweepTables, LayerListing)
{
    // The four-layer stack of the engine tests: n cap, graded n-AlGaAs,
    // graded p buffer, undoped InGaAs.
    const std::vector<LayerInput> layers = fixtures::four_layer_stack().layers;
    EXPECT_EQ(layer_table_text(layers),
        "idx | material |  thick_nm |         x (%) |          Na_cm3 |          Nd_cm3\n"
        "------------------------------------------------------------------------------\n"
        "  0 | GaAs     |        50 |               |               0 |           1e+18\n"
        "  1 | AlGaAs   |        20 |        30->10 |               0 |           2e+17\n"
        "  2 | GaAs     |      1500 |               |    5e+16->1e+18 |               0\n"
        "  3 | InGaAs   |       7.5 |            20 |               0 |               0");
}

TEST(SweepTables, LayerListingEdges)
{
    // With no layers the listing is just the heading and the rule, without a trailing newline; the
    // cases below add their own line breaks to it.
    const std::string head =
        "idx | material |  thick_nm |         x (%) |          Na_cm3 |          Nd_cm3\n"
        "------------------------------------------------------------------------------";
    EXPECT_EQ(layer_table_text({}), head);

    // An end value on an undoped surface side makes a range; an end fraction
    // without a surface fraction shows nothing; long texts widen the line.
    LayerInput a = layer("Al0.3GaAs_custom", 12345.678);
    // The surface doping stays 0 and must be shown as the start of the range, 0->1e+18, while the
    // end fraction has no surface value to start from and leaves its cell blank.
    a.Na_cm3_end = 1e18;
    a.alloy_fraction_end = 0.4;
    LayerInput b = layer("InAlGaAs", 3);
    // Fractions are listed in percent with three significant digits: 0.123456 becomes 12.3. The
    // end fraction of 0.0 is a set value, not a missing one, so the cell reads 12.3->0.
    b.alloy_fraction = 0.123456;
    b.alloy_fraction_end = 0.0;
    b.Nd_cm3 = 1.23456789e17;
    b.Nd_cm3_end = 9.87654321e18;
    EXPECT_EQ(layer_table_text({ a, b }),
        head
            + "\n"
              "  0 | Al0.3GaAs_custom | 1.235e+04 |               |        0->1e+18 |               0\n"
              "  1 | InAlGaAs |         3 |       12.3->0 |               0 | 1.23e+17->9.88e+18");

    // A zero doping reads "0" whatever its sign bit.
    LayerInput c = layer("GaAs", 10);
    c.Na_cm3 = -0.0;
    c.Nd_cm3 = -0.0;
    c.Nd_cm3_end = 1e18;
    EXPECT_EQ(layer_table_text({ c }),
        head + "\n  0 | GaAs     |        10 |               |               0 |        0->1e+18");

    // Without a surface value the result is empty even when an end value is given. The optional
    // last argument replaces the default number format, so 0.5 with .2f gives 0.50.
    EXPECT_EQ(detail::_val_or_range(std::nullopt, 5.0), "");
    EXPECT_EQ(detail::_val_or_range(30.0, 10.0), "30->10");
    EXPECT_EQ(detail::_val_or_range(5e16, 1e18), "5e+16->1e+18");
    EXPECT_EQ(detail::_val_or_range(NaN, Inf), "nan->inf");
    EXPECT_EQ(detail::_val_or_range(0.5, std::nullopt, ".2f"), "0.50");
}

TEST(SweepTables, TextTable)
{
    // Cells are rounded to six significant digits, so 1234.5678 prints as 1234.57 and 98765.4321
    // as 98765.4. The 24-character label is wider than the 22-character first column; it is
    // printed whole and pushes the heading two places to the right of the cells.
    EXPECT_EQ(format_table(doping_result()),
        "Layer  : 2 (GaAs)\n"
        "Sweep  : Na (cm^-3, surface-side)\n"
        "Note   : layer is graded on this field (surface 5e+16, substrate 1e+18); only the surface value is "
        "being swept, the substrate value is held fixed.\n"
        "\n"
        "Na (cm^-3, surface-side) |   Rsheet_ohm_sq |      nsheet_cm2 | peak_field_Vpcm\n"
        "------------------------------------------------------------------------------\n"
        "                 1e+16 |         1234.57 |         3.2e+12 |             nan\n"
        "                 1e+17 |             456 |        0.000123 |         98765.4\n"
        "                 1e+18 |             nan |           1e-05 |          250000");

    // The second argument adds the Device line at the top. An empty string, as in the edge cases
    // below, leaves that line out.
    EXPECT_EQ(format_table(temperature_result(), "sample A"),
        "Device : sample A\n"
        "Layer  : 0 (GaAs)\n"
        "Sweep  : temperature (K)\n"
        "\n"
        "       temperature (K) |   Rsheet_ohm_sq | ionised_fraction_swept\n"
        "-----------------------------------------------------------------\n"
        "                    77 |            5500 |            0.25\n"
        "                   300 |          812.25 |               1");
}

TEST(SweepTables, TextTableEdges)
{
    SweepResult r = temperature_result();
    r.warning = ""; // empty note: no Note line
    r.rows = {
        SweepRow { { "value", 100000 }, { "Rsheet_ohm_sq", Inf } },
        SweepRow { { "value", 1000000 }, { "Rsheet_ohm_sq", -0.0 } },
        SweepRow { { "value", 5 }, { "late_key", 1.5 } }, // first seen in a later row: last column
    };
    // "value" is the swept quantity and gets its own first column, so it is not listed among the
    // result columns.
    EXPECT_EQ(fom_columns(r), (std::vector<std::string> { "Rsheet_ohm_sq", "late_key" }));
    EXPECT_EQ(format_table(r, ""),
        "Layer  : 0 (GaAs)\n"
        "Sweep  : temperature (K)\n"
        "\n"
        "       temperature (K) |   Rsheet_ohm_sq |        late_key\n"
        "----------------------------------------------------------\n"
        "                100000 |             inf |             nan\n"
        "                 1e+06 |              -0 |             nan\n"
        "                     5 |             nan |             1.5");
    // The CSV keeps the decimal form where the table shortens: 1000000 is written as 1000000.0,
    // against 1e+06 in the table. Missing cells become nan in both, and negative zero keeps its
    // sign.
    EXPECT_EQ(csv_text(r),
        "options.temperature_K,Rsheet_ohm_sq,late_key\r\n"
        "100000.0,inf,nan\r\n"
        "1000000.0,-0.0,nan\r\n"
        "5.0,nan,1.5\r\n");

    // Result columns come from the rows alone, so an empty sweep has none left and both outputs
    // shrink to the heading of the swept quantity.
    r.rows.clear();
    EXPECT_TRUE(fom_columns(r).empty());
    EXPECT_EQ(format_table(r),
        "Layer  : 0 (GaAs)\n"
        "Sweep  : temperature (K)\n"
        "\n"
        "       temperature (K)\n"
        "----------------------");
    EXPECT_EQ(csv_text(r), "options.temperature_K\r\n");

    // A row without "value" is a malformed result, not a silent blank.
    r.rows = { SweepRow { { "Rsheet_ohm_sq", 1.0 } } };
    EXPECT_THROW(format_table(r), LookupError);
}

TEST(SweepTables, CsvFilesMatchExpectedBytes)
{
    const std::filesystem::path data = QUORVANE_TEST_DATA_DIR;
    const std::vector<std::pair<SweepResult, std::string>> cases = {
        { doping_result(), "doping_sweep.csv" },
        { temperature_result(), "temperature_sweep.csv" },
    };
    for (const auto& [result, expected] : cases) {
        SCOPED_TRACE(expected);
        const auto out = temp_path(expected);
        {
            // A longer earlier file must be truncated, not overwritten in part.
            std::ofstream old(out, std::ios::binary);
            old << std::string(4096, 'x');
        }
        write_csv(result, out);
        EXPECT_EQ(read_file(out), read_file(data / expected));
        // Ties the two entry points together: the file must hold exactly what csv_text returns,
        // with its CRLF line ends untouched by the stream.
        EXPECT_EQ(read_file(out), csv_text(result));
        std::filesystem::remove(out);
    }
}

TEST(SweepTables, CsvQuotingIsMinimal)
{
    SweepResult r;
    r.attr = "a,b";
    // A comma, a quote and a line break each force quotes around a field, and an inner quote is
    // doubled; "plain" stays bare. The line feed inside the field is kept as it is, although
    // records end in CRLF.
    r.rows = { SweepRow { { "value", 1.0 }, { "say \"hi\"", 2.0 }, { "line\nend", 3.0 }, { "plain", 4.0 } } };
    EXPECT_EQ(csv_text(r), "\"a,b\",\"say \"\"hi\"\"\",\"line\nend\",plain\r\n1.0,2.0,3.0,4.0\r\n");
}

TEST(SweepTables, CsvWriteFailureNamesThePath)
{
    const std::filesystem::path bad = "/nonexistent-dir-quorvane/out.csv";
    try {
        write_csv(temperature_result(), bad);
        FAIL() << "wrote to a missing folder";
    } catch (const std::filesystem::filesystem_error& e) {
        // The path is checked both as a field of the exception, for callers that handle it, and in
        // the message, for the user who reads it.
        EXPECT_EQ(e.path1(), bad);
        EXPECT_NE(std::string(e.what()).find("out.csv"), std::string::npos);
    }
}

// write_csv truncated the target first and ignored the close result: on a full
// disk an existing CSV became a few KiB of partial rows.
TEST(SweepTables, CsvWriteFailureLeavesTheExistingFileAsItWas)
{
    const std::filesystem::path dir = temp_path("csv_full_disk");
    // Leftovers of an earlier run would upset the directory listing below, which expects exactly
    // one file.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto out = dir / "sweep.csv";
    const std::string before = "value,Rsheet_ohm_sq\r\n1.0,2.0\r\n";
    {
        std::ofstream old(out, std::ios::binary);
        old << before;
    }
    // Mode 0640 differs from the 0644 that a new file gets under the common umask of 022, so the
    // last check can tell kept permissions from default ones.
    std::filesystem::permissions(out,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
            | std::filesystem::perms::group_read);
    const std::string text = csv_text(doping_result());
    // The new content has to exceed the 64-byte limit set below, or the write would succeed and
    // the test would prove nothing.
    ASSERT_GT(text.size(), 64u);

    // A file-size limit below the new content plays the full disk: the
    // buffered records fail when they are flushed at the close.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. It has to be ignored
    // before the limit is lowered, so that the write fails with an error instead.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowering the soft limit and leaving the hard one alone lets an unprivileged process raise it
    // again afterwards.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Stays empty if write_csv does not throw, and the search for the message below then fails the
    // test.
    std::string error;
    try {
        write_csv(doping_result(), out);
    } catch (const std::filesystem::filesystem_error& e) {
        error = e.what();
        EXPECT_EQ(e.path1(), out);
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the handler hold for the whole process, so both are put back before any check
    // reads or reports, and before later tests write files.
    std::signal(SIGXFSZ, old_handler);

    EXPECT_NE(error.find("cannot write CSV file"), std::string::npos) << error;
    EXPECT_EQ(read_file(out), before);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> { "sweep.csv" }) << "temporary file left behind";

    // Without the limit the same call replaces the file and keeps its permissions.
    write_csv(doping_result(), out);
    EXPECT_EQ(read_file(out), text);
    // The mask drops the bits outside the permission set, so the comparison covers the mode alone.
    EXPECT_EQ(std::filesystem::status(out).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
            | std::filesystem::perms::group_read);
    std::filesystem::remove_all(dir);
}
