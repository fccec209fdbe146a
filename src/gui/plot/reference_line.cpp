// SPDX-License-Identifier: MIT
#include "gui/plot/reference_line.hpp"

#include <cmath>

namespace quorvane::plot {

ReferenceLine::ReferenceLine(QCPAxis* key_axis, QCPAxis* value_axis, double value)
    : QCPAbstractPlottable(key_axis, value_axis)
    , value_(value)
{
    setSelectable(QCP::stNone);
}

double ReferenceLine::selectTest(const QPointF&, bool, QVariant*) const
{
    return -1;
}

QCPRange ReferenceLine::getKeyRange(bool& foundRange, QCP::SignDomain) const
{
    foundRange = false;
    return QCPRange();
}

QCPRange ReferenceLine::getValueRange(bool& foundRange, QCP::SignDomain inSignDomain, const QCPRange&) const
{
    foundRange = std::isfinite(value_)
        && (inSignDomain == QCP::sdBoth || (inSignDomain == QCP::sdPositive && value_ > 0)
            || (inSignDomain == QCP::sdNegative && value_ < 0));
    return QCPRange(value_, value_);
}

void ReferenceLine::draw(QCPPainter* painter)
{
    QCPAxis* k = keyAxis();
    QCPAxis* v = valueAxis();
    if (!k || !v || !std::isfinite(value_))
        return;
    const QCPRange r = k->range();
    const QPointF a = coordsToPixels(r.lower, value_);
    const QPointF b = coordsToPixels(r.upper, value_);
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->setBrush(Qt::NoBrush);
    painter->drawLine(QLineF(a, b));
}

void ReferenceLine::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const
{
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
}

} // namespace quorvane::plot
