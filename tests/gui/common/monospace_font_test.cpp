// SPDX-License-Identifier: MIT
#include "gui/common/monospace_font.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QtTest>

using namespace quorvane::gui;

class MonospaceFontTest : public QObject {
    Q_OBJECT
private slots:
    void resolves_to_a_listed_fixed_width_face_at_the_default_size();
    void follows_the_application_font_size();
    void columns_line_up();
};

void MonospaceFontTest::resolves_to_a_listed_fixed_width_face_at_the_default_size()
{
    const QFont f = monospace_font();
    QCOMPARE(f.families(), mono_families());
    QCOMPARE(f.styleHint(), QFont::Monospace);
    QVERIFY(f.fixedPitch());
    QCOMPARE(f.pointSizeF(), QFont().pointSizeF());

    // The face used is the first of the program's families that the system
    // has, and it is fixed-width: column-aligned reports depend on it. What
    // the platform would substitute for a family it does not have is not the
    // program's decision, so it is not tested here.
    const QStringList installed = QFontDatabase::families();
    QString first_installed;
    for (const QString& family : mono_families()) {
        if (installed.contains(family)) {
            first_installed = family;
            break;
        }
    }
    QVERIFY2(!first_installed.isEmpty(),
        qPrintable("none of " + mono_families().join(", ")
            + " is installed (scripts/setup installs fonts-dejavu-core, which has DejaVu Sans Mono)"));
    QVERIFY2(QFontDatabase::isFixedPitch(first_installed), qPrintable(first_installed));
    const QFontInfo used(f);
    QCOMPARE(used.family(), first_installed);
    QVERIFY2(used.fixedPitch(), qPrintable(used.family()));
}

void MonospaceFontTest::follows_the_application_font_size()
{
    // A font made after the user's (or the platform's) font size changed
    // takes the new size, and keeps its own families.
    const QFont saved = QApplication::font();
    QFont large = saved;
    large.setPointSizeF(17.5);
    QApplication::setFont(large);
    const QFont f = monospace_font();
    QApplication::setFont(saved);
    QCOMPARE(f.pointSizeF(), 17.5);
    QCOMPARE(f.families(), mono_families());
}

void MonospaceFontTest::columns_line_up()
{
    // Column-aligned reports: every character takes the same width.
    const QFontMetricsF m(monospace_font());
    const qreal narrow = m.horizontalAdvance(QStringLiteral("iiii.111"));
    QCOMPARE(m.horizontalAdvance(QStringLiteral("WWWW MMM")), narrow);
    QCOMPARE(m.horizontalAdvance(QStringLiteral("1.602e-19")), 9 * m.horizontalAdvance(QLatin1Char('0')));
}

QTEST_MAIN(MonospaceFontTest)
#include "monospace_font_test.moc"
