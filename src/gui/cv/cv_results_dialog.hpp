// SPDX-License-Identifier: MIT
// The non-modal window of one finished C-V sweep: four read-only text tabs
// (summary, 1/C² analysis, depletion and field, raw data) built once from the
// window-free analysis, and the report buttons below them.
#pragma once

#include "cv/cv_records.hpp"
#include "gui/common/report_export.hpp"
#include "gui/common/window_state.hpp"
#include "model/simulation_input.hpp"

#include <QDialog>

#include <memory>
#include <optional>

class QTabWidget;
class QTextEdit;

namespace quorvane {
struct SolveResult;
}

namespace quorvane::gui {

class CVResultsDialog : public QDialog, public ReportExportMixin, public PersistentGeometryMixin {
    Q_OBJECT
public:
    /// `settings`: the record the sweep ran with (unset: not given); `out0`: the first solved point
    /// (null: not given); `sim`: the request the sweep started from (unset: not given). Builds the
    /// four texts; an error while building them leaves the constructor. Does not show the window.
    CVResultsDialog(QWidget* parent, CVResult cv, std::optional<CVSettings> settings,
        std::shared_ptr<const SolveResult> out0 = {}, std::optional<SimulationInput> sim = {});

    /// A read-only, non-wrapping, selectable text view; the fixed-width font when `monospace`.
    static QTextEdit* _make_text_tab(bool monospace = false);

    QTabWidget* tabs = nullptr;
    QTextEdit* txt_summary = nullptr;
    QTextEdit* txt_analysis = nullptr;
    QTextEdit* txt_depl = nullptr;
    QTextEdit* txt_raw = nullptr;

protected:
    /// The four texts as the views show them, one line break between each.
    QString _report_body() const override;

private:
    void _populate_all();

    CVResult _cv;
    std::optional<CVSettings> _settings;
    std::shared_ptr<const SolveResult> _out0;
};

} // namespace quorvane::gui
