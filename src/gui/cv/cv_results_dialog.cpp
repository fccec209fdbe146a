// SPDX-License-Identifier: MIT
#include "gui/cv/cv_results_dialog.hpp"

#include "cv/cv_analysis.hpp"
#include "gui/common/monospace_font.hpp"
#include "gui/common/qt_strings.hpp"
#include "solver/pipeline/solve_result.hpp"

#include <QStyle>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace quorvane::gui {

CVResultsDialog::CVResultsDialog(QWidget* parent, CVResult cv, std::optional<CVSettings> settings,
    std::shared_ptr<const SolveResult> out0, std::optional<SimulationInput> sim)
    : QDialog(parent)
    , ReportExportMixin(this)
    , PersistentGeometryMixin(this)
    , _cv(std::move(cv))
    , _settings(std::move(settings))
    , _out0(std::move(out0))
{
    report_basename = "cv_results";
    geometry_settings_key = "cv_results_geometry";
    setWindowTitle(QString::fromUtf8("C–V Results"));
    setModal(false);
    if (!restore_persistent_geometry())
        resize(900, 600);
    _report_sim = std::move(sim);

    tabs = new QTabWidget(this);
    // Every page's title in view: the window is never made narrower than its tab row.
    tabs->setUsesScrollButtons(false);
    tabs->setElideMode(Qt::ElideNone);
    txt_summary = _make_text_tab(false);
    txt_analysis = _make_text_tab(false);
    txt_depl = _make_text_tab(false);
    txt_raw = _make_text_tab(true);
    tabs->addTab(txt_summary, "Summary");
    tabs->addTab(txt_analysis, QString::fromUtf8("1/C² Analysis"));
    tabs->addTab(txt_depl, "Depletion / Field");
    tabs->addTab(txt_raw, "Raw Data");

    auto* layout = new QVBoxLayout;
    layout->addWidget(tabs);
    layout->addLayout(make_export_button_row());
    setLayout(layout);

    _populate_all();
}

QTextEdit* CVResultsDialog::_make_text_tab(bool monospace)
{
    auto* t = new QTextEdit;
    t->setReadOnly(true);
    t->setLineWrapMode(QTextEdit::NoWrap);
    t->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (monospace)
        t->setFont(monospace_font());
    // A dozen lines of the analysis in view at the window's smallest, below
    // the scroll bar of the lines wider than the window.
    t->setMinimumHeight(12 * t->fontMetrics().lineSpacing() + 2 * t->frameWidth()
        + t->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, t));
    return t;
}

void CVResultsDialog::_populate_all()
{
    const CVResultsAnalysis analysis(
        _cv, _settings ? &*_settings : nullptr, _out0, _report_sim ? &*_report_sim : nullptr);
    const CVResultsTexts texts = analysis._populate_all();
    txt_summary->setPlainText(to_qstring(texts.summary));
    txt_analysis->setPlainText(to_qstring(texts.analysis));
    txt_depl->setPlainText(to_qstring(texts.depletion));
    txt_raw->setPlainText(to_qstring(texts.raw));
}

QString CVResultsDialog::_report_body() const
{
    return txt_summary->toPlainText() + "\n" + txt_analysis->toPlainText() + "\n" + txt_depl->toPlainText()
        + "\n" + txt_raw->toPlainText();
}

} // namespace quorvane::gui
