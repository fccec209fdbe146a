// SPDX-License-Identifier: MIT
// Settings store and persistent window geometry on the offscreen screen.
#include "gui/common/window_state.hpp"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvane::gui;

namespace {

class GeometryHost : public QDialog, public PersistentGeometryMixin {
public:
    explicit GeometryHost(const QString& key)
        : PersistentGeometryMixin(this)
    {
        geometry_settings_key = key;
        if (!restore_persistent_geometry())
            resize(1200, 750);
    }
};

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

class WindowStateTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void settings_live_in_the_test_folder();
    void point_is_visible_includes_the_edges();
    void restore_with_missing_or_corrupt_data_is_refused();
    void restore_puts_an_off_screen_window_back_on_the_primary_screen();
    void mixin_saves_on_close_and_restores_the_next_window();
    void mixin_without_key_reads_and_writes_nothing();

private:
    QTemporaryDir dir_;
};

void WindowStateTest::initTestCase()
{
    QVERIFY(dir_.isValid());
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
    s->sync();
    QVERIFY2(s->fileName().startsWith(dir_.path()), qPrintable(s->fileName()));
    QCOMPARE(app_settings()->value("probe").toInt(), 1);
}

void WindowStateTest::point_is_visible_includes_the_edges()
{
    const QRect a = available();
    QVERIFY(point_is_visible(a.topLeft()));
    QVERIFY(point_is_visible(a.bottomRight()));
    QVERIFY(!point_is_visible(a.bottomRight() + QPoint(1, 0)));
    QVERIFY(!point_is_visible(QPoint(-5000, -5000)));
}

void WindowStateTest::restore_with_missing_or_corrupt_data_is_refused()
{
    QWidget w;
    w.setGeometry(100, 100, 320, 200);
    QVERIFY(!restore_geometry(&w, "plot_geometry")); // first start
    app_settings()->setValue("plot_geometry", "not a geometry");
    QVERIFY(!restore_geometry(&w, "plot_geometry"));
    app_settings()->setValue("plot_geometry", 42);
    QVERIFY(!restore_geometry(&w, "plot_geometry"));
    app_settings()->setValue("plot_geometry", QByteArray("\x01\xd9\xd0\xcb garbage bytes"));
    QVERIFY(!restore_geometry(&w, "plot_geometry"));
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
    QVERIFY(!_geometry_is_visible(&saved));
    save_geometry(&saved, "cv_plot_geometry");

    QWidget w;
    QVERIFY(restore_geometry(&w, "cv_plot_geometry"));
    QCOMPARE(w.size(), QSize(300, 200));
    QVERIFY(_geometry_is_visible(&w));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(qAbs(w.frameGeometry().center().x() - a.center().x()) <= 20);
}

void WindowStateTest::mixin_saves_on_close_and_restores_the_next_window()
{
    {
        GeometryHost first("poisson_results_geometry");
        QCOMPARE(first.size(), QSize(1200, 750).boundedTo(first.maximumSize()));
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        first.setGeometry(40, 50, 400, 280);
        first.close();
    }
    QVERIFY(app_settings()->contains("poisson_results_geometry"));
    GeometryHost second("poisson_results_geometry");
    QCOMPARE(second.size(), QSize(400, 280));

    // A dialog finished by Escape (reject) is hidden without a close event
    // and still keeps its geometry.
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    second.resize(420, 300);
    app_settings()->remove("poisson_results_geometry");
    second.reject();
    QVERIFY(app_settings()->contains("poisson_results_geometry"));
    GeometryHost third("poisson_results_geometry");
    QCOMPARE(third.size(), QSize(420, 300));
}

void WindowStateTest::mixin_without_key_reads_and_writes_nothing()
{
    app_settings()->setValue("", QByteArray("x"));
    GeometryHost host("");
    QVERIFY(!host.restore_persistent_geometry());
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    app_settings()->clear();
    host.close();
    QVERIFY(!host.isVisible());
    QVERIFY(app_settings()->allKeys().isEmpty());
}

QTEST_MAIN(WindowStateTest)
#include "window_state_test.moc"
