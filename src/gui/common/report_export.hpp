// SPDX-License-Identifier: MIT
// "Copy Report" / "Save Results…" for result windows. A window derives from
// ReportExportMixin beside its Qt base (the Qt class first), names its file
// stem, hands over the request whose layer structure heads the report and
// supplies the body:
//
//   class ResultsDialog : public QDialog, public PersistentGeometryMixin, public ReportExportMixin {
//   public:
//       explicit ResultsDialog(QWidget* parent)
//           : QDialog(parent), PersistentGeometryMixin(this), ReportExportMixin(this)
//       {
//           report_basename = "poisson_results";
//           auto* layout = new QVBoxLayout(this);
//           ... content ...
//           layout->addLayout(make_export_button_row());   // [stretch][Copy Report][Save Results…]
//       }
//       void set_results(const SimulationInput& sim, ...) { _report_sim = sim; ... }
//   protected:
//       QString _report_body() const override { return body_text; }
//   };
//
// Each click builds the text anew: window title, provenance line, layer
// structure of _report_sim (left out while unset), stripped body, one final
// line feed. save_report asks for a file name through prompts() (proposed
// "<report_basename>.txt"); a name that does not end in ".txt" gets ".txt"
// appended ("run" → "run.txt", "run.TXT" kept, "run.csv" → "run.csv.txt"),
// with a question before an existing file of the appended name is replaced.
// The file is written as UTF-8 through save_file_contents (file_save.hpp); a
// failed write shows a warning "Save failed" naming the path and the
// system's reason (the warning also goes to the log), and an existing file
// keeps its bytes (a writable file in a read-only folder, written in place,
// gets them back, see file_save.hpp).
#pragma once

#include "model/simulation_input.hpp"

#include <QPointer>
#include <QString>

#include <optional>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace quorvane::gui {

class ReportExportMixin {
public:
    /// Stem of the proposed file name.
    QString report_basename = "results";
    /// The request whose layer structure heads the report; unset leaves it out.
    std::optional<SimulationInput> _report_sim {};
    /// "Copy Report" and "Save Results…", made by make_export_button_row().
    QPushButton* btn_copy = nullptr;
    QPushButton* btn_save = nullptr;

    /// A row [stretch 1][Copy Report][Save Results…], buttons wired. Call once;
    /// add the row to the host's layout.
    QHBoxLayout* make_export_button_row();

    /// The report text now (UTF-8 inside a QString).
    QString build_report_text() const;
    /// Puts the report text on the clipboard.
    void copy_report() const;
    /// Asks for a file and writes the report (see header).
    void save_report();

    ReportExportMixin(const ReportExportMixin&) = delete;
    ReportExportMixin& operator=(const ReportExportMixin&) = delete;

protected:
    explicit ReportExportMixin(QWidget* host);
    virtual ~ReportExportMixin() = default;

    /// The window's own body text.
    virtual QString _report_body() const = 0;

private:
    QWidget* host_;
};

/// The path a save writes to for the name chosen in the dialog: ".txt"
/// appended unless the name ends in ".txt" (any case).
QString report_save_path(const QString& chosen);

} // namespace quorvane::gui
