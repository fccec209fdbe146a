// SPDX-License-Identifier: MIT
// Writing a plot to an image file.
//
//   plot::save_figure_image(canvas, "sweep.png", {.dpi = 130});
//
// The format follows the extension (".png", ".jpg"/".jpeg", ".pdf", any
// case). Raster images keep the figure's on-screen proportions at `dpi`
// (the canvas's logical resolution maps to its pixel size), with the
// resolution stored in the file. The file is written through
// gui::save_file_contents (a temporary file in the same folder, flushed to
// the disk and renamed into place, so a failed write leaves an existing file
// whole; only a writable file in a read-only folder is written in place and
// gets its old bytes back on a failure; a new file gets the mode the umask
// gives, an existing one keeps its own). Errors raise InvalidValueError
// naming the path and the system's reason.
#pragma once

#include <QString>

class QCustomPlot;

namespace quorvane::plot {

struct SaveImageOptions {
    double dpi = 100.0; ///< raster resolution, dots per inch (> 0)
    int jpg_quality = 90;
};

/// Throws InvalidValueError for an unknown extension or a failed write.
void save_figure_image(QCustomPlot* canvas, const QString& path, const SaveImageOptions& opt = {});

/// PNG at the given resolution (the sweep figure's export).
inline void save_png(QCustomPlot* canvas, const QString& path, double dpi)
{
    save_figure_image(canvas, path, { .dpi = dpi });
}

} // namespace quorvane::plot
