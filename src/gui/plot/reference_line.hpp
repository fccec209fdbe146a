// SPDX-License-Identifier: MIT
// A horizontal reference line: drawn across the whole width of its key axis
// at one value, whatever the visible key range, with a legend icon like a
// line's. It widens no key range on rescaling (only the value counts), and
// carries nominal keys (by default none) that a data copy may report as its
// x values.
//
//   auto* ef = new plot::ReferenceLine(canvas->xAxis, canvas->yAxis, 0.0);
//   ef->setPen(canvas->make_pen({.color = "black"}, canvas->yAxis));
//   ef->set_nominal_keys({x.front(), x.back()});
#pragma once

#include <qcustomplot.h>

#include <vector>

namespace quorvane::plot {

class ReferenceLine : public QCPAbstractPlottable {
    Q_OBJECT
public:
    ReferenceLine(QCPAxis* key_axis, QCPAxis* value_axis, double value);

    double value() const { return value_; }
    void set_value(double v) { value_ = v; }

    /// Keys a data table reports for this line (one row per key, all at value()).
    const std::vector<double>& nominal_keys() const { return keys_; }
    void set_nominal_keys(std::vector<double> keys) { keys_ = std::move(keys); }

    double selectTest(const QPointF& pos, bool onlySelectable, QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
        const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    double value_;
    std::vector<double> keys_;
};

} // namespace quorvane::plot
