// SPDX-License-Identifier: MIT
#include "gui/common/monospace_font.hpp"

#include <QFontInfo>
#include <QtTest>

using namespace quorvane::gui;

class MonospaceFontTest : public QObject {
    Q_OBJECT
private slots:
    void resolves_to_a_fixed_width_face_at_the_default_size();
    void calls_return_independent_fonts();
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

void MonospaceFontTest::calls_return_independent_fonts()
{
    QFont a = monospace_font();
    const QFont b = monospace_font();
    a.setPointSize(a.pointSize() + 7);
    a.setBold(true);
    QCOMPARE(b.pointSizeF(), QFont().pointSizeF());
    QVERIFY(!b.bold());
    QCOMPARE(monospace_font(), b);
}

QTEST_MAIN(MonospaceFontTest)
#include "monospace_font_test.moc"
