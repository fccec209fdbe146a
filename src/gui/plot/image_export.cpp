// SPDX-License-Identifier: MIT
#include "gui/plot/image_export.hpp"

#include "model/errors.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <qcustomplot.h>

#include <cmath>
#include <filesystem>

namespace quorvane::plot {

namespace {
[[noreturn]] void fail(const QString& path, const QString& why)
{
    throw InvalidValueError(
        QStringLiteral("Could not save the figure to %1: %2").arg(path, why).toStdString());
}
} // namespace

void save_figure_image(QCustomPlot* canvas, const QString& path, const SaveImageOptions& opt)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (!(opt.dpi > 0.0) || !std::isfinite(opt.dpi))
        fail(path, QStringLiteral("the resolution must be a positive number"));
    const int w = std::max(1, canvas->width());
    const int h = std::max(1, canvas->height());
    if (ext == "png" || ext == "jpg" || ext == "jpeg") {
        const double scale = opt.dpi / std::max(1, canvas->logicalDpiX());
        QImage img = canvas->toPixmap(w, h, scale).toImage();
        const int dpm = static_cast<int>(std::lround(opt.dpi / 0.0254));
        img.setDotsPerMeterX(dpm);
        img.setDotsPerMeterY(dpm);
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            fail(path, f.errorString());
        const bool jpg = ext != "png";
        if (!img.save(&f, jpg ? "JPG" : "PNG", jpg ? opt.jpg_quality : -1))
            fail(path, QStringLiteral("the image could not be encoded"));
        if (!f.commit())
            fail(path, f.errorString());
        return;
    }
    if (ext == "pdf") {
        const QFileInfo info(path);
        QTemporaryFile tmp(
            info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.pdf").arg(info.fileName())));
        if (!tmp.open())
            fail(path, tmp.errorString());
        const QString tmp_path = tmp.fileName();
        tmp.close();
        if (!canvas->savePdf(tmp_path, w, h))
            fail(path, QStringLiteral("the PDF could not be written"));
        std::error_code ec;
        std::filesystem::rename(tmp_path.toStdString(), info.absoluteFilePath().toStdString(), ec);
        if (ec)
            fail(path, QString::fromStdString(ec.message()));
        tmp.setAutoRemove(false);
        return;
    }
    fail(path, QStringLiteral("unknown image type \"%1\" (use .png, .jpg or .pdf)").arg(ext));
}

} // namespace quorvane::plot
