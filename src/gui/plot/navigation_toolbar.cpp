// SPDX-License-Identifier: MIT
#include "gui/plot/navigation_toolbar.hpp"

#include "gui/common/prompts.hpp"
#include "gui/plot/image_export.hpp"
#include "gui/plot/plot_canvas.hpp"

#include <QAction>
#include <QFileInfo>

namespace quorvane::plot {

NavigationToolBar::NavigationToolBar(PlotCanvas* canvas, QWidget* parent)
    : QToolBar(parent)
    , canvas_(canvas)
{
    setObjectName(QStringLiteral("plot_navigation"));
    action_home =
        addAction(QIcon::fromTheme(QStringLiteral("go-home")), tr("Home"), this, &NavigationToolBar::home);
    action_home->setToolTip(tr("Reset original view"));
    action_back = addAction(
        QIcon::fromTheme(QStringLiteral("go-previous")), tr("Back"), this, &NavigationToolBar::back);
    action_back->setToolTip(tr("Back to previous view"));
    action_forward = addAction(
        QIcon::fromTheme(QStringLiteral("go-next")), tr("Forward"), this, &NavigationToolBar::forward);
    action_forward->setToolTip(tr("Forward to next view"));
    addSeparator();
    action_pan = addAction(QIcon::fromTheme(QStringLiteral("transform-move")), tr("Pan"));
    action_pan->setCheckable(true);
    action_pan->setToolTip(tr("Pan axes with the mouse"));
    connect(action_pan, &QAction::triggered, this, [this](bool on) {
        set_mode(on ? Mode::pan : Mode::none);
    });
    action_zoom = addAction(QIcon::fromTheme(QStringLiteral("zoom-in")), tr("Zoom"));
    action_zoom->setCheckable(true);
    action_zoom->setToolTip(tr("Zoom to rectangle"));
    connect(action_zoom, &QAction::triggered, this, [this](bool on) {
        set_mode(on ? Mode::zoom : Mode::none);
    });
    addSeparator();
    action_save = addAction(
        QIcon::fromTheme(QStringLiteral("document-save")), tr("Save"), this, &NavigationToolBar::save_figure);
    action_save->setToolTip(tr("Save the figure"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    prompt_ = [](QWidget* p) {
        return gui::prompts().save_file_name(p,
            { .caption = tr("Save the figure"),
                .dir = QStringLiteral("figure.png"),
                .filter = tr("PNG image (*.png);;JPEG image (*.jpg *.jpeg);;PDF document (*.pdf)"),
                .default_suffix = QStringLiteral("png") });
    };
    report_ = [](QWidget* p, const QString& text) {
        gui::prompts().critical(p, tr("Save failed"), text);
    };

    if (canvas_) {
        connect(canvas_, &QCustomPlot::mousePress, this, [this](QMouseEvent*) {
            navigation_started();
        });
        connect(canvas_, &QCustomPlot::mouseRelease, this, [this](QMouseEvent*) {
            navigation_finished();
        });
    }
    update_buttons();
}

QSize NavigationToolBar::minimumSizeHint() const
{
    return QToolBar::minimumSizeHint().expandedTo(QSize(sizeHint().width(), 0));
}

NavigationToolBar::View NavigationToolBar::current_view() const
{
    View v;
    if (!canvas_)
        return v;
    for (QCPAxis* a : canvas_->axisRect()->axes())
        v.push_back({ QPointer<QCPAxis>(a), { a->range().lower, a->range().upper } });
    return v;
}

void NavigationToolBar::apply(const View& v)
{
    if (!canvas_)
        return;
    for (const auto& [axis, r] : v)
        if (axis)
            axis->setRange(r.first, r.second);
    canvas_->request_redraw();
}

void NavigationToolBar::push_current()
{
    View v = current_view();
    if (pos_ >= 0 && views_[pos_] == v)
        return;
    views_.resize(static_cast<std::size_t>(pos_ + 1));
    views_.push_back(std::move(v));
    pos_ = static_cast<int>(views_.size()) - 1;
    update_buttons();
}

void NavigationToolBar::clear_history()
{
    views_.clear();
    pos_ = -1;
    update_buttons();
}

void NavigationToolBar::home()
{
    if (views_.empty())
        return;
    pos_ = 0;
    apply(views_.front());
    update_buttons();
}

void NavigationToolBar::back()
{
    if (pos_ <= 0)
        return;
    --pos_;
    apply(views_[pos_]);
    update_buttons();
}

void NavigationToolBar::forward()
{
    if (pos_ < 0 || pos_ + 1 >= static_cast<int>(views_.size()))
        return;
    ++pos_;
    apply(views_[pos_]);
    update_buttons();
}

void NavigationToolBar::set_mode(Mode m)
{
    mode_ = m;
    action_pan->setChecked(m == Mode::pan);
    action_zoom->setChecked(m == Mode::zoom);
    if (!canvas_)
        return;
    canvas_->setInteraction(QCP::iRangeDrag, m == Mode::pan);
    canvas_->setSelectionRectMode(m == Mode::zoom ? QCP::srmZoom : QCP::srmNone);
    canvas_->setCursor(m == Mode::pan ? Qt::OpenHandCursor
            : m == Mode::zoom         ? Qt::CrossCursor
                                      : Qt::ArrowCursor);
}

void NavigationToolBar::navigation_started()
{
    if (mode_ == Mode::none || !canvas_)
        return;
    dragging_ = true;
    // Every axis moves together, the outer right ones included.
    QList<QCPAxis*> horiz = canvas_->axisRect()->axes(QCPAxis::atBottom | QCPAxis::atTop);
    QList<QCPAxis*> vert = canvas_->axisRect()->axes(QCPAxis::atLeft | QCPAxis::atRight);
    canvas_->axisRect()->setRangeDragAxes(horiz, vert);
    canvas_->axisRect()->setRangeZoomAxes(horiz, vert);
    if (views_.empty())
        push_current();
}

void NavigationToolBar::navigation_finished()
{
    if (!dragging_)
        return;
    dragging_ = false;
    // The zoom rectangle is applied after the release signal; record afterwards.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            push_current();
        },
        Qt::QueuedConnection);
}

void NavigationToolBar::update_buttons()
{
    action_back->setEnabled(pos_ > 0);
    action_forward->setEnabled(pos_ >= 0 && pos_ + 1 < static_cast<int>(views_.size()));
    action_home->setEnabled(!views_.empty());
}

void NavigationToolBar::save_figure()
{
    if (!canvas_ || !prompt_)
        return;
    QString path = prompt_(parentWidget());
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    try {
        save_figure_image(canvas_, path, { .dpi = save_dpi });
    } catch (const std::exception& e) {
        if (report_)
            report_(parentWidget(), QString::fromUtf8(e.what()));
    }
}

} // namespace quorvane::plot
