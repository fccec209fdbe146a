// SPDX-License-Identifier: MIT
#include "gui/common/monospace_font.hpp"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QtTest>

using namespace quorvane::gui;

class MonospaceFontTest : public QObject {
    Q_OBJECT
private slots:
    void resolves_to_a_fixed_width_face_at_the_default_size();
    void follows_the_application_font_size();
    void columns_line_up();
};

void MonospaceFontTest::resolves_to_a_fixed_width_face_at_the_default_size()
{
    const QFont f = monospace_font();
    QCOMPARE(f.families(), mono_families());
    QCOMPARE(f.styleHint(), QFont::Monospace);
    QVERIFY(f.fixedPitch());
    QCOMPARE(f.pointSizeF(), QFont().pointSizeF());
    // Whatever is installed, the face actually used must be fixed-width:
    // column-aligned reports depend on it.
    QVERIFY2(QFontInfo(f).fixedPitch(), qPrintable(QFontInfo(f).family()));

    QFont only_missing = monospace_font();
    only_missing.setFamilies({ "No Such Mono Family 12345" });
    QVERIFY2(QFontInfo(only_missing).fixedPitch(), qPrintable(QFontInfo(only_missing).family()));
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
