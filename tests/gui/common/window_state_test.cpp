// SPDX-License-Identifier: MIT
// Settings store and persistent window geometry on the offscreen screen.
#include "gui/common/prompts.hpp"
#include "gui/common/window_state.hpp"
#include "support/permission_checks.hpp"
#include "support/user_geometry.hpp"
#include "support/wide_screen.hpp"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <sys/stat.h>

#include <functional>
#include <optional>

using namespace quorvane;
using namespace quorvane::gui;

namespace {

// A bare dialog with the geometry mixin, standing in for the result windows. Being a QDialog it
// can take a parent window to open beside and can be finished by reject() as well as by close().
class GeometryHost : public QDialog, public PersistentGeometryMixin {
public:
    explicit GeometryHost(const QString& key, QWidget* parent = nullptr)
        : QDialog(parent)
        , PersistentGeometryMixin(this)
    {
        // The key has to be set before the restore, which looks up the stored geometry under it.
        // Without usable data the window falls back to 1200x750; resize() gives it no position, so
        // the first show is still free to place it.
        geometry_settings_key = key;
        if (!restore_persistent_geometry())
            resize(1200, 750);
    }
};

// Reads what is on disk, not what the settings object holds in memory. A file that cannot be
// opened gives an empty array, so a check that some text is absent also passes before the file
// exists.
QByteArray file_text(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

/// "what: got x,y wxh", for a frame that is not where a case expects it.
QString got_frame(const char* what, const QRect& got)
{
    return QString("%1: got %2,%3 %4x%5")
        .arg(what)
        .arg(got.x())
        .arg(got.y())
        .arg(got.width())
        .arg(got.height());
}

} // namespace

class WindowStateTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase once at the start and init before each test function, so every
    // test begins with an empty store in the temporary folder.
    void initTestCase();
    void init();
    void settings_live_in_the_test_folder();
    void settings_are_one_store_written_when_the_last_handle_goes();
    void unwritable_settings_folder_warns_once();
    void point_is_visible_includes_the_edges();
    void restore_with_missing_or_corrupt_data_is_refused();
    void restore_puts_an_off_screen_window_back_on_the_primary_screen();
    void mixin_keeps_the_geometry_the_user_gave_the_window();
    void placement_by_the_program_or_window_manager_is_not_kept();
    void the_window_moved_last_is_kept_not_the_one_closed_last();
    void mixin_without_key_reads_and_writes_nothing();
    void frame_beside_prefers_the_right_then_the_left_then_the_roomier_side();
    void frame_clear_of_steps_past_open_windows_within_the_screen();
    void frame_clear_of_starts_a_new_cascade_where_there_is_room();
    void size_to_fit_bounds_by_the_screen_down_to_the_minimum();
    void first_show_fits_a_window_larger_than_the_screen();
    void first_show_opens_beside_the_parent_window_unless_placed_or_stored();
    void stored_geometry_serves_the_first_window_of_its_kind_only();
    void fit_on_first_show_fits_a_window_that_keeps_no_geometry();

private:
    // Holds the settings file of the whole run and is deleted with the test object, so it outlasts
    // every test function.
    QTemporaryDir dir_;
};

void WindowStateTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Has to come before any test touches the settings, or they would go to the user's own folder.
    set_settings_folder(dir_.path());
}

void WindowStateTest::init()
{
    app_settings()->clear();
}

void WindowStateTest::settings_live_in_the_test_folder()
{
    auto s = app_settings();
    QCOMPARE(s->organizationName(), QString("Quorvane"));
    QCOMPARE(s->applicationName(), QString("Quorvane"));
    s->setValue("probe", 1);
    // Forces the write while the handle s is still held; without it the value would reach the file
    // only when the handle goes.
    s->sync();
    QVERIFY2(s->fileName().startsWith(dir_.path()), qPrintable(s->fileName()));
    QCOMPARE(app_settings()->value("probe").toInt(), 1);
}

// Each key went through a settings object of its own, which read the whole
// file and wrote it again (a large file made Quit take seconds).
void WindowStateTest::settings_are_one_store_written_when_the_last_handle_goes()
{
    // Both temporary handles live until the comparison ends, so equal pointers mean that one
    // settings object serves them both.
    QCOMPARE(app_settings().get(), app_settings().get());
    const QString file = app_settings()->fileName();
    {
        // While batch lives, no handle taken inside the block is the last one, so their changes
        // stay in memory. The closing brace releases batch and with it all three values are
        // written.
        const auto batch = app_settings();
        batch->setValue("first", 1);
        app_settings()->setValue("second", 2); // an inner handle: not yet on disk
        QWidget w;
        save_geometry(&w, "plot_geometry");
        QVERIFY(!file_text(file).contains("second"));
        QVERIFY(!file_text(file).contains("plot_geometry"));
    }
    const QByteArray text = file_text(file);
    QVERIFY2(text.contains("first=1") && text.contains("second=2") && text.contains("plot_geometry"),
        text.constData());
    // With no outer handle the temporary is the last one, so this value is on disk as soon as the
    // statement ends.
    app_settings()->setValue("third", 3);
    QVERIFY(file_text(file).contains("third=3"));
}

// A configuration folder that cannot be written: form defaults, geometry and
// recent files were silently lost. One warning per run names the file and the reason.
void WindowStateTest::unwritable_settings_folder_warns_once()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("config");
    QVERIFY(QDir().mkdir(folder));
    // Mode 0555 lets the folder be listed and entered but nothing be created in it.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    // Declared after dir and so destroyed before it: the folder is writable again and the settings
    // point back to the shared folder before the temporary one is removed. This also holds when a
    // failed check or the skip leaves the function early.
    struct Restore {
        QString folder, settings;
        ~Restore()
        {
            ::chmod(QFile::encodeName(folder).constData(), 0755);
            set_settings_folder(settings);
        }
    } restore { folder, dir_.path() };
    quorvane::fixtures::EnforcedPermissions enforced;
    // Mode bits do not stop every user, root being the usual exception. There the write would
    // succeed and no warning could be expected, so the test is skipped.
    if (!quorvane::fixtures::cannot_create_in(folder.toStdString()))
        QSKIP("this user may create files in a read-only folder; permission checks do not apply");

    set_settings_folder(folder);
    // Takes the place of the real message boxes and records each prompt, so the test does not
    // block on a dialog.
    ScriptedPrompts p;
    ScopedPrompts use(p);
    QWidget w;
    save_geometry(&w, "plot_geometry");
    app_settings()->setValue("recent_structure_files", "[]");
    (void)app_settings()->value("recent_structure_files"); // a read: nothing to report
    // By now three statements have each changed a setting and released the last handle. Three
    // failed writes must still leave just one record.
    save_geometry(&w, "plot_geometry");

    QCOMPARE(p.records.size(), std::size_t(1));
    QCOMPARE(p.records[0].kind, PromptKind::warning);
    QCOMPARE(p.records[0].title, QString("Settings not saved"));
    QCOMPARE(p.records[0].text,
        "Could not save the settings to " + folder
            + "/Quorvane/Quorvane.conf: Permission denied.\n\nForm defaults, window positions and recent "
              "files are not kept after this run.");
}

void WindowStateTest::point_is_visible_includes_the_edges()
{
    const QRect a = available();
    QVERIFY(point_is_visible(a.topLeft()));
    // QRect::bottomRight() is the last point inside the rectangle, (99, 99) for 100x100 at the
    // origin. It therefore counts as visible, and the point one pixel to its right does not.
    QVERIFY(point_is_visible(a.bottomRight()));
    QVERIFY(!point_is_visible(a.bottomRight() + QPoint(1, 0)));
    QVERIFY(!point_is_visible(QPoint(-5000, -5000)));
}

void WindowStateTest::restore_with_missing_or_corrupt_data_is_refused()
{
    QWidget w;
    w.setGeometry(100, 100, 320, 200);
    QVERIFY(!restore_geometry(&w, "plot_geometry")); // first start
    // The three stored values below differ in kind: a text, a number and a byte array that is no
    // geometry. Each must be refused without an error, since a settings file can be edited or
    // damaged.
    app_settings()->setValue("plot_geometry", "not a geometry");
    QVERIFY(!restore_geometry(&w, "plot_geometry"));
    app_settings()->setValue("plot_geometry", 42);
    QVERIFY(!restore_geometry(&w, "plot_geometry"));
    app_settings()->setValue("plot_geometry", QByteArray("\x01\xd9\xd0\xcb garbage bytes"));
    QVERIFY(!restore_geometry(&w, "plot_geometry"));
    // A refused restore must not move or resize the window, because callers then rely on the size
    // they set themselves.
    QCOMPARE(w.geometry(), QRect(100, 100, 320, 200)); // untouched
}

void WindowStateTest::restore_puts_an_off_screen_window_back_on_the_primary_screen()
{
    const QRect a = available();
    QWidget saved;
    saved.resize(300, 200);
    saved.show();
    QVERIFY(QTest::qWaitForWindowExposed(&saved));
    // Mostly off the right edge: the frame still touches the screen, its
    // centre does not (as after a monitor to the right was unplugged).
    saved.move(a.right() - 40, a.top() + 10);
    // Visibility goes by the centre of the frame. The left edge is 40 pixels inside the screen's
    // right edge and the window is 300 wide, so the centre lies about 110 pixels outside.
    QVERIFY(!_geometry_is_visible(&saved));
    save_geometry(&saved, "cv_plot_geometry");

    QWidget w;
    QVERIFY(restore_geometry(&w, "cv_plot_geometry"));
    QCOMPARE(w.size(), QSize(300, 200));
    QVERIFY(_geometry_is_visible(&w));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The restored window keeps its size and is centred on the primary screen; the tolerance of 20
    // pixels leaves room for the window frame.
    QVERIFY(qAbs(w.frameGeometry().center().x() - a.center().x()) <= 20);
}

void WindowStateTest::mixin_keeps_the_geometry_the_user_gave_the_window()
{
    const QString key = "poisson_results_geometry";
    {
        GeometryHost first(key);
        QCOMPARE(first.size(), QSize(1200, 750).boundedTo(first.maximumSize()));
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        // The first show places the window by program, which must not count as the user's choice;
        // only the simulated user action below sets the flag.
        QVERIFY(!first.placed_by_user());
        QVERIFY(test::set_geometry_as_the_user(first, QRect(40, 50, 400, 280)));
        QVERIFY(first.placed_by_user());
        first.close();
    }
    QVERIFY(app_settings()->contains(key));
    GeometryHost second(key);
    QCOMPARE(second.geometry(), QRect(40, 50, 400, 280));

    // A dialog finished by Escape (reject) is hidden without a close event
    // and still keeps its geometry.
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    QVERIFY(test::set_geometry_as_the_user(second, QRect(60, 70, 420, 300)));
    // The key is removed so that finding it after reject() proves a new write and not a leftover
    // of the first window.
    app_settings()->remove(key);
    second.reject();
    QVERIFY(app_settings()->contains(key));
    GeometryHost third(key);
    QCOMPARE(third.size(), QSize(420, 300));
}

// Every result window stored its geometry when it closed, so a window merely
// opened and closed where the program had put it replaced the place the user
// had chosen.
void WindowStateTest::placement_by_the_program_or_window_manager_is_not_kept()
{
    const QString key = "cv_results_geometry";
    const QRect a = available();
    QWidget main;
    main.setGeometry(a.left() + 20, a.top() + 40, 900, 700);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // after_show runs right after show(), before the window is known to be exposed, so a case can
    // act either during the mapping or, by waiting itself, after it.
    struct Case {
        const char* what;
        std::function<void(GeometryHost&)> after_show;
    };
    const Case cases[] = {
        { "opened and closed where it was placed", [](GeometryHost&) {} },
        { "moved and resized by the program",
            [&](GeometryHost& h) {
                // Waits until the placement of the first show is over, so that the calls below are
                // tested as later moves by the program. A failed QVERIFY leaves only this lambda,
                // and the checks after it still run.
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        return h.placement_settled();
                    },
                    5000));
                h.setGeometry(a.left() + 300, a.top() + 200, 640, 480);
                h.move(a.left() + 320, a.top() + 220);
                h.resize(650, 490);
            } },
        { "placed by the window manager as it maps the window",
            [&](GeometryHost& h) {
                // Goes through the native window and past the widget, without waiting, so the new
                // geometry arrives as an event from outside would. The handle exists because
                // show() has already created it.
                h.windowHandle()->setGeometry(a.left() + 500, a.top() + 60, 700, 500);
            } },
    };
    for (const Case& c : cases) {
        app_settings()->clear();
        GeometryHost host(key, &main);
        host.show();
        c.after_show(host);
        QVERIFY2(QTest::qWaitForWindowExposed(&host), c.what);
        // Gives late move and resize events time to arrive; one of them wrongly taken for a user
        // action would otherwise be missed by the check below.
        QTest::qWait(50);
        QVERIFY2(!host.placed_by_user(), c.what);
        host.close();
        QVERIFY2(!app_settings()->contains(key), c.what);
    }
    // Where one is stored, such a window leaves it alone.
    const QByteArray stored = [&] {
        GeometryHost chosen(key, &main);
        chosen.show();
        // QVERIFY leaves its function with a plain return, which does not fit a lambda that
        // returns a QByteArray, so the check gets a void lambda of its own.
        [&] {
            QVERIFY(test::set_geometry_as_the_user(chosen, QRect(a.left() + 700, a.top() + 50, 700, 450)));
        }();
        chosen.close();
        return app_settings()->value(key).toByteArray();
    }();
    QVERIFY(!stored.isEmpty());
    // Two rounds, since the second opens from what the first left behind: an offset added by each
    // save and restore would show up as a drift in the geometry or the stored bytes.
    for (int i = 0; i < 2; ++i) {
        GeometryHost again(key, &main);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.geometry(), QRect(a.left() + 700, a.top() + 50, 700, 450));
        again.close();
        QCOMPARE(app_settings()->value(key).toByteArray(), stored);
    }
    app_settings()->clear();
}

// The place the user gave a window was lost when another window of its
// kind, opened at the program's place, closed after it.
void WindowStateTest::the_window_moved_last_is_kept_not_the_one_closed_last()
{
    const QString key = "cv_results_geometry";
    const QRect a = available();
    QWidget main;
    main.setGeometry(a.left() + 20, a.top() + 40, 900, 700);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const QRect first_place(a.left() + 700, a.top() + 50, 700, 450);
    const QRect second_place(a.left() + 1200, a.top() + 300, 800, 500);
    // The flags are applied in the order of the fields: move the second window, move the first
    // again, then close them in the chosen order. kept is the geometry a third window must find.
    struct Case {
        const char* what;
        bool move_second;
        bool move_first_again;
        bool close_first_first;
        QRect kept;
    };
    // The last case tells move order from close order. The second window closes last, but the
    // first one moved last, so its place shifted by (10, 10) is kept.
    const Case cases[] = {
        { "the second untouched, closed last", false, false, true, first_place },
        { "the second untouched, closed first", false, false, false, first_place },
        { "both moved, the first closed last", true, false, false, second_place },
        { "the first moved again after the second", true, true, true, first_place.translated(10, 10) },
    };
    for (const Case& c : cases) {
        app_settings()->clear();
        GeometryHost first(key, &main);
        first.show();
        QVERIFY2(test::set_geometry_as_the_user(first, first_place), c.what);
        GeometryHost second(key, &main);
        second.show();
        QVERIFY2(QTest::qWaitForWindowExposed(&second), c.what);
        if (c.move_second)
            QVERIFY2(test::set_geometry_as_the_user(second, second_place), c.what);
        if (c.move_first_again)
            QVERIFY2(test::set_geometry_as_the_user(first, first_place.translated(10, 10)), c.what);
        for (GeometryHost* h :
            c.close_first_first ? std::vector { &first, &second } : std::vector { &second, &first })
            h->close();
        // The stored geometry is applied in the constructor, so it can be checked without showing
        // the window.
        GeometryHost next(key, &main);
        QVERIFY2(next.geometry_restored(), c.what);
        QVERIFY2(next.geometry() == c.kept, qPrintable(got_frame(c.what, next.geometry())));
    }
    app_settings()->clear();
}

void WindowStateTest::mixin_without_key_reads_and_writes_nothing()
{
    app_settings()->setValue("", QByteArray("x"));
    GeometryHost host("");
    QVERIFY(!host.restore_persistent_geometry());
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Emptied just before the close, so any key found afterwards must have been written by it.
    app_settings()->clear();
    host.close();
    QVERIFY(!host.isVisible());
    QVERIFY(app_settings()->allKeys().isEmpty());
}

void WindowStateTest::frame_beside_prefers_the_right_then_the_left_then_the_roomier_side()
{
    const QRect screen(0, 0, 2560, 1400);
    const QSize plot(1200, 750);
    const QSize small(500, 300);
    struct Case {
        const char* what;
        QRect main;
        QSize size;
        QRect available;
        std::optional<QRect> expected;
    };
    // For a main window 1600 wide the right side has 2560 - 1600 = 960 pixels, so the plot shrinks
    // from 1200 to 960. With 400 on the left and 2560 - 2200 = 360 on the right both sides are
    // below the minimum of 500, and there is no result. Vertically the frame follows the main
    // window's top but stays on the screen: 1400 - 750 = 650.
    const Case cases[] = {
        { "room on the right", { 0, 0, 1000, 800 }, plot, screen, QRect(1000, 0, 1200, 750) },
        { "exactly the room on the right", { 0, 20, 1360, 800 }, plot, screen, QRect(1360, 20, 1200, 750) },
        { "room on the left only", { 1300, 100, 1000, 800 }, plot, screen, QRect(100, 100, 1200, 750) },
        { "neither side: the roomier one, narrowed", { 0, 0, 1600, 800 }, plot, screen,
            QRect(1600, 0, 960, 750) },
        { "neither side: narrowed on the left", { 1000, 0, 1400, 800 }, plot, screen,
            QRect(0, 0, 1000, 750) },
        { "no room even narrowed", { 400, 0, 1800, 800 }, plot, screen, std::nullopt },
        { "low on the screen: moved up", { 0, 1000, 1000, 300 }, plot, screen, QRect(1000, 650, 1200, 750) },
        { "above the screen: moved down", { 0, -40, 1000, 800 }, plot, screen, QRect(1000, 0, 1200, 750) },
        { "taller than the screen", { 0, 0, 1000, 800 }, QSize(1200, 1600), screen,
            QRect(1000, 0, 1200, 1400) },
        { "a second screen to the right", { 2600, 100, 900, 700 }, plot, QRect(2560, 0, 1920, 1080),
            QRect(3500, 100, 980, 750) },
        { "no screen", { 0, 0, 1000, 800 }, plot, QRect(), std::nullopt },
    };
    for (const Case& c : cases) {
        const std::optional<QRect> got = frame_beside(c.main, c.size, small, c.available);
        QVERIFY2(got.has_value() == c.expected.has_value(), c.what);
        if (got) {
            QVERIFY2(*got == *c.expected,
                qPrintable(QString("%1: got %2,%3 %4x%5")
                               .arg(c.what)
                               .arg(got->x())
                               .arg(got->y())
                               .arg(got->width())
                               .arg(got->height())));
            // A frame that starts at the main window's x plus its width touches it without sharing
            // a pixel, so this holds even when there is no gap.
            QVERIFY2(!got->intersects(c.main), c.what);
        }
    }
}

// A window narrowed to the room beside the main window filled it to the
// screen's edge; the next one could not step right and opened on top of it.
void WindowStateTest::frame_clear_of_steps_past_open_windows_within_the_screen()
{
    const QRect screen(0, 0, 2560, 1440);
    const QSize min(400, 300);
    struct Case {
        const char* what;
        QRect frame;
        std::vector<QPoint> open;
        QRect expected;
    };
    // A start corner counts as taken when an open window's corner lies within a few pixels: (1680,
    // 420) blocks (1681, 419), while (1705, 443), a full step of 24 away, does not. After a step
    // the size is cut to the screen, 2560 - 1705 = 855. In the last case 2560 - 2184 = 376 is
    // below the minimum of 400, so x goes back to 2160 and only y moves.
    const Case cases[] = {
        { "nothing open", { 1681, 419, 879, 775 }, {}, { 1681, 419, 879, 775 } },
        { "another window a step away", { 1681, 419, 879, 775 }, { { 1705, 443 } }, { 1681, 419, 879, 775 } },
        { "narrowed to the room: steps and narrows", { 1681, 419, 879, 775 }, { { 1681, 419 } },
            { 1705, 443, 855, 775 } },
        { "the corner taken within a few pixels", { 1681, 419, 879, 775 }, { { 1680, 399 + 21 } },
            { 1705, 443, 855, 775 } },
        { "two open: past both", { 1681, 419, 800, 600 }, { { 1681, 419 }, { 1705, 443 } },
            { 1729, 467, 800, 600 } },
        { "at the bottom: shortened", { 100, 700, 800, 740 }, { { 100, 700 } }, { 124, 724, 800, 716 } },
        { "no room to narrow: moved back inside", { 2160, 0, 400, 500 }, { { 2160, 0 } },
            { 2160, 24, 400, 500 } },
    };
    for (const Case& c : cases) {
        const QRect got = frame_clear_of(c.frame, c.open, 24, min, screen);
        QVERIFY2(got == c.expected, qPrintable(got_frame(c.what, got)));
        // Whatever the step does, the frame has to end up wholly on the screen.
        QVERIFY2(screen.contains(got), c.what);
    }
}

// Each window opened beside a main window with little room on its right was
// one step narrower than the last, down to a sliver, while the screen's left
// part stayed empty.
void WindowStateTest::frame_clear_of_starts_a_new_cascade_where_there_is_room()
{
    const QRect screen(0, 0, 1600, 1000);
    const QSize min(300, 300);
    // 1281 + 319 = 1600 reaches the screen's right edge exactly, so any step to the right from
    // here would cost width.
    const QRect right(1281, 140, 319, 675); // beside the main window, narrowed to the room
    const QRect left(0, 140, 319, 675);
    const QRect centred(349, 187, 902, 625);
    struct Case {
        const char* what;
        std::vector<QRect> starts;
        std::vector<QPoint> open;
        QRect expected;
    };
    // The starts are tried in order, and a cascade is followed only while its frame keeps its full
    // size. Only when no start offers that is the first one narrowed: 1600 - 1024 = 576. If that
    // would fall below the minimum, as with 1600 - 1304 = 296 against 300, the frame moves back to
    // x = 1280 and steps down only.
    const Case cases[] = {
        { "the first start free", { right, left, centred }, {}, right },
        { "a step would narrow it: the next start, at its size", { right, left, centred }, { { 1281, 140 } },
            left },
        { "that one taken too: on along its cascade", { right, left, centred }, { { 1281, 140 }, { 0, 140 } },
            { 24, 164, 319, 675 } },
        { "a step at the bottom would shorten it: the next start",
            { { 100, 300, 800, 700 }, { 0, 0, 800, 700 } }, { { 100, 300 } }, { 0, 0, 800, 700 } },
        { "every cascade at the edge: the first one narrowed to the room",
            { { 1000, 100, 600, 500 }, { 1000, 400, 600, 500 } }, { { 1000, 100 }, { 1000, 400 } },
            { 1024, 124, 576, 500 } },
        { "no room left anywhere: moved back inside the first", { { 1280, 0, 320, 500 } }, { { 1280, 0 } },
            { 1280, 24, 320, 500 } },
    };
    for (const Case& c : cases) {
        const QRect got = frame_clear_of(c.starts, c.open, 24, min, screen);
        QVERIFY2(got == c.expected, qPrintable(got_frame(c.what, got)));
        QVERIFY2(screen.contains(got), c.what);
        QVERIFY2(got.width() >= min.width() && got.height() >= min.height(), c.what);
    }
    // Without a start there is nothing to place, and the result is a null rectangle.
    QCOMPARE(frame_clear_of(std::vector<QRect> {}, {}, 24, min, screen), QRect());
}

void WindowStateTest::size_to_fit_bounds_by_the_screen_down_to_the_minimum()
{
    const QRect small(0, 0, 1024, 768);
    // The decoration around the window counts against the screen: 1024 - 2 = 1022 wide and 768 -
    // 25 = 743 high is the most the content may take.
    const QSize frame(2, 25);
    QCOMPARE(size_to_fit({ 1200, 750 }, frame, { 688, 357 }, small), QSize(1022, 743));
    QCOMPARE(size_to_fit({ 1120, 900 }, frame, { 700, 500 }, small), QSize(1022, 743));
    QCOMPARE(size_to_fit({ 900, 650 }, frame, { 300, 200 }, small), QSize(900, 650));
    // Never below the window's own minimum, even where that does not fit.
    QCOMPARE(size_to_fit({ 1200, 900 }, frame, { 1100, 800 }, small), QSize(1100, 800));
    // An empty screen rectangle means no bound is known, so the wanted size comes back unchanged.
    QCOMPARE(size_to_fit({ 1200, 900 }, frame, { 0, 0 }, QRect()), QSize(1200, 900));
}

void WindowStateTest::first_show_fits_a_window_larger_than_the_screen()
{
    const QRect a = available();
    QWidget main;
    main.setGeometry(a.left() + 20, a.top() + 40, 900, 700);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // The oversize comes from the host's own resize in the first pass and from the stored geometry
    // in the second; both must be fitted on the first show.
    for (const bool stored : { false, true }) {
        app_settings()->clear();
        if (stored) {
            QWidget big;
            big.setGeometry(a.left(), a.top(), a.width() + 600, a.height() + 400);
            save_geometry(&big, "plot_geometry");
        }
        GeometryHost host("plot_geometry", &main);
        host.setMinimumSize(500, 400);
        if (!stored)
            host.resize(a.width() + 600, a.height() + 400);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY2(a.contains(host.frameGeometry()),
            qPrintable(QString("stored %1: %2,%3 %4x%5")
                           .arg(stored)
                           .arg(host.frameGeometry().x())
                           .arg(host.frameGeometry().y())
                           .arg(host.frameGeometry().width())
                           .arg(host.frameGeometry().height())));
        // The fitting may shrink the window, but not below the minimum size set above.
        QVERIFY(host.width() >= 500 && host.height() >= 400);
        host.close();
    }
    app_settings()->clear();
}

// Result windows without stored geometry opened centred over the main window
// and, being its dialogs, stayed above it.
void WindowStateTest::first_show_opens_beside_the_parent_window_unless_placed_or_stored()
{
    const QRect a = available();
    // The main window ends about 920 pixels from the left and the result window needs 1200 more;
    // on a narrower screen it would be shrunk or centred, and the exact sizes below would not
    // hold.
    QVERIFY2(a.width() >= 2400, "the test's main sets up a wide screen");
    QWidget main;
    main.setGeometry(a.left() + 20, a.top() + 40, 900, 700);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    {
        GeometryHost result("plot_geometry", &main);
        result.show();
        QVERIFY(QTest::qWaitForWindowExposed(&result));
        // QRect::right() is the last column inside the frame, so the adjoining window starts one
        // further on.
        QCOMPARE(result.frameGeometry().left(), main.frameGeometry().right() + 1);
        QCOMPARE(result.frameGeometry().top(), main.frameGeometry().top());
        QCOMPARE(result.size(), QSize(1200, 750));
        QVERIFY(!result.frameGeometry().intersects(main.frameGeometry()));
        // Shown again after a close: where the user left it.
        QVERIFY(test::set_geometry_as_the_user(result, result.geometry().translated(30, 30)));
        const QPoint moved = result.pos();
        // This close also stores the geometry under plot_geometry, which the next block needs in
        // order to find a stored place.
        result.close();
        result.show();
        QCOMPARE(result.pos(), moved);
    }
    {
        // Stored geometry wins.
        GeometryHost stored("plot_geometry", &main);
        QVERIFY(stored.geometry_restored());
        stored.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stored));
        // 31 is the 1 to get past the main window's last column plus the 30 the user moved the
        // window in the block above.
        QCOMPARE(stored.frameGeometry().left(), main.frameGeometry().right() + 31);
    }
    {
        // A window its host has placed stays there.
        app_settings()->clear();
        GeometryHost placed("plot_geometry", &main);
        // A move() before the first show marks the position as chosen, which keeps the automatic
        // placement away. The store was cleared first so that no saved place can interfere.
        placed.move(a.left() + 300, a.top() + 200);
        placed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&placed));
        QCOMPARE(placed.pos(), QPoint(a.left() + 300, a.top() + 200));
    }
    {
        // Windows opened one after another beside it step down and right,
        // so that each one's title stays in view.
        app_settings()->clear();
        // The three keys differ, so the cascade has to take account of open windows of other
        // kinds, not just of its own.
        GeometryHost first("plot_geometry", &main);
        GeometryHost second("results_geometry", &main);
        GeometryHost third("schrodinger_geometry", &main);
        for (GeometryHost* h : { &first, &second, &third }) {
            // The smaller size leaves room to step right three times without narrowing, so the
            // steps stay equal.
            h->resize(800, 500);
            h->show();
            QVERIFY(QTest::qWaitForWindowExposed(h));
        }
        const QPoint step = second.frameGeometry().topLeft() - first.frameGeometry().topLeft();
        QCOMPARE(first.frameGeometry().left(), main.frameGeometry().right() + 1);
        QVERIFY2(step.x() >= 24 && step.x() == step.y(),
            qPrintable(QString("step %1, %2").arg(step.x()).arg(step.y())));
        QCOMPARE(third.frameGeometry().topLeft() - second.frameGeometry().topLeft(), step);
        // Closed, its corner is free for the next window again.
        first.close();
        GeometryHost fourth("band_geometry", &main);
        fourth.resize(800, 500);
        fourth.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fourth));
        QCOMPARE(fourth.frameGeometry().topLeft(), first.frameGeometry().topLeft());
        for (GeometryHost* h : { &second, &third, &fourth })
            h->close();
        app_settings()->clear();
    }
    {
        // No room on either side: centred over the main window as before.
        app_settings()->clear();
        // The main window is centred at 2000 wide, so on a screen 2560 wide only 280 pixels remain
        // on each side. That is less than the minimum width of 600 set below, so not even a
        // narrowed window fits beside it.
        main.setGeometry(a.center().x() - 1000, a.top() + 40, 2000, 700);
        GeometryHost crowded("plot_geometry", &main);
        crowded.setMinimumSize(600, 400);
        const QSize before = crowded.size();
        crowded.show();
        QVERIFY(QTest::qWaitForWindowExposed(&crowded));
        // The centred fallback keeps the full size; narrowing applies only to a place beside the
        // main window.
        QCOMPARE(crowded.size(), before);
        QVERIFY(qAbs(crowded.frameGeometry().center().x() - main.frameGeometry().center().x()) <= 4);
    }
}

// A stored geometry put every window of its kind at the same place, exactly
// on each other.
void WindowStateTest::stored_geometry_serves_the_first_window_of_its_kind_only()
{
    const QRect a = available();
    QWidget main;
    main.setGeometry(a.left() + 20, a.top() + 40, 900, 700);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    {
        QWidget remembered;
        remembered.setGeometry(a.left() + 1300, a.top() + 200, 900, 650);
        save_geometry(&remembered, "cv_plot_geometry");
    }
    // All three are built before one is shown, so each restores the same geometry. The stepping
    // apart can therefore only happen at the first show.
    GeometryHost first("cv_plot_geometry", &main);
    GeometryHost second("cv_plot_geometry", &main);
    GeometryHost third("cv_plot_geometry", &main);
    for (GeometryHost* h : { &first, &second, &third }) {
        QVERIFY(h->geometry_restored());
        h->show();
        QVERIFY(QTest::qWaitForWindowExposed(h));
    }
    QCOMPARE(first.geometry(), QRect(a.left() + 1300, a.top() + 200, 900, 650));
    const QPoint step = second.pos() - first.pos();
    QVERIFY2(step.x() >= 24 && step.x() == step.y(),
        qPrintable(QString("step %1, %2").arg(step.x()).arg(step.y())));
    QCOMPARE(third.pos() - second.pos(), step);
    // At 900 wide from 1300 the stored place leaves room on the screen for two steps, so the later
    // windows move without shrinking.
    for (GeometryHost* h : { &second, &third })
        QCOMPARE(h->size(), first.size());
    // With the others closed, the next one is the first again.
    for (GeometryHost* h : { &first, &second, &third })
        h->close();
    {
        // Stored again so that the next window's expected place does not depend on what the three
        // closes above left in the store.
        QWidget remembered;
        remembered.setGeometry(a.left() + 1300, a.top() + 200, 900, 650);
        save_geometry(&remembered, "cv_plot_geometry");
    }
    GeometryHost again("cv_plot_geometry", &main);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.geometry(), QRect(a.left() + 1300, a.top() + 200, 900, 650));
    again.close();
    app_settings()->clear();
}

void WindowStateTest::fit_on_first_show_fits_a_window_that_keeps_no_geometry()
{
    const QRect a = available();
    QWidget main;
    main.setGeometry(a.left() + 20, a.top() + 40, 900, 700);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QDialog tool(&main);
    tool.setMinimumSize(400, 380);
    tool.resize(a.width() + 100, a.height() + 20);
    // Installed before the first show, as it acts on that one. The dialog has no mixin and no key,
    // so only its size and place on the screen are adjusted.
    fit_on_first_show(&tool);
    tool.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tool));
    QVERIFY2(a.contains(tool.frameGeometry()),
        qPrintable(QString("%1,%2 %3x%4")
                       .arg(tool.frameGeometry().x())
                       .arg(tool.frameGeometry().y())
                       .arg(tool.frameGeometry().width())
                       .arg(tool.frameGeometry().height())));
    // Once only: a size the user gives it later stays.
    tool.hide();
    // Wider than the screen once more: had the fitting run again at the second show, the width
    // would be cut.
    tool.resize(a.width() + 100, 500);
    tool.show();
    QCOMPARE(tool.width(), a.width() + 100);
}

int main(int argc, char** argv)
{
    // Declared before the application so that the folder with the screen setup outlives it.
    QTemporaryDir config;
    // The platform plugin reads its screen setup when QApplication is built, so this has to be
    // done first. Without the wide screen the placement tests could not hold, and the program ends
    // before running one.
    if (!quorvane::test::use_wide_offscreen_screen(config))
        return 2;
    QApplication app(argc, argv);
    WindowStateTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "window_state_test.moc"
