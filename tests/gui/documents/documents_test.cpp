// SPDX-License-Identifier: MIT
#include "gui/common/qt_strings.hpp"
#include "gui/documents/examples_menu.hpp"
#include "gui/documents/form_document.hpp"
#include "gui/documents/one_line_field.hpp"
#include "gui/documents/recent_files.hpp"
#include "gui/documents/settings_json.hpp"
#include "gui/documents/structure_save.hpp"
#include "model/errors.hpp"
#include "support/files.hpp"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

using namespace quorvane;
using namespace quorvane::gui;
using structure_io::Json;
using structure_io::UIStructureDoc;
namespace fs = std::filesystem;

// Readable failure output for Qt strings.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join("|").toStdString() << ']';
}
QT_END_NAMESPACE

namespace {

/// A fresh folder under the test's temporary home.
fs::path scratch(const std::string& name)
{
    const fs::path p = fs::temp_directory_path() / ("quorvane_documents_" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return fs::canonical(p);
}

using test::read_file;
using test::write_file;

/// The form's widgets, built plainly, with the item lists of the window.
struct Form {
    QTableWidget table { 2, 8 };
    QComboBox barrier, carrier, scale, mesh;
    QPlainTextEdit height, contact, temperature, sch_start, sch_end, sch_mesh;
    QRadioButton ionised, cv, quant, direct;
    QCheckBox doping, feedback;

    Form()
    {
        barrier.addItems({ "schottky", "ohmic", "pinned", "surface charge", "contact bias" });
        carrier.addItems({ "default", "no holes", "no electrons", "freeze minority" });
        scale.addItems({ "Angstroms", "Nanometers" });
        mesh.addItems({ "0.05 nm", "0.1 nm", "0.25 nm", "0.5 nm", "1.0 nm", "2.0 nm", "4.0 nm" });
        for (QAbstractButton* b :
            { static_cast<QAbstractButton*>(&ionised), static_cast<QAbstractButton*>(&cv),
                static_cast<QAbstractButton*>(&quant), static_cast<QAbstractButton*>(&direct) }) {
            b->setCheckable(true);
            b->setAutoExclusive(false);
        }
        reset();
    }
    FormWidgets widgets()
    {
        return { &table, &barrier, &height, &contact, &temperature, &carrier, &ionised, &doping, &cv, &quant,
            &feedback, &direct, &sch_start, &sch_end, &sch_mesh, &scale, &mesh };
    }
    void reset()
    {
        barrier.setCurrentText("schottky");
        height.setPlainText("0.7");
        contact.setPlainText("0.0");
        temperature.setPlainText("300");
        carrier.setCurrentText("default");
        ionised.setChecked(false);
        doping.setChecked(true);
        cv.setChecked(false);
        quant.setChecked(false);
        feedback.setChecked(false);
        sch_start.setPlainText("0");
        sch_end.setPlainText("0");
        sch_mesh.setPlainText("0");
        scale.setCurrentText("Angstroms");
        direct.setChecked(false);
        mesh.setCurrentText("0.5 nm");
    }

    bool loading = false;
    bool loading_seen = false;
    std::optional<CVSettings> cv_settings {};
    std::vector<std::pair<QString, QString>> warnings {};
    int guidance = 0;

    ApplyDocumentHooks hooks()
    {
        ApplyDocumentHooks h;
        h.reset_form = [this] {
            reset();
        };
        h.set_table_text = [this](int r, int c, const QString& t) {
            loading_seen = loading_seen || loading;
            auto* item = table.item(r, c);
            if (!item)
                table.setItem(r, c, item = new QTableWidgetItem);
            item->setText(t);
        };
        h.refresh_table_guidance = [this] {
            ++guidance;
        };
        h.warn = [this](const QString& t, const QString& x) {
            warnings.emplace_back(t, x);
        };
        h.loading_structure = &loading;
        h.last_cv_settings = &cv_settings;
        return h;
    }
    void apply(const UIStructureDoc& doc) { apply_ui_structure_doc(widgets(), doc, hooks()); }
    QString cell(int r, int c) const
    {
        return table.item(r, c) ? table.item(r, c)->text() : QStringLiteral("<none>");
    }
};

UIStructureDoc doc_with_form(Json form)
{
    UIStructureDoc d;
    d.form = std::move(form);
    return d;
}

} // namespace

// ---------------------------------------------------------------- saving

TEST(StructureSave, FailedWriteLeavesTheOldFileWhole)
{
    const fs::path dir = scratch("save");
    const fs::path file = dir / "a.tjson";
    write_file(file, "old bytes");
    UIStructureDoc doc;
    doc.table_rows = { { "GaAs", "100" } };

    detail::save_structure_calls.fsync = [](int) {
        errno = ENOSPC;
        return -1;
    }; // the disk fills as the bytes are flushed
    try {
        save_structure(to_qstring(file), doc);
        ADD_FAILURE() << "a failed flush was reported as a save";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Could not write " + file.string() + ": No space left on device");
    }
    detail::save_structure_calls = {};
    EXPECT_EQ(read_file(file), "old bytes");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary left";

    // A folder that is not there: the message names the path.
    try {
        save_structure(to_qstring(dir / "nope" / "b.tjson"), doc);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "nope" / "b.tjson").string()), std::string::npos)
            << e.what();
    }

    // A value without JSON text fails before the file is touched.
    UIStructureDoc bad;
    bad.form["x"] = Json::binary({ 1 });
    EXPECT_THROW(save_structure(to_qstring(file), bad), Error);
    EXPECT_EQ(read_file(file), "old bytes");

    // A good save: exact bytes, the name as chosen (no extension added).
    save_structure(to_qstring(dir / "plain"), doc);
    EXPECT_EQ(read_file(dir / "plain"), structure_io::structure_file_text(doc));
}

TEST(StructureSave, SavingThroughALinkKeepsTheLinkAndTheMode)
{
    const fs::path dir = scratch("save_link");
    const fs::path target = dir / "real.tjson";
    write_file(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(target, dir / "link.tjson");
    UIStructureDoc doc;
    doc.table_rows = { { "Si" } };
    save_structure(to_qstring(dir / "link.tjson"), doc);
    EXPECT_TRUE(fs::is_symlink(dir / "link.tjson"));
    EXPECT_EQ(read_file(target), structure_io::structure_file_text(doc));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// ---------------------------------------------------------------- paths and recent files

TEST(RecentFiles, NormalisedPaths)
{
    const fs::path dir = scratch("norm");
    const QString home = QDir::homePath();
    EXPECT_EQ(normalise_path("~/x.tjson"), normalise_path(home + "/x.tjson"));
    EXPECT_EQ(normalise_path("~"), normalise_path(home));
    fs::create_directories(dir / "real");
    fs::create_symlink(dir / "real", dir / "alias");
    EXPECT_EQ(normalise_path(to_qstring(dir / "alias" / "." / "sub" / ".." / "f.tjson")),
        to_qstring(dir / "real" / "f.tjson"));
    EXPECT_EQ(normalise_path(to_qstring(dir) + "//real/"), to_qstring(dir / "real"));
    fs::create_symlink(dir / "loop_b", dir / "loop_a");
    fs::create_symlink(dir / "loop_a", dir / "loop_b");
    EXPECT_THROW(normalise_path(to_qstring(dir / "loop_a" / "x.tjson")), InvalidValueError);
    EXPECT_THROW(normalise_path("~no_such_user_quorvane/x"), InvalidValueError);
}

TEST(RecentFiles, StoredListIsReadTolerantly)
{
    const fs::path dir = scratch("recent");
    fs::create_symlink(dir / "lb", dir / "la");
    fs::create_symlink(dir / "la", dir / "lb");
    const QString home = QDir::homePath();
    const QString abs = home + "/x.tjson";

    struct Case {
        const char* name;
        QVariant stored;
        QStringList want;
    };
    QStringList nine;
    QStringList nine_json;
    for (int i = 0; i < 9; ++i) {
        nine << QStringLiteral("/f%1.tjson").arg(i);
        nine_json << QStringLiteral("\"/f%1.tjson\"").arg(i);
    }
    const std::vector<Case> cases = {
        { "nothing", QVariant(), {} },
        { "empty text", QString(), {} },
        { "tilde and absolute spelling are one entry",
            QStringLiteral("[\"~/x.tjson\", \"/a.tjson\", \"%1\"]").arg(abs), { abs, "/a.tjson" } },
        { "at most eight", "[" + nine_json.join(", ") + "]", nine.mid(0, 8) },
        { "not JSON", "[\"/a.tjson\"", {} },
        { "JSON but not a list", "[", {} },
        { "a single path text", "/b//c/../d.tjson", { "/b/d.tjson" } },
        { "a stored list value", QStringList { "/a.tjson", "", "/a.tjson", "/b.tjson" },
            { "/a.tjson", "/b.tjson" } },
        { "an entry that cannot be normalised is skipped",
            QStringLiteral("[\"%1\", \"~no_such_user_quorvane/y\", \"/ok.tjson\"]")
                .arg(to_qstring(dir / "la" / "f")),
            { "/ok.tjson" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(recent_files_from_setting(c.stored), c.want) << c.name;

    EXPECT_EQ(
        recent_files_setting_text({ "/a.tjson", "/\u00e9.tjson" }), "[\"/a.tjson\", \"/\\u00e9.tjson\"]");
    EXPECT_EQ(recent_files_setting_text({}), "[]");

    QStringList list;
    for (int i = 0; i < 9; ++i)
        list = with_recent_file(list, QStringLiteral("/f%1").arg(i));
    EXPECT_EQ(list.size(), 8);
    EXPECT_EQ(list.front(), "/f8");
    EXPECT_EQ(list.back(), "/f1") << "the oldest dropped";
    list = with_recent_file(list, "/f3");
    EXPECT_EQ(list.front(), "/f3");
    EXPECT_EQ(list.count("/f3"), 1);
    EXPECT_EQ(without_recent_file(list, "/f3").size(), 7);
}

TEST(RecentFiles, MenuLabelsAndFolders)
{
    EXPECT_EQ(recent_file_label(0, "/home/u/R&D/gate stack.tjson"), "&1 gate stack.tjson (R&&D)");
    EXPECT_EQ(recent_file_label(7, "/x.tjson"), "&8 x.tjson (/)");

    const fs::path dir = scratch("lastdir");
    write_file(dir / "s.tjson", "{}");
    EXPECT_EQ(structure_dir_to_remember(to_qstring(dir / "s.tjson")), to_qstring(dir));
    EXPECT_EQ(structure_dir_to_remember(to_qstring(dir / "missing.tjson")), to_qstring(dir));
    EXPECT_EQ(structure_dir_to_remember(to_qstring(dir)), to_qstring(dir));

    EXPECT_EQ(last_structure_dir(to_qstring(dir), std::nullopt), to_qstring(dir));
    EXPECT_EQ(last_structure_dir(to_qstring(dir / "gone"), QString("/some/file.tjson")), "/some");
    EXPECT_EQ(last_structure_dir(QVariant(), std::nullopt), QDir::homePath());
}

// ---------------------------------------------------------------- examples

TEST(ExamplesMenu, Labels)
{
    const std::pair<const char*, const char*> cases[] = {
        { "gaas_algaas_qw.tjson", "GaAs AlGaAs QW" },
        { "mos-cap_2d.tjson", "MOS Cap 2D" },
        { "InP_HEMT.tjson", "Inp Hemt" },
        { "si_devices", "Si Devices" },
        { "qw.archive", "QW" },
        { ".hidden", ".hidden" },
        { "__", "" },
        { "trailing.", "Trailing." },
    };
    for (const auto& [name, want] : cases)
        EXPECT_EQ(example_label(QString("/r/") + name), want) << name;
}

TEST(ExamplesMenu, FolderLookupOrder)
{
    const fs::path root = scratch("lookup");
    const fs::path app = root / "Q.app" / "Contents";
    fs::create_directories(app / "MacOS");
    fs::create_directories(app / "Resources" / "structures");
    fs::create_directories(app / "MacOS" / "structures");
    const QString exe = to_qstring(app / "MacOS" / "quorvane");
    EXPECT_EQ(bundled_structures_dir({ exe, "/dev/tree/structures", to_qstring(root) }),
        to_qstring(app / "Resources" / "structures"))
        << "the bundle's folder wins over one beside the executable";

    fs::create_directories(root / "bin" / "structures");
    EXPECT_EQ(bundled_structures_dir({ to_qstring(root / "bin" / "q"), "", "" }),
        to_qstring(root / "bin" / "structures"));
    fs::create_directories(root / "cwd" / "structures");
    EXPECT_EQ(
        bundled_structures_dir({ to_qstring(root / "nobin" / "q"), "/no/dev", to_qstring(root / "cwd") }),
        to_qstring(root / "cwd" / "structures"));
    EXPECT_EQ(bundled_structures_dir({ to_qstring(root / "nobin" / "q"), "/no/dev", "/no/cwd" }), "/no/dev")
        << "nothing exists: the development tree's folder all the same";

    const QString ex = to_qstring(root / "bin" / "structures");
    EXPECT_TRUE(is_bundled_example(ex + "/cv_devices/a.tjson", ex));
    EXPECT_TRUE(is_bundled_example(ex, ex));
    EXPECT_FALSE(is_bundled_example(ex + "2/a.tjson", ex));
    EXPECT_FALSE(is_bundled_example("/elsewhere/a.tjson", ex));
    EXPECT_FALSE(is_bundled_example("/a.tjson", ""));
}

namespace {

QStringList menu_tree(const QMenu* menu, const QString& indent = {})
{
    QStringList out;
    for (QAction* a : menu->actions()) {
        QString line = indent + a->text();
        if (!a->isEnabled())
            line += " [off]";
        out << line;
        if (a->menu())
            out << menu_tree(a->menu(), indent + "  ");
    }
    return out;
}

} // namespace

TEST(ExamplesMenu, CategoriesSortingAndPlaceholders)
{
    QObject owner;
    QStringList opened;
    const auto open = [&](const QString& p) {
        opened << p;
    };

    const fs::path none = scratch("ex_none");
    QMenu empty;
    populate_examples_root(&empty, to_qstring(none / "structures"), &owner, open);
    EXPECT_EQ(menu_tree(&empty), QStringList { "(No bundled examples found) [off]" });

    const fs::path r1 = scratch("ex_files");
    write_file(r1 / "semiconductor_devices" / "notes.txt", "");
    QMenu m1;
    populate_examples_root(&m1, to_qstring(r1), &owner, open);
    EXPECT_EQ(
        menu_tree(&m1), (QStringList { "Semiconductor devices [off]", "(No bundled examples found) [off]" }));

    const fs::path r = scratch("ex_tree");
    write_file(r / "cv_devices" / "b.tjson", "");
    write_file(r / "cv_devices" / "A.tjson", "");
    write_file(r / "cv_devices" / "x.TJSON", "");
    write_file(r / "cv_devices" / "a-z.tjson", "");
    write_file(r / "cv_devices" / "a_b.tjson", "");
    write_file(r / "cv_devices" / "a-z" / "in.tjson", "");
    write_file(r / "cv_devices" / "a_b" / "in.tjson", "");
    write_file(r / "cv_devices" / "deep" / "deeper" / "only.tjson", "");
    write_file(r / "quantum_devices" / "nested" / "qw.tjson", "");
    write_file(r / "photocathode_devices" / "pc.tjson", "");
    fs::create_directory_symlink(r / "cv_devices", r / "cv_devices" / "loop"); // must not be walked
    QMenu m;
    populate_examples_root(&m, to_qstring(r), &owner, open);
    EXPECT_EQ(menu_tree(&m),
        (QStringList { "C-V devices", "  A", "  A B", "  A Z", "  B", "  A Z", "    In", "  A B", "    In",
            "Quantum devices", "  Nested", "    QW" }));

    // Choosing an entry opens its file.
    QAction* a = m.actions().at(0)->menu()->actions().at(0);
    EXPECT_EQ(a->toolTip(), to_qstring(r / "cv_devices" / "A.tjson"));
    a->trigger();
    EXPECT_EQ(opened, QStringList { to_qstring(r / "cv_devices" / "A.tjson") });

    QMenu with_pc;
    populate_examples_root(&with_pc, to_qstring(r), &owner, open, true);
    EXPECT_EQ(with_pc.actions().back()->text(), "Photocathode devices");
}

// ---------------------------------------------------------------- settings values

TEST(SettingsJson, TextAndTolerantReading)
{
    Json m = Json::object();
    m["temperature"] = "300";
    m["boundary"] = "schottky";
    m["cv_enabled"] = true;
    m["note"] = "\u00b5m";
    EXPECT_EQ(settings_json_text(m),
        "{\"boundary\": \"schottky\", \"cv_enabled\": true, \"note\": \"\\u00b5m\", \"temperature\": "
        "\"300\"}");

    EXPECT_TRUE(settings_json_map(QVariant()).empty());
    EXPECT_TRUE(settings_json_map(QString("[1, 2]")).empty());
    EXPECT_TRUE(settings_json_map(QString("not json")).empty());
    EXPECT_TRUE(settings_json_map(QString("")).empty());
    EXPECT_EQ(settings_json_map(QString("{\"a\": 1}"))["a"].get<int>(), 1);

    struct Case {
        Json v;
        bool fallback;
        bool want;
    };
    const Case cases[] = {
        { nullptr, true, true },
        { nullptr, false, false },
        { true, false, true },
        { false, true, false },
        { "yes", false, true },
        { "No", true, false },
        { "OFF", true, false },
        { " 0 ", true, false },
        { "", true, false },
        { 0, true, false },
        { 2, false, true },
        { 0.0, false, true },
        { "false", true, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(bool_setting(c.v, c.fallback), c.want) << c.v.dump();
}

// ---------------------------------------------------------------- document <-> form

TEST(FormDocument, RoundTripKeepsRowsAndFormValues)
{
    Form f;
    f.table.setRowCount(3);
    f.table.setItem(0, 0, new QTableWidgetItem(" GaAs "));
    f.table.setItem(0, 1, new QTableWidgetItem("100"));
    f.table.setItem(1, 2, new QTableWidgetItem("30/10 lin"));
    f.table.setItem(2, 0, new QTableWidgetItem("substrate: GaAs"));
    f.barrier.setCurrentText("pinned");
    f.contact.setPlainText("0.7 ");
    f.temperature.setPlainText("77");
    f.carrier.setCurrentText("freeze minority");
    f.ionised.setChecked(true);
    f.doping.setChecked(false);
    f.quant.setChecked(true);
    f.feedback.setChecked(true);
    f.sch_start.setPlainText("10");
    f.sch_end.setPlainText("50");
    f.sch_mesh.setPlainText("1");
    f.scale.setCurrentText("Nanometers");
    f.mesh.setCurrentText("0.25 nm");
    const UIStructureDoc doc = build_ui_structure_doc(f.widgets(), CVSettings {});
    ASSERT_EQ(doc.table_rows.size(), 3u);
    for (const auto& row : doc.table_rows)
        EXPECT_EQ(row.size(), 8u);
    EXPECT_EQ(doc.table_rows[0][0], " GaAs ");
    EXPECT_EQ(doc.table_rows[1][0], "");
    EXPECT_FALSE(doc.form.contains("cv_settings")) << "C-V option off";
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.form.items())
        keys.push_back(k);
    EXPECT_EQ(keys,
        (std::vector<std::string> { "barrierBox", "heightEdit", "contactEdit", "temperatureEdit",
            "carrierBox", "ionisedButton", "materialDopingCheckbox", "cvButton", "schQuantBox",
            "schFeedbackBox", "directBox", "schStartEdit", "schEndEdit", "schMeshEdit", "schScaleBox",
            "meshDxCombo" }));

    // Through the file text, into a cleared form.
    const UIStructureDoc back = structure_io::read_structure_text(structure_io::structure_file_text(doc));
    Form g;
    g.apply(back);
    EXPECT_TRUE(g.warnings.empty());
    EXPECT_EQ(build_ui_structure_doc(g.widgets(), std::nullopt), doc);
    EXPECT_TRUE(g.loading_seen);
    EXPECT_FALSE(g.loading);
    EXPECT_EQ(g.guidance, 1);
}

TEST(FormDocument, ValuesOfOtherKindsAndUnknownSettings)
{
    Form f;
    Json form = Json::object();
    form["barrierBox"] = "photoresponse"; // not in this build
    form["carrierBox"] = "all carriers";
    form["meshDxCombo"] = "0.3 nm";
    form["schScaleBox"] = " Nanometers ";
    form["temperatureEdit"] = 77;
    form["heightEdit"] = nullptr;
    form["contactEdit"] = 2.5;
    form["cvButton"] = "false";
    form["ionisedButton"] = 0;
    form["directBox"] = "";
    form["schQuantBox"] = Json::array({ 1 });
    form["somethingElse"] = "ignored";
    f.apply(doc_with_form(form));
    EXPECT_EQ(f.barrier.currentText(), "schottky");
    EXPECT_EQ(f.scale.currentText(), "Nanometers");
    EXPECT_EQ(f.temperature.toPlainText(), "77");
    EXPECT_EQ(f.height.toPlainText(), "None");
    EXPECT_EQ(f.contact.toPlainText(), "2.5");
    EXPECT_TRUE(f.cv.isChecked()) << "any non-empty text counts as on";
    EXPECT_FALSE(f.ionised.isChecked());
    EXPECT_FALSE(f.direct.isChecked());
    EXPECT_TRUE(f.quant.isChecked());
    ASSERT_EQ(f.warnings.size(), 1u);
    EXPECT_EQ(f.warnings[0].first, "Unrecognised settings in file");
    EXPECT_EQ(f.warnings[0].second,
        "This structure was saved with settings this version does not recognise, so the defaults were used "
        "instead:\n\n  Surface boundary condition: \u201Cphotoresponse\u201D\n  Carrier calculations: "
        "\u201Call "
        "carriers\u201D\n  Mesh spacing: \u201C0.3 nm\u201D\n\nCheck these before trusting the result.");

    // An empty form resets every field and says nothing.
    Form g;
    g.temperature.setPlainText("4");
    g.apply(doc_with_form(Json::object()));
    EXPECT_EQ(g.temperature.toPlainText(), "300");
    EXPECT_TRUE(g.warnings.empty());
}

TEST(FormDocument, TableRowsAndCvSettings)
{
    Form f;
    f.table.setItem(0, 0, new QTableWidgetItem("keep"));
    f.apply(UIStructureDoc {}); // no rows: the table stays
    EXPECT_EQ(f.cell(0, 0), "keep");

    UIStructureDoc d;
    d.table_rows = { { "a", "b", "c" }, { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9" } };
    f.apply(d);
    ASSERT_EQ(f.table.rowCount(), 2);
    EXPECT_EQ(f.cell(0, 2), "c");
    EXPECT_EQ(f.cell(0, 3), "<none>");
    EXPECT_EQ(f.cell(1, 7), "7");

    CVSettings held;
    held.v_stop = -3.0;
    f.cv_settings = held;
    Json bad = Json::object();
    bad["cv_settings"] = Json::array();
    f.apply(doc_with_form(bad));
    EXPECT_EQ(f.cv_settings, held) << "a list leaves the settings";
    bad["cv_settings"] = Json::object({ { "v_step", "fast" } });
    f.apply(doc_with_form(bad));
    EXPECT_EQ(f.cv_settings, held) << "an unconvertible map leaves the settings";
    Json good = Json::object();
    good["cvButton"] = false;
    good["cv_settings"] = Json::object({ { "v_stop", -5.0 } });
    f.apply(doc_with_form(good));
    ASSERT_TRUE(f.cv_settings);
    EXPECT_EQ(f.cv_settings->v_stop, -5.0) << "taken whatever the toggle says";

    f.cv.setChecked(true);
    EXPECT_TRUE(build_ui_structure_doc(f.widgets(), f.cv_settings).form.contains("cv_settings"));
    EXPECT_FALSE(build_ui_structure_doc(f.widgets(), std::nullopt).form.contains("cv_settings"));
}

TEST(FormDocument, LoadingFlagIsClearedWhenAStepFails)
{
    Form f;
    auto h = f.hooks();
    h.set_table_text = [](int, int, const QString&) {
        throw std::runtime_error("boom");
    };
    UIStructureDoc d;
    d.table_rows = { { "x" } };
    EXPECT_THROW(apply_ui_structure_doc(f.widgets(), d, h), std::runtime_error);
    EXPECT_FALSE(f.loading);
}

TEST(FormDocument, RunPanelDefaults)
{
    Form f;
    f.temperature.setPlainText("77\n");
    f.cv.setChecked(true);
    const Json saved = ui_defaults_map(f.widgets());
    EXPECT_EQ(settings_json_text(saved),
        "{\"boundary\": \"schottky\", \"carrier\": \"default\", \"cv_enabled\": true, \"direct_gap\": false, "
        "\"material_default_doping\": true, \"mesh_dx\": \"0.5 nm\", \"quantum_feedback\": false, "
        "\"sch_mesh\": "
        "\"0\", \"sch_scale\": \"Angstroms\", \"sch_start\": \"0\", \"sch_stop\": \"0\", "
        "\"schrodinger_enabled\": "
        "false, \"temperature\": \"77\\n\"}");

    Form g;
    restore_ui_defaults(g.widgets(), settings_json_map(settings_json_text(saved)));
    EXPECT_EQ(g.temperature.toPlainText(), "77") << "restored trimmed";
    EXPECT_TRUE(g.cv.isChecked());

    Form h;
    h.doping.setChecked(false);
    h.cv.setChecked(true);
    h.quant.setChecked(true);
    Json m = Json::object();
    m["boundary"] = "Schottky";
    m["temperature"] = "  ";
    m["mesh_dx"] = "0.3 nm";
    m["carrier"] = "no holes";
    m["material_default_doping"] = nullptr;
    m["cv_enabled"] = nullptr;
    m["sch_start"] = "  12  ";
    restore_ui_defaults(h.widgets(), m);
    EXPECT_EQ(h.barrier.currentText(), "schottky");
    EXPECT_EQ(h.temperature.toPlainText(), "300");
    EXPECT_EQ(h.mesh.currentText(), "0.5 nm");
    EXPECT_EQ(h.carrier.currentText(), "no holes");
    EXPECT_TRUE(h.doping.isChecked()) << "null takes the member's default (on)";
    EXPECT_FALSE(h.cv.isChecked()) << "null takes the member's default (off)";
    EXPECT_TRUE(h.quant.isChecked()) << "absent member: unchanged";
    EXPECT_EQ(h.sch_start.toPlainText(), "12");

    f.barrier.addItem("photoresponse");
    f.barrier.setCurrentText("photoresponse");
    EXPECT_EQ(ui_defaults_map(f.widgets())["boundary"], "schottky");
    Json pr = Json::object({ { "boundary", "photoresponse" } });
    Form k;
    k.barrier.addItem("photoresponse");
    restore_ui_defaults(k.widgets(), pr);
    EXPECT_EQ(k.barrier.currentText(), "schottky");
}

// The value fields hold one value: what a paste, a stored file or the stored
// defaults bring keeps its first cell that is not blank, cells parted by tabs
// and line breaks as a spreadsheet copies them.
TEST(OneLineFields, FirstCellThatIsNotBlank)
{
    const std::pair<const char*, const char*> cases[] = {
        { "300", "300" },
        { "300\n", "300" }, // Return typed after the value by earlier builds
        { "1\t5", "1" }, // a spreadsheet row
        { "1\t5\r\n2\t6\r\n", "1" }, // a spreadsheet block
        { "3\t00\n", "3" },
        { "300\t\n", "300" }, // Tab typed after the value by earlier builds
        { "\t5", "5" }, // a row whose first cell is empty
        { " \t 2.5 \t7", " 2.5 " },
        { "1\t\n2", "1" },
        { "\n300", "300" },
        { "  \n\t\n 77 \n5", " 77 " }, // blank lines skipped; spaces are the reader's to trim
        { "1e17\r\n2e17", "1e17" },
        { "0.5\r", "0.5" },
        { "4\xE2\x80\xA8"
          "5",
            "4" }, // line separator (Shift+Return)
        { "6\xE2\x80\xA9"
          "7",
            "6" }, // paragraph separator (Return)
        { "8\v9", "8" },
        { "", "" },
        { "\t\n\n", "" },
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(one_line_text(QString::fromUtf8(in)), QString::fromUtf8(want)) << in;
}

// A structure file or stored defaults written with a line break in a value
// field load that value on one line; Save then writes it without the break.
TEST(OneLineFields, ValuesWithLineBreaksLoadOnOneLine)
{
    Form f;
    f.apply(doc_with_form(
        Json { { "temperatureEdit", "300\n" }, { "heightEdit", "3\t00\n" }, { "schStartEdit", "\n80" },
            { "schEndEdit", "120\n\n" }, { "contactEdit", 0.25 }, { "schMeshEdit", "1\t\n2" } }));
    EXPECT_EQ(f.temperature.toPlainText(), "300");
    EXPECT_EQ(f.height.toPlainText(), "3");
    EXPECT_EQ(f.sch_start.toPlainText(), "80");
    EXPECT_EQ(f.sch_end.toPlainText(), "120");
    EXPECT_EQ(f.contact.toPlainText(), "0.25");
    EXPECT_EQ(f.sch_mesh.toPlainText(), "1");
    const Json saved = build_ui_structure_doc(f.widgets(), std::nullopt).form;
    EXPECT_EQ(saved["temperatureEdit"], "300");
    EXPECT_EQ(saved["heightEdit"], "3");

    Form g;
    restore_ui_defaults(g.widgets(), Json { { "temperature", "3\t10\n" }, { "sch_stop", "\n\n60" } });
    EXPECT_EQ(g.temperature.toPlainText(), "3");
    EXPECT_EQ(g.sch_end.toPlainText(), "60");
}

TEST(FormDocument, WindowPosition)
{
    QWidget w;
    w.resize(200, 100);
    for (const char* bad : { "7", "1,2,3", "abc,5", "12.5,3", "", "1_0,4" }) {
        w.move(33, 44);
        restore_window_position(w, bad);
        EXPECT_EQ(w.pos(), QPoint(33, 44)) << bad;
    }
    restore_window_position(w, " 120 , 80 ");
    EXPECT_EQ(w.pos(), QPoint(120, 80));
    EXPECT_EQ(window_position_text(w), "120,80");
    restore_window_position(w, "-50000,-50000"); // on no screen: centred on the primary one
    EXPECT_NE(w.pos(), QPoint(-50000, -50000));
}
