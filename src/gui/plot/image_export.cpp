// SPDX-License-Identifier: MIT
#include "gui/plot/image_export.hpp"

#include "gui/common/file_save.hpp"
#include "gui/plot/plot_canvas.hpp"
#include "model/errors.hpp"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <qcustomplot.h>

#include <cmath>

namespace quorvane::plot {

namespace {
[[noreturn]] void fail(const QString& path, const QString& why)
{
    throw InvalidValueError(
        QStringLiteral("Could not save the figure to %1: %2").arg(path, why).toStdString());
}

/// The figure as a PDF document. QCustomPlot writes PDFs to a named file
/// only: one in a private temporary folder, read back.
QByteArray pdf_bytes(QCustomPlot* canvas, const QString& path, int w, int h)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        fail(path, scratch.errorString());
    const QString pdf = scratch.filePath(QStringLiteral("figure.pdf"));
    if (!canvas->savePdf(pdf, w, h))
        fail(path, QStringLiteral("the PDF could not be written"));
    QFile f(pdf);
    if (!f.open(QIODevice::ReadOnly))
        fail(path, f.errorString());
    return f.readAll();
}
} // namespace

void save_figure_image(QCustomPlot* canvas, const QString& path, const SaveImageOptions& opt)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (!(opt.dpi > 0.0) || !std::isfinite(opt.dpi))
        fail(path, QStringLiteral("the resolution must be a positive number"));
    // The texts laid out for the canvas's current size, as a redraw would.
    if (auto* pc = qobject_cast<PlotCanvas*>(canvas); pc && pc->fit_texts())
        pc->fit_texts_now();
    const int w = std::max(1, canvas->width());
    const int h = std::max(1, canvas->height());
    QByteArray bytes;
    if (ext == "png" || ext == "jpg" || ext == "jpeg") {
        const double scale = opt.dpi / std::max(1, canvas->logicalDpiX());
        QImage img = canvas->toPixmap(w, h, scale).toImage();
        const int dpm = static_cast<int>(std::lround(opt.dpi / 0.0254));
        img.setDotsPerMeterX(dpm);
        img.setDotsPerMeterY(dpm);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        const bool jpg = ext != "png";
        if (!img.save(&buffer, jpg ? "JPG" : "PNG", jpg ? opt.jpg_quality : -1))
            fail(path, QStringLiteral("the image could not be encoded"));
    } else if (ext == "pdf") {
        bytes = pdf_bytes(canvas, path, w, h);
    } else {
        fail(path, QStringLiteral("unknown image type \"%1\" (use .png, .jpg or .pdf)").arg(ext));
    }
    if (const std::optional<QString> why = gui::save_file_contents(path, bytes))
        fail(path, *why);
}

} // namespace quorvane::plot
