// SPDX-License-Identifier: MIT
// The navigation tool bar every plot window puts above its canvas: Home,
// Back and Forward over a history of axis ranges, Pan (drag with the mouse)
// and Zoom (to a dragged rectangle) as exclusive modes, and Save, which
// writes the figure as PNG, JPG or PDF chosen by the file name's extension.
//
//   auto* toolbar = new plot::NavigationToolBar(canvas, this);
//   toolbar->clear_history();   // e.g. after a full-scale view
//
// History: the first pan or zoom records the view it started from (the home
// view); each finished pan or zoom records the new view. Back and Forward step
// through the records, Home returns to the first. A record holds the range of
// every axis of the canvas's main axis rect; axes removed since are skipped.
#pragma once

#include <QPointer>
#include <QToolBar>

#include <functional>
#include <utility>
#include <vector>

class QAction;
class QCPAxis;
struct QCPRange;

namespace quorvane::plot {

class PlotCanvas;

class NavigationToolBar : public QToolBar {
    Q_OBJECT
public:
    enum class Mode { none, pan, zoom };

    NavigationToolBar(PlotCanvas* canvas, QWidget* parent);

    /// As wide as all its actions: a window is never made so narrow that one
    /// of them goes behind the extension button.
    QSize minimumSizeHint() const override;

    QAction* action_home = nullptr;
    QAction* action_back = nullptr;
    QAction* action_forward = nullptr;
    QAction* action_pan = nullptr;
    QAction* action_zoom = nullptr;
    QAction* action_save = nullptr;

    void home();
    void back();
    void forward();
    void set_mode(Mode m);
    Mode mode() const { return mode_; }

    /// Records the current view after the current position (dropping any
    /// forward records); a view equal to the current record is not repeated.
    void push_current();
    /// Forgets every record (home, back and forward).
    void clear_history();
    std::size_t history_size() const { return views_.size(); }
    /// Index of the current record, -1 with an empty history.
    int history_position() const { return pos_; }

    /// Asks for the file name of Save (the prompts seam's save dialog by
    /// default); an empty text cancels.
    using SavePathPrompt = std::function<QString(QWidget* parent)>;
    void set_save_path_prompt(SavePathPrompt prompt) { prompt_ = std::move(prompt); }
    /// Shows a save error (a "Save failed" box of the prompts seam by default).
    using ErrorReporter = std::function<void(QWidget* parent, const QString& text)>;
    void set_error_reporter(ErrorReporter r) { report_ = std::move(r); }
    /// Resolution of saved raster images, dots per inch.
    double save_dpi = 100.0;

    /// The Save action: asks for a name and writes the figure.
    void save_figure();

private:
    using View = std::vector<std::pair<QPointer<QCPAxis>, std::pair<double, double>>>;
    View current_view() const;
    void apply(const View& v);
    void update_buttons();
    void navigation_started();
    void navigation_finished();

    QPointer<PlotCanvas> canvas_;
    std::vector<View> views_;
    int pos_ = -1;
    Mode mode_ = Mode::none;
    bool dragging_ = false;
    SavePathPrompt prompt_;
    ErrorReporter report_;
};

} // namespace quorvane::plot
