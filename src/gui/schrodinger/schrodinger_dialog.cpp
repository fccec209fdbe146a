// SPDX-License-Identifier: MIT
#include "gui/schrodinger/schrodinger_dialog.hpp"

#include "gui/common/qt_strings.hpp"
#include "gui/plot/data_range.hpp"
#include "gui/plot/navigation_toolbar.hpp"
#include "gui/plot/plot_canvas.hpp"
#include "gui/schrodinger/schrodinger_view.hpp"
#include "solver/pipeline/solve_result.hpp"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvane::gui {

namespace sv = schrodinger_view;

namespace {
QStringList header_labels(bool density_omitted)
{
    QStringList h;
    for (const auto& s : sv::table_headers(density_omitted))
        h << to_qstring(s);
    return h;
}

/// Fits a depth axis to its data with 5 % of the span on both sides (0.5 nm
/// around a single depth).
void autoscale_keys(QCPAxis* axis)
{
    if (const auto r = plot::data_range(axis))
        plot::set_padded_range(axis, *r, 0.05, 0.5);
}

/// A panel's axes in a plain scientific look: a closed frame, light grid, no zero line.
void style_panel(QCPAxisRect* rect)
{
    rect->setAutoMargins(QCP::msNone);
    for (QCPAxis* a : rect->axes()) {
        a->setVisible(true);
        a->grid()->setZeroLinePen(Qt::NoPen);
        a->grid()->setSubGridVisible(false);
    }
    for (QCPAxis::AxisType t : { QCPAxis::atTop, QCPAxis::atRight }) {
        QCPAxis* a = rect->axis(t);
        a->setTicks(false);
        a->setTickLabels(false);
        a->setLabel({});
        a->grid()->setVisible(false);
    }
    for (QCPAxis::AxisType t : { QCPAxis::atBottom, QCPAxis::atLeft }) {
        QCPAxis* a = rect->axis(t);
        a->setTicks(true);
        a->setTickLabels(true);
        a->setLabel({});
        a->grid()->setVisible(true);
        a->grid()->setPen(QPen(QColor(176, 176, 176, 77), 0, Qt::SolidLine));
        a->setRange(0, 1);
    }
}

/// The canvas height three channel panels need to read.
constexpr int CANVAS_MINIMUM_HEIGHT = 380;

/// The point size a panel title was made with, kept on the title.
constexpr const char* TITLE_PT = "quorvane_title_pt";

QCPItemText* add_title(QCustomPlot* canvas, QCPAxisRect* rect, const QString& text, double pt)
{
    auto* t = new QCPItemText(canvas);
    t->setClipToAxisRect(false);
    t->position->setType(QCPItemPosition::ptAxisRectRatio);
    t->position->setAxisRect(rect);
    t->position->setCoords(0.5, 0.0);
    t->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    t->setPadding(QMargins(0, 0, 0, 5));
    QFont f = canvas->font();
    f.setPointSizeF(pt);
    t->setFont(f);
    t->setText(text);
    t->setProperty(TITLE_PT, pt);
    return t;
}

/// The title at the size it was made with, or smaller (not below 8 pt) where
/// it would not fit `width` pixels centred on `centre` inside the canvas.
void fit_title(QCPItemText* t, double centre, int canvas_width)
{
    const double design = t->property(TITLE_PT).toDouble();
    const double room = 2.0 * std::min(centre, canvas_width - centre) - 4.0;
    QFont f = t->font();
    for (double pt = design;; pt -= 0.5) {
        f.setPointSizeF(pt);
        if (pt - 0.5 < std::min(design, 8.0) || QFontMetrics(f).horizontalAdvance(t->text()) <= room)
            break;
    }
    t->setFont(f);
}
} // namespace

SchrodingerDialog::SchrodingerDialog(QWidget* parent)
    : QDialog(parent)
    , ReportExportMixin(this)
    , PersistentGeometryMixin(this)
{
    report_basename = "schrodinger_results";
    geometry_settings_key = "schrodinger_geometry";
    setWindowTitle(QString::fromUtf8("Schrödinger Region"));
    if (!restore_persistent_geometry())
        resize(1120, 900);

    canvas = new plot::PlotCanvas(this);
    canvas->plotLayout()->setRowSpacing(0);
    // Room for three channel panels, each with its title and three or more
    // energy ticks, above the depth axis.
    canvas->setMinimumHeight(CANVAS_MINIMUM_HEIGHT);
    style_panel(canvas->axisRect());
    ax = canvas->axisRect();
    panels_ = { ax };
    toolbar = new plot::NavigationToolBar(canvas, this);
    connect(canvas, &QCustomPlot::beforeReplot, this, &SchrodingerDialog::place_panels);

    summary_label = new QLabel(this);
    summary_label->setTextFormat(Qt::PlainText);
    summary_label->setWordWrap(true);

    table = new QTableWidget(0, 5, this);
    table->setHorizontalHeaderLabels(header_labels(false));
    for (int c = 0; c < table->columnCount(); ++c)
        table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setMinimumWidth(315);
    table->verticalHeader()->setDefaultSectionSize(22);
    table->verticalHeader()->hide();

    table_label = new QLabel(to_qstring(sv::table_caption(false)), this);
    table_label->setTextFormat(Qt::PlainText);
    table_note = new QLabel(QString::fromUtf8(sv::TABLE_NOTE), this);
    table_note->setTextFormat(Qt::PlainText);
    table_note->setWordWrap(true);

    chk_split_channels = new QCheckBox("Separate channel panels", this);
    chk_split_channels->setChecked(true);
    connect(chk_split_channels, &QCheckBox::stateChanged, this, &SchrodingerDialog::_replot_if_possible);
    chk_state_envelopes = new QCheckBox(QString::fromUtf8("Show |ψ|² state envelopes"), this);
    chk_state_envelopes->setChecked(true);
    connect(chk_state_envelopes, &QCheckBox::stateChanged, this, &SchrodingerDialog::_replot_if_possible);

    auto* controls = new QHBoxLayout;
    controls->addWidget(chk_split_channels);
    controls->addWidget(chk_state_envelopes);
    controls->addStretch(1);

    auto* plot_panel = new QWidget;
    auto* plot_layout = new QVBoxLayout(plot_panel);
    plot_layout->addWidget(toolbar);
    plot_layout->addLayout(controls);
    plot_layout->addWidget(canvas, 1);

    auto* table_panel = new QWidget;
    auto* table_layout = new QVBoxLayout(table_panel);
    table_layout->addWidget(summary_label);
    table_layout->addWidget(table_label);
    table_layout->addWidget(table, 1);
    table_layout->addWidget(table_note);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(plot_panel);
    splitter->addWidget(table_panel);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setHandleWidth(8);
    splitter->setChildrenCollapsible(false);
    // Wide enough for the five table columns at their content width, so the sheet densities are
    // not hidden behind a scroll bar when the window opens.
    splitter->setSizes({ 710, 410 });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(make_export_button_row());
}

SchrodingerDialog::~SchrodingerDialog() = default;

void SchrodingerDialog::set_results(
    std::shared_ptr<const SolveResult> out, std::optional<SimulationInput> sim)
{
    _last_out = out;
    if (sim)
        _report_sim = std::move(sim);

    if (!out || !out->schrodinger) {
        show_no_results({});
        return;
    }

    const std::vector<sv::ChannelView> channels = sv::channel_views(*out);
    const bool omitted = out->schrodinger_density_omitted.value_or(false);
    table_label->setText(to_qstring(sv::table_caption(omitted)));
    table->setHorizontalHeaderLabels(header_labels(omitted));
    set_summary(to_qstring(sv::summary_for(*out, channels)));

    const std::vector<sv::TableRow> rows = sv::table_rows(channels, omitted);
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < 5; ++c)
            table->setItem(r, c, new QTableWidgetItem(to_qstring(rows[r][c])));

    draw(sv::plan_figure(out->schrodinger->x_nm_region, channels, chk_split_channels->isChecked(),
        chk_state_envelopes->isChecked()));
}

void SchrodingerDialog::clear_results(const QString& reason, std::optional<SimulationInput> sim)
{
    // Without a result the switches have nothing to redraw, so the reason stays.
    _last_out.reset();
    if (sim)
        _report_sim = std::move(sim);
    show_no_results(reason);
}

void SchrodingerDialog::show_no_results(const QString& reason)
{
    QString text = QString::fromUtf8(sv::NO_RESULTS_TEXT);
    if (!reason.isEmpty())
        text += "\n\n" + reason;
    set_summary(text);
    table->setRowCount(0);
    clear_figure();
    canvas->request_redraw();
}

void SchrodingerDialog::set_summary(const QString& text)
{
    summary_label->setText(text);
    // A wrapped label asks its layout for one line only: at the pane's
    // narrowest (the table's minimum width) the window keeps every line.
    summary_label->setMinimumHeight(
        text.isEmpty() ? 0 : summary_label->heightForWidth(table->minimumWidth()));
}

void SchrodingerDialog::_replot_if_possible()
{
    if (_last_out) {
        const std::shared_ptr<const SolveResult> out = _last_out;
        set_results(out);
    }
}

void SchrodingerDialog::clear_figure()
{
    canvas->clearPlottables();
    canvas->clearItems();
    canvas->reset_color_cycles();
    QCPLayoutGrid* grid = canvas->plotLayout();
    for (int i = grid->elementCount() - 1; i >= 1; --i)
        if (QCPLayoutElement* el = grid->elementAt(i))
            grid->remove(el);
    grid->simplify();
    style_panel(canvas->axisRect());
    ax = canvas->axisRect();
    panels_ = { ax };
    titles_.clear();
    hspace_ = 0.0;
}

void SchrodingerDialog::draw(const sv::FigurePlan& plan)
{
    clear_figure();
    canvas->set_figure_margins({ .left = plan.margins.left,
        .right = plan.margins.right,
        .top = plan.margins.top,
        .bottom = plan.margins.bottom });
    hspace_ = plan.hspace;
    for (std::size_t i = 1; i < plan.panels.size(); ++i) {
        auto* rect = new QCPAxisRect(canvas);
        canvas->plotLayout()->addElement(static_cast<int>(i), 0, rect);
        style_panel(rect);
        panels_.push_back(rect);
    }
    for (std::size_t i = 0; i < plan.panels.size(); ++i) {
        const sv::Panel& p = plan.panels[i];
        QCPAxisRect* rect = panels_[i];
        QCPAxis* xa = rect->axis(QCPAxis::atBottom);
        QCPAxis* ya = rect->axis(QCPAxis::atLeft);
        for (const sv::PlotFill& f : p.fills) {
            QCPGraph* base =
                canvas->add_line(xa, ya, f.x, std::vector<double>(f.x.size(), f.base), { .color = f.colour });
            base->setPen(Qt::NoPen);
            QCPGraph* fill = canvas->add_line(xa, ya, f.x, f.y, { .color = f.colour });
            fill->setPen(Qt::NoPen);
            QColor c = plot::color_from_text(f.colour);
            c.setAlphaF(static_cast<float>(f.alpha));
            fill->setBrush(c);
            fill->setChannelFillGraph(base);
        }
        for (const sv::PlotLine& l : p.lines) {
            QCPGraph* g = canvas->add_line(xa, ya, l.x, l.y,
                { .color = l.colour, .style = l.dashed ? "--" : "-", .width_pt = l.width, .alpha = l.alpha });
            g->setName(to_qstring(l.label));
        }
        titles_.emplace_back(add_title(canvas, rect, to_qstring(p.title), p.small_title ? 10.0 : 12.0));
        ya->setLabel("Energy (eV)");
        if (p.depth_label)
            xa->setLabel("Depth (nm)");
        else
            xa->setTickLabels(false);
        autoscale_keys(xa);
        if (p.ylim)
            ya->setRange(p.ylim->first, p.ylim->second);
        else
            ya->rescale();
    }
    // One depth axis for the column: panning or zooming any panel moves them all.
    for (QCPAxisRect* a : panels_)
        for (QCPAxisRect* b : panels_)
            if (a != b)
                connect(a->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
                    b->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::setRange));
    ax = panels_.front();
    canvas->request_redraw();
}

void SchrodingerDialog::place_panels()
{
    // Stack the panels between the figure's top and bottom margins with a gap of `hspace_` panel
    // heights between neighbours; each sits inside its own equal layout row. The figure fractions
    // give way where the axis texts or the panel titles need more room: the column's left and
    // right edges hold the widest tick labels with the energy titles, each gap the title of the
    // panel below it, the bottom the depth axis.
    const int n = static_cast<int>(panels_.size());
    const int W = canvas->width();
    const int H = canvas->height();
    const plot::PixelMargins fig = plot::margins_px(canvas->figure_margins(), W, H);
    std::vector<plot::PixelMargins> need;
    int left = fig.left;
    int right = fig.right;
    for (QCPAxisRect* p : panels_) {
        need.push_back(plot::text_margins_px(p));
        left = std::max(left, need.back().left);
        right = std::max(right, need.back().right);
    }
    for (QCPItemText* t : titles_)
        if (t)
            fit_title(t, left + (W - left - right) / 2.0, W);
    const auto title_px = [this](int i) {
        const QCPItemText* t = i < static_cast<int>(titles_.size()) ? titles_[i].data() : nullptr;
        return t && !t->text().isEmpty() ? QFontMetrics(t->font()).height() + t->padding().bottom() : 0;
    };
    const int top = std::max({ fig.top, need.front().top, title_px(0) + 2 });
    const int bottom = std::max(fig.bottom, need.back().bottom);
    int min_gap = 0;
    for (int i = 1; i < n; ++i)
        min_gap = std::max(min_gap, need[i - 1].bottom + std::max(need[i].top, title_px(i) + 2));
    const double avail = H - top - bottom;
    double h = avail / (n + (n - 1) * hspace_);
    double gap = h * hspace_;
    if (n > 1 && gap < min_gap) {
        gap = min_gap;
        h = (avail - (n - 1) * gap) / n;
    }
    const double cell = static_cast<double>(H) / n;
    for (int i = 0; i < n; ++i) {
        const double top_px = top + i * (h + gap);
        const int mt = static_cast<int>(std::lround(top_px - i * cell));
        const int mb = static_cast<int>(std::lround((i + 1) * cell - (top_px + h)));
        panels_[i]->setMargins(QMargins(left, std::max(0, mt), right, std::max(0, mb)));
    }
}

QString SchrodingerDialog::_report_body() const
{
    std::vector<std::string> headers;
    for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem* item = table->horizontalHeaderItem(c);
        headers.push_back(item ? to_std(item->text()) : std::string());
    }
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            cells.push_back(item ? to_std(item->text()) : std::string());
        }
        rows.push_back(std::move(cells));
    }
    return to_qstring(sv::report_body(to_std(summary_label->text()), to_std(table_label->text()), headers,
        rows, to_std(table_note->text())));
}

} // namespace quorvane::gui
