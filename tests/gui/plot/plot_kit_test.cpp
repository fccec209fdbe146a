// SPDX-License-Identifier: MIT
// The plot kit on a real, offscreen canvas: margins, lines, log and
// symmetric-log axes, the reference line, the draggable legend, the
// navigation history and image export.
#include "gui/plot/draggable_legend.hpp"
#include "gui/plot/image_export.hpp"
#include "gui/plot/navigation_toolbar.hpp"
#include "gui/plot/plot_canvas.hpp"
#include "gui/plot/reference_line.hpp"
#include "model/errors.hpp"
#include "support/decimal_comma_locale.hpp"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace quorvane::plot {
namespace {

struct Canvas : ::testing::Test {
    PlotCanvas canvas;
    void SetUp() override
    {
        canvas.resize(1000, 600);
        canvas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    }
    QCPGraph* line(std::vector<double> y = { 1, 2, 3 })
    {
        return canvas.add_line(canvas.xAxis, canvas.yAxis, { 0, 1, 2 }, y, { .color = "blue" });
    }
};

TEST_F(Canvas, PlotAreaFollowsFigureFractionsAcrossResize)
{
    canvas.set_figure_margins({ .left = 0.08, .right = 0.8, .top = 0.9, .bottom = 0.1 });
    canvas.draw_now();
    EXPECT_EQ(canvas.axisRect()->rect(), QRect(80, 60, 720, 480));
    canvas.resize(500, 300);
    QApplication::processEvents();
    canvas.draw_now();
    EXPECT_EQ(canvas.axisRect()->rect(), QRect(40, 30, 360, 240));
    // An outer axis keeps the offset it was given (manual margins never restack it).
    QCPAxis* outer = canvas.add_right_axis(65.0);
    canvas.yAxis2->setVisible(true);
    canvas.draw_now();
    EXPECT_EQ(outer->offset(), static_cast<int>(std::lround(canvas.points_to_px(65.0))));
}

TEST_F(Canvas, LinesCheckLengthsAndTakeTheirStyle)
{
    EXPECT_THROW(
        canvas.add_line(canvas.xAxis, canvas.yAxis, { 0, 1, 2 }, { 1, 2 }, {}, "Ec_eV"), InvalidValueError);
    EXPECT_EQ(canvas.graphCount(), 0);
    QCPGraph* g = canvas.add_line(canvas.xAxis, canvas.yAxis, { 0, 1 }, { 1, 2 },
        { .color = "0.5", .style = ":", .width_pt = 0.8, .alpha = 0.9 });
    EXPECT_EQ(g->pen().color().red(), 128);
    EXPECT_NEAR(g->pen().color().alphaF(), 0.9, 0.01);
    EXPECT_FALSE(g->pen().dashPattern().isEmpty());
    EXPECT_NEAR(g->pen().widthF(), canvas.points_to_px(0.8), 1e-9);
    // Automatic colours run through the cycle per axis.
    QCPGraph* a = canvas.add_line(canvas.xAxis, canvas.yAxis2, { 0 }, { 0 });
    QCPGraph* b = canvas.add_line(canvas.xAxis, canvas.yAxis2, { 0 }, { 0 });
    EXPECT_EQ(a->pen().color(), cycle_color(0));
    EXPECT_EQ(b->pen().color(), cycle_color(1));
}

TEST_F(Canvas, DashedDenseLinesWithGapsRender)
{
    // The kit cuts dashes itself; NaN gaps and zero-length steps must not upset it.
    std::vector<double> x(200000), y(200000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<double>(i);
        y[i] = i % 5000 == 0 ? NAN : std::sin(static_cast<double>(i) * 1e-3);
    }
    y[7] = y[8];
    QCPGraph* g = canvas.add_line(canvas.xAxis, canvas.yAxis, x, y, { .color = "red", .style = "--" });
    EXPECT_NE(qobject_cast<PatternGraph*>(g), nullptr);
    canvas.rescaleAxes();
    const QImage img = canvas.toPixmap(400, 300).toImage();
    int red = 0;
    for (int yy = 0; yy < img.height(); ++yy)
        for (int xx = 0; xx < img.width(); ++xx) {
            const QColor c(img.pixel(xx, yy));
            red += c.red() > 200 && c.green() < 80;
        }
    EXPECT_GT(red, 200); // the line is drawn
}

TEST_F(Canvas, LogAxisClampsRangesItWouldOtherwiseIgnore)
{
    set_log_scale(canvas.yAxis);
    EXPECT_TRUE(is_log_scale(canvas.yAxis));
    set_axis_limits(canvas.yAxis, 1e-300, 1e19);
    EXPECT_DOUBLE_EQ(canvas.yAxis->range().lower, LOG_AXIS_MIN);
    EXPECT_DOUBLE_EQ(canvas.yAxis->range().upper, 1e19);
    auto ticker = canvas.yAxis->ticker().dynamicCast<QCPAxisTickerLog>();
    ASSERT_TRUE(ticker);
    EXPECT_EQ(ticker->subTickCount(), 8);
}

TEST_F(Canvas, SymlogTickerLabelsShowRawValues)
{
    set_symlog_scale(canvas.yAxis, 100.0, sci_compact);
    canvas.yAxis->setRange(symlog_transform(-2e4, 100), symlog_transform(2e4, 100));
    canvas.draw_now();
    QVector<double> ticks, sub;
    QVector<QString> labels;
    canvas.yAxis->ticker()->generate(canvas.yAxis->range(), QLocale::c(), 'g', 6, ticks, &sub, &labels);
    EXPECT_EQ(labels, (QVector<QString> { "-1e4", "-1e3", "-1e2", "0", "1e2", "1e3", "1e4" }));
    EXPECT_DOUBLE_EQ(ticks[4], 1.0);
    EXPECT_DOUBLE_EQ(ticks[5], 2.0);
}

TEST_F(Canvas, ReferenceLineSpansAxisWithoutWideningKeyRange)
{
    line();
    auto* ref = new ReferenceLine(canvas.xAxis, canvas.yAxis, 7.0);
    canvas.rescaleAxes();
    EXPECT_DOUBLE_EQ(canvas.xAxis->range().lower, 0.0);
    EXPECT_DOUBLE_EQ(canvas.xAxis->range().upper, 2.0);
    EXPECT_DOUBLE_EQ(canvas.yAxis->range().upper, 7.0);
    EXPECT_EQ(ref->nominal_keys().size(), 0u);
}

// ---- locale

/// A German user's process: Qt's default locale and the C library's both
/// write a decimal comma. The C library's part needs the de_DE.UTF-8 locale
/// installed (scripts/setup generates it); Qt's carries its own data.
struct GermanLocale : ::testing::Test {
    QLocale saved_qt;
    std::optional<fixtures::DecimalCommaLocale> c_locale;
    bool c_library = false;
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        c_library = c_locale.emplace().active();
    }
    void TearDown() override
    {
        c_locale.reset();
        QLocale::setDefault(saved_qt);
    }
};

/// What the axis painter makes of a tick label: a base and, when it
/// typesets a power of ten, the exponent set apart.
struct LabelProbe : QCPAxisPainterPrivate {
    explicit LabelProbe(QCustomPlot* plot)
        : QCPAxisPainterPrivate(plot)
    {
        substituteExponent = true; // as for an axis with the "b" number format
    }
    std::pair<QString, QString> typeset(const QString& label) const
    {
        const TickLabelData d = getTickLabelData(QFont(), label);
        return { d.basePart, d.expPart };
    }
};

TEST_F(GermanLocale, TickLabelsKeepTheDecimalPointAndThePowerOfTen)
{
    PlotCanvas canvas; // built in the German locale, as every window is
    canvas.resize(800, 500);
    set_linear_scale(canvas.yAxis);
    canvas.yAxis->setRange(-1.5, 1.5);
    set_linear_scale(canvas.xAxis);
    canvas.xAxis->setRange(1e18, 3e18);
    canvas.yAxis2->setVisible(true);
    set_log_scale(canvas.yAxis2);
    canvas.yAxis2->setRange(1e-6, 1e18);
    canvas.toPixmap(800, 500); // lays the axes out and makes their labels

    const QStringList y = canvas.yAxis->tickVectorLabels();
    EXPECT_TRUE(y.contains("0.5") && y.contains("-1.5")) << y.join(' ').toStdString();
    const QStringList x = canvas.xAxis->tickVectorLabels();
    EXPECT_TRUE(x.contains("1.5e+18")) << x.join(' ').toStdString();
    const QStringList log = canvas.yAxis2->tickVectorLabels();
    EXPECT_TRUE(log.contains("1e+12") && log.contains("1e-06")) << log.join(' ').toStdString();
    for (const QStringList& labels : { y, x, log })
        for (const QString& l : labels)
            EXPECT_FALSE(l.contains(',') || l.contains('E')) << l.toStdString();

    // The painter sets each of them as mantissa times a raised power of ten.
    const LabelProbe probe(&canvas);
    for (const QString& l : x + log)
        EXPECT_FALSE(probe.typeset(l).second.isEmpty()) << l.toStdString();
    EXPECT_EQ(probe.typeset("1.5e+18"), std::make_pair(QString("1.5\u00B710"), QString("18")));
    EXPECT_EQ(probe.typeset("1e-06").second, "-6");
}

TEST_F(GermanLocale, GreyLevelsReadWithTheDecimalPoint)
{
    if (!c_library)
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    const auto rgb = [](const std::string& text) {
        const QColor c = color_from_text(text);
        return std::array { c.red(), c.green(), c.blue() };
    };
    EXPECT_EQ(rgb("0.5"), (std::array { 128, 128, 128 }));
    EXPECT_EQ(rgb("0.25"), (std::array { 64, 64, 64 }));
    EXPECT_EQ(rgb("1"), (std::array { 255, 255, 255 }));
    // Out of range, or a number with something after it: no grey level.
    for (const char* not_grey : { "1.5", "0.5x", "0,5", "-0.1" })
        EXPECT_EQ(rgb(not_grey), (std::array { 0, 0, 0 })) << not_grey;
    EXPECT_EQ(rgb("blue"), (std::array { 0, 0, 255 }));
}

// ---- draggable legend

void mouse(PlotCanvas& c, QEvent::Type type, QPointF pos)
{
    QMouseEvent ev(type, pos, c.mapToGlobal(pos), Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&c, &ev);
}

TEST_F(Canvas, LegendDragsByGrabOffsetAndKeepsFigureFraction)
{
    canvas.set_figure_margins({ .left = 0.1, .right = 0.8, .top = 0.9, .bottom = 0.1 });
    QCPGraph* g = line();
    QCPLegend* leg = make_legend(&canvas, { { g, "Conduction band" } });
    DraggableLegend drag(&canvas, leg);
    canvas.draw_now();
    const QRect box0 = leg->outerRect();
    // Upper-left corner of the plotting area, inside the canvas's usual inset gap.
    const QMargins gap = canvas.axisRect()->insetLayout()->margins();
    EXPECT_EQ(box0.topLeft(), canvas.plot_area_px().topLeft() + QPoint(gap.left(), gap.top()));

    // A press outside the legend, then motion: nothing moves.
    mouse(canvas, QEvent::MouseButtonPress, QPointF(900, 500));
    mouse(canvas, QEvent::MouseMove, QPointF(700, 400));
    EXPECT_FALSE(drag.press_offset());
    mouse(canvas, QEvent::MouseButtonRelease, QPointF(700, 400));
    canvas.draw_now();
    EXPECT_EQ(leg->outerRect(), box0);

    // Grab 10 px right of the left edge and 5 px below the top edge, move by (30, 20).
    const QPointF press = QPointF(box0.topLeft()) + QPointF(10, 5);
    mouse(canvas, QEvent::MouseButtonPress, press);
    ASSERT_TRUE(drag.press_offset());
    EXPECT_EQ(*drag.press_offset(), QPointF(10, 5));
    mouse(canvas, QEvent::MouseMove, press + QPointF(30, 20));
    canvas.draw_now();
    EXPECT_EQ(leg->outerRect().topLeft(), box0.topLeft() + QPoint(30, 20));
    // A release anywhere ends the drag.
    mouse(canvas, QEvent::MouseButtonRelease, QPointF(5, 5));
    EXPECT_FALSE(drag.press_offset());
    mouse(canvas, QEvent::MouseMove, QPointF(300, 300));
    canvas.draw_now();
    const QPoint dropped = leg->outerRect().topLeft();
    EXPECT_EQ(dropped, box0.topLeft() + QPoint(30, 20));

    // Resizing keeps the corner at the same figure fractions.
    const QPointF frac(dropped.x() / 1000.0, dropped.y() / 600.0);
    canvas.resize(500, 300);
    QApplication::processEvents();
    canvas.draw_now();
    EXPECT_NEAR(leg->outerRect().left(), frac.x() * 500, 1.0);
    EXPECT_NEAR(leg->outerRect().top(), frac.y() * 300, 1.0);
}

// At narrow widths a legend began over the tick labels beside the plotting area.
TEST_F(Canvas, LegendKeepsInsideThePlottingAreaAtEveryWidth)
{
    canvas.set_figure_margins({ .left = 0.1, .right = 0.9, .top = 0.9, .bottom = 0.1 });
    canvas.set_fit_texts(true);
    canvas.yAxis->setLabel("Capacitance (F/cm²)");
    canvas.yAxis2->setVisible(true);
    canvas.yAxis2->setLabel("Free charge density (C/cm²)");
    canvas.yAxis2->setRange(-3.1e-7, -1.7e-7);
    canvas.yAxis->setRange(5.7e-8, 1.15e-7);
    QCPGraph* c = line();
    QCPGraph* q = canvas.add_line(canvas.xAxis, canvas.yAxis2, { 0, 1, 2 }, { -3e-7, -2e-7, -1.8e-7 });
    QCPLegend* leg = make_legend(&canvas, { { c, "Capacitance" }, { q, "Free charge density" } });
    DraggableLegend drag(&canvas, leg);
    QCPLayoutInset* inset = canvas.axisRect()->insetLayout();
    const QMargins usual_gap = inset->margins();
    const auto inside = [&] {
        return canvas.axisRect()->rect().contains(leg->outerRect());
    };
    for (const Qt::Alignment corner :
        { Qt::AlignTop | Qt::AlignLeft, Qt::AlignTop | Qt::AlignRight, Qt::AlignBottom | Qt::AlignRight }) {
        inset->setInsetAlignment(0, corner);
        for (const int width : { 1000, 400, 300 }) {
            SCOPED_TRACE(::testing::Message() << width << " px, alignment " << int(corner));
            canvas.resize(width, 400);
            QApplication::processEvents();
            canvas.draw_now();
            EXPECT_TRUE(inside()) << "legend " << leg->outerRect().x() << "," << leg->outerRect().width()
                                  << " in " << canvas.axisRect()->rect().x() << ","
                                  << canvas.axisRect()->rect().width();
            // The text shrinks only as far as it must, never below the floor.
            EXPECT_GE(leg->font().pointSizeF(), LEGEND_MIN_FONT_PT);
            if (width == 1000) {
                EXPECT_EQ(leg->font().pointSizeF(), 8.0);
            }
            for (int i = 0; i < leg->itemCount(); ++i)
                EXPECT_EQ(leg->item(i)->font().pointSizeF(), leg->font().pointSizeF());
        }
    }
    // Too narrow even for the smallest text: it starts at the area's left edge.
    inset->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    canvas.resize(150, 400);
    QApplication::processEvents();
    canvas.draw_now();
    EXPECT_EQ(leg->font().pointSizeF(), LEGEND_MIN_FONT_PT);
    EXPECT_EQ(leg->outerRect().left(), canvas.axisRect()->rect().left() + inset->margins().left());
    EXPECT_TRUE(leg->outerRect().right() > canvas.axisRect()->rect().right());
    // Its names wrap at blanks onto further lines.
    auto* entry = dynamic_cast<LegendEntry*>(leg->item(1));
    ASSERT_TRUE(entry);
    EXPECT_GT(entry->text_width(), 0);
    EXPECT_EQ(entry->shown_text().split('\n').join(' '), "Free charge density");
    EXPECT_GE(entry->shown_text().count('\n'), 1);
    // Wide again: the text and the gap it was built with.
    canvas.resize(1000, 400);
    QApplication::processEvents();
    canvas.draw_now();
    EXPECT_EQ(leg->font().pointSizeF(), 8.0);
    EXPECT_EQ(inset->margins(), usual_gap);
    EXPECT_TRUE(inside());
}

TEST_F(Canvas, RemovedLegendIsNeverReached)
{
    QCPGraph* g = line();
    QCPLegend* leg = make_legend(&canvas, { { g, "Ec" } });
    DraggableLegend drag(&canvas, leg);
    canvas.draw_now();
    const QPointF inside = QPointF(leg->outerRect().center());
    remove_legend(&canvas, leg);
    EXPECT_EQ(drag.legend(), nullptr);
    mouse(canvas, QEvent::MouseButtonPress, inside);
    mouse(canvas, QEvent::MouseMove, inside + QPointF(40, 40));
    mouse(canvas, QEvent::MouseButtonRelease, inside);
    canvas.draw_now();
    EXPECT_FALSE(drag.press_offset());
    EXPECT_FALSE(drag.anchor());
}

TEST_F(Canvas, ReleasedHandlerStopsListening)
{
    QCPGraph* g = line();
    QCPLegend* leg = make_legend(&canvas, { { g, "Ec" } });
    auto drag = std::make_unique<DraggableLegend>(&canvas, leg);
    canvas.draw_now();
    const QRect box0 = leg->outerRect();
    drag.reset();
    mouse(canvas, QEvent::MouseButtonPress, QPointF(box0.center()));
    mouse(canvas, QEvent::MouseMove, QPointF(box0.center()) + QPointF(50, 50));
    canvas.draw_now();
    EXPECT_EQ(leg->outerRect(), box0);
}

// ---- navigation history

TEST_F(Canvas, HistoryHomeBackForwardOverAxisRanges)
{
    NavigationToolBar bar(&canvas, nullptr);
    line();
    canvas.xAxis->setRange(0, 10);
    bar.push_current(); // home
    canvas.xAxis->setRange(2, 4);
    bar.push_current();
    canvas.xAxis->setRange(3, 3.5);
    bar.push_current();
    bar.push_current(); // the same view is not repeated
    EXPECT_EQ(bar.history_size(), 3u);
    bar.back();
    EXPECT_EQ(canvas.xAxis->range(), QCPRange(2, 4));
    EXPECT_TRUE(bar.action_forward->isEnabled());
    bar.home();
    EXPECT_EQ(canvas.xAxis->range(), QCPRange(0, 10));
    EXPECT_FALSE(bar.action_back->isEnabled());
    bar.forward();
    EXPECT_EQ(canvas.xAxis->range(), QCPRange(2, 4));
    // A new view after going back drops the forward records.
    canvas.xAxis->setRange(5, 6);
    bar.push_current();
    EXPECT_EQ(bar.history_size(), 3u);
    EXPECT_FALSE(bar.action_forward->isEnabled());
    bar.clear_history();
    EXPECT_EQ(bar.history_size(), 0u);
    bar.home(); // nothing to return to
    EXPECT_EQ(canvas.xAxis->range(), QCPRange(5, 6));
}

TEST_F(Canvas, PanDragIsRecordedWithItsStartAsHome)
{
    NavigationToolBar bar(&canvas, nullptr);
    line();
    canvas.xAxis->setRange(0, 10);
    canvas.yAxis->setRange(0, 10);
    canvas.draw_now();
    bar.set_mode(NavigationToolBar::Mode::pan);
    const QPointF c = QPointF(canvas.axisRect()->rect().center());
    mouse(canvas, QEvent::MouseButtonPress, c);
    mouse(canvas, QEvent::MouseMove, c + QPointF(100, 0));
    mouse(canvas, QEvent::MouseButtonRelease, c + QPointF(100, 0));
    QApplication::processEvents();
    EXPECT_EQ(bar.history_size(), 2u);
    EXPECT_LT(canvas.xAxis->range().lower, 0.0);
    bar.home();
    EXPECT_EQ(canvas.xAxis->range(), QCPRange(0, 10));
}

// ---- export

TEST_F(Canvas, SavesByExtensionAtTheGivenResolution)
{
    line();
    QTemporaryDir dir;
    const QString png = dir.filePath("f.png");
    save_figure_image(&canvas, png, { .dpi = 2.0 * canvas.logicalDpiX() });
    QImage img(png);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 2000);
    EXPECT_EQ(img.height(), 1200);
    EXPECT_NEAR(img.dotsPerMeterX() * 0.0254, 2.0 * canvas.logicalDpiX(), 1.0);
    save_figure_image(&canvas, dir.filePath("f.JPG"));
    EXPECT_FALSE(QImage(dir.filePath("f.JPG")).isNull());
    save_figure_image(&canvas, dir.filePath("f.pdf"));
    QFile pdf(dir.filePath("f.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(4) == "%PDF");
    EXPECT_THROW(save_figure_image(&canvas, dir.filePath("f.bmpx")), InvalidValueError);
    EXPECT_THROW(save_figure_image(&canvas, dir.filePath("missing/f.png")), InvalidValueError);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3); // no temporary left over
}

// A PDF came out owner-only (0600, through a temporary file) while a PNG got 0644.
TEST_F(Canvas, EveryFormatGetsTheModeOfANewFileAndKeepsAnExistingOne)
{
    line();
    QTemporaryDir dir;
    const mode_t previous = ::umask(027);
    for (const char* name : { "f.png", "f.jpg", "f.pdf" }) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        save_figure_image(&canvas, path);
        EXPECT_EQ(std::filesystem::status(path.toStdString()).permissions(), std::filesystem::perms(0640));
        std::filesystem::permissions(path.toStdString(), std::filesystem::perms(0604));
        save_figure_image(&canvas, path);
        EXPECT_EQ(std::filesystem::status(path.toStdString()).permissions(), std::filesystem::perms(0604));
    }
    ::umask(previous);
    // The message names the path and the system's reason.
    const QString missing = dir.filePath("missing/f.pdf");
    try {
        save_figure_image(&canvas, missing);
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const InvalidValueError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
            "Could not save the figure to " + missing + ": No such file or directory");
    }
}

TEST_F(Canvas, ToolbarSaveAppendsPngAndReportsFailures)
{
    line();
    QTemporaryDir dir;
    NavigationToolBar bar(&canvas, nullptr);
    QString reported;
    bar.set_error_reporter([&](QWidget*, const QString& t) {
        reported = t;
    });
    bar.set_save_path_prompt([&](QWidget*) {
        return dir.filePath("plain");
    });
    bar.save_figure();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("plain.png")));
    bar.set_save_path_prompt([&](QWidget*) {
        return dir.filePath("nowhere/x.png");
    });
    bar.save_figure();
    EXPECT_TRUE(reported.contains("nowhere/x.png")) << reported.toStdString();
}

} // namespace
} // namespace quorvane::plot
