// SPDX-License-Identifier: MIT
#include "gui/results/poisson_results_dialog.hpp"

#include "gui/results/results_content.hpp"

#include <QApplication>
#include <QFont>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {

namespace {

QString qs(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

/// A label that shows data: plain text, selectable with the mouse.
QLabel* text_label(const std::string& text, bool word_wrap = false)
{
    auto* label = new QLabel(qs(text));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(word_wrap);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

/// A page whose form layout holds `rows`: labelled rows (label, value
/// label) and note rows (one label spanning both columns).
QWidget* form_page(const std::vector<results::FormRow>& rows)
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    for (const auto& r : rows) {
        if (r.note) {
            form->addRow(text_label(r.value, r.word_wrap));
        } else {
            auto* label = new QLabel(qs(r.label));
            label->setTextFormat(Qt::PlainText);
            form->addRow(label, text_label(r.value, r.word_wrap));
        }
    }
    return page;
}

QString widget_text(const QLayoutItem* item)
{
    if (!item)
        return {};
    if (const auto* label = qobject_cast<const QLabel*>(item->widget()))
        return label->text();
    return {};
}

} // namespace

PoissonResultsDialog::PoissonResultsDialog(const SimulationInput& sim, const SolveResult& out,
    const TransportReport* transport_report, QWidget* parent)
    : QDialog(parent)
    , ReportExportMixin(this)
    , PersistentGeometryMixin(this)
{
    report_basename = QStringLiteral("poisson_results");
    geometry_settings_key = QString::fromLatin1(GEOMETRY_SETTINGS_KEY);
    setWindowTitle(QStringLiteral("Model Results"));
    const bool restored = restore_persistent_geometry();
    _report_sim = sim;

    auto* layout = new QVBoxLayout(this);
    tabs = new QTabWidget;
    layout->addWidget(tabs);

    _build_electrostatics_tab(sim, out);
    _build_boundary_tab(sim, out);
    _build_transport_tab(transport_report);
    _build_derived_tab(sim, out);

    layout->addLayout(make_export_button_row());
    if (!restored)
        resize(default_size());
}

QSize PoissonResultsDialog::default_size() const
{
    const QScreen* s = screen();
    return default_size_for(sizeHint().width(), s ? s->availableGeometry().width() : 0);
}

QSize PoissonResultsDialog::default_size_for(int hint_width, int screen_width)
{
    const int width = std::min(hint_width, std::max(DEFAULT_WIDTH, screen_width));
    return { std::max(DEFAULT_WIDTH, width), DEFAULT_HEIGHT };
}

void PoissonResultsDialog::_build_electrostatics_tab(const SimulationInput& sim, const SolveResult& out)
{
    tabs->addTab(form_page(results::electrostatics_rows(sim, out)), QStringLiteral("Electrostatics"));
}

void PoissonResultsDialog::_build_boundary_tab(const SimulationInput& sim, const SolveResult& out)
{
    tabs->addTab(form_page(results::boundary_rows(sim, out)), QStringLiteral("Boundary Conditions"));
}

void PoissonResultsDialog::_build_transport_tab(const TransportReport* transport_report)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    const auto content = results::transport_table(transport_report);
    if (!content) {
        layout->addWidget(text_label(std::string(results::TRANSPORT_NOT_AVAILABLE)));
        tabs->addTab(page, QStringLiteral("Layer Transport"));
        return;
    }

    layout->addSpacing(10);
    auto* rs_label = text_label(content->sheet_resistance_line);
    QFont bold = QApplication::font();
    bold.setBold(true);
    rs_label->setFont(bold);
    layout->addWidget(rs_label);
    layout->addSpacing(10);

    auto* table =
        new QTableWidget(static_cast<int>(content->cells.size()), static_cast<int>(content->headers.size()));
    QStringList headers;
    for (const auto& h : content->headers)
        headers << qs(h);
    table->setHorizontalHeaderLabels(headers);
    for (int i = 0; i < table->rowCount(); ++i) {
        const auto& cells = content->cells[static_cast<std::size_t>(i)];
        for (int j = 0; j < table->columnCount(); ++j)
            table->setItem(i, j, new QTableWidgetItem(qs(cells[static_cast<std::size_t>(j)])));
    }
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // The table asks for the width of all its columns, so that the window's
    // default size can show them without a scroll bar.
    table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    layout->addWidget(table);
    tabs->addTab(page, QStringLiteral("Layer Transport"));
}

void PoissonResultsDialog::_build_derived_tab(const SimulationInput& sim, const SolveResult& out)
{
    tabs->addTab(form_page(results::derived_rows(sim, out)), QStringLiteral("Derived"));
}

// ============================================================== report

QString PoissonResultsDialog::_report_body() const
{
    QStringList blocks;
    for (int i = 0; i < tabs->count(); ++i) {
        QStringList lines { QStringLiteral("== ") + tabs->tabText(i) + QStringLiteral(" ==") };
        if (const QWidget* page = tabs->widget(i))
            _collect_text(page->layout(), lines);
        blocks << lines.join(QLatin1Char('\n'));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

void PoissonResultsDialog::_collect_text(const QLayout* layout, QStringList& lines)
{
    static const QString indent = QStringLiteral("  ");
    if (!layout)
        return;
    if (const auto* form = qobject_cast<const QFormLayout*>(layout)) {
        for (int row = 0; row < form->rowCount(); ++row) {
            if (const QLayoutItem* span = form->itemAt(row, QFormLayout::SpanningRole)) {
                if (const auto* label = qobject_cast<const QLabel*>(span->widget()))
                    lines << indent + label->text();
                continue;
            }
            const QString label = widget_text(form->itemAt(row, QFormLayout::LabelRole));
            const QString field = widget_text(form->itemAt(row, QFormLayout::FieldRole));
            lines << (label.isEmpty() ? indent + field : indent + label + QStringLiteral(": ") + field);
        }
        return;
    }
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (!item)
            continue;
        QWidget* w = item->widget();
        if (const auto* table = qobject_cast<const QTableWidget*>(w))
            _table_to_text(table, lines);
        else if (const auto* label = qobject_cast<const QLabel*>(w))
            lines << indent + label->text();
        else if (w && w->layout())
            _collect_text(w->layout(), lines);
        else if (const QLayout* nested = item->layout())
            _collect_text(nested, lines);
    }
}

void PoissonResultsDialog::_table_to_text(const QTableWidget* table, QStringList& lines)
{
    static const QString indent = QStringLiteral("  ");
    static const QString sep = QStringLiteral(" | ");
    const int columns = table->columnCount();
    QStringList header;
    for (int c = 0; c < columns; ++c) {
        const QTableWidgetItem* h = table->horizontalHeaderItem(c);
        header << (h ? h->text().replace(QLatin1Char('\n'), QLatin1Char(' ')) : QString());
    }
    lines << indent + header.join(sep);
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < columns; ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            cells << (item ? item->text() : QString());
        }
        lines << indent + cells.join(sep);
    }
}

} // namespace quorvane
