/*
 * Draws the model's groups of lanes with the entropy curve below them, and turns keys, clicks,
 * drags and the wheel into calls on the model. View range, folding and selection live in the
 * model: a handler changes them there and then calls Changed, which tells the owner about a new
 * selection and goes on to ModelChanged for the height, the accessible text and a repaint.
 * Painting and hit testing each walk the groups from the top with the same heights, so a change to
 * the layout in paintEvent must also be made in LaneTop, CurveTop and mouseReleaseEvent.
 */
#include "mapview/qt/map_canvas.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kestrel::mapview::qt {
namespace {

// Top of the curve's scale: a byte carries at most 8 bits of entropy.
constexpr double kMaxEntropy = 8.0;

QString ToQString(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// Gives the colour shared by the region boxes and the shading behind the curve. A region without a
// verdict gets a mid grey, distinct from the greys of kEmpty and kPadding. The switch has no
// default, so a compiler can warn when a new verdict lacks a colour; the return after it covers
// values outside the enumeration.
QColor VerdictColor(std::optional<stats::Verdict> verdict) {
    if (!verdict) {
        return QColor(0x99, 0x99, 0x99);
    }
    switch (*verdict) {
        case stats::Verdict::kEmpty:
            return QColor(0xE0, 0xE0, 0xE0);
        case stats::Verdict::kPadding:
            return QColor(0xB8, 0xB8, 0xB8);
        case stats::Verdict::kText:
            return QColor(0x6A, 0xB8, 0x6A);
        case stats::Verdict::kCode:
            return QColor(0x3F, 0x7F, 0xC8);
        case stats::Verdict::kData:
            return QColor(0x9A, 0x8C, 0x4E);
        case stats::Verdict::kEncoded:
            return QColor(0xB0, 0x6F, 0xC0);
        case stats::Verdict::kCompressed:
            return QColor(0xF0, 0x9A, 0x20);
        case stats::Verdict::kRandom:
            return QColor(0xD0, 0x20, 0x20);
    }
    return QColor(0x99, 0x99, 0x99);
}

MapCanvas::MapCanvas(MapModel& model, std::function<void()> selectionChanged, QWidget* parent)
    : QWidget(parent), model_(model), selectionChanged_(std::move(selectionChanged)) {
    // Focus by Tab as well as by click, without which the keyboard moves could not be reached from
    // the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setAccessibleName("Region map and entropy curve");
    setMinimumHeight(CurveTop() + CanvasLayout::kCurveHeight + CanvasLayout::kMargin);
    ModelChanged();
}

QSize MapCanvas::sizeHint() const {
    return {900, CurveTop() + CanvasLayout::kCurveHeight + 2 * CanvasLayout::kMargin};
}

// Width left for data beside the labels. It is at least 1 even in a very narrow widget, because
// the drag and wheel handlers divide by it and PaintCurve clamps columns to 0..width - 1.
int MapCanvas::DataWidth() const {
    return std::max(1, width() - CanvasLayout::kLabelWidth - CanvasLayout::kMargin);
}

// Finds a lane's y by adding up the titles and lanes above it. A folded group adds its title
// alone, so its lanes have no position and give nullopt, as do indices out of range.
std::optional<int> MapCanvas::LaneTop(std::size_t group, std::size_t lane) const {
    int top = CanvasLayout::kMargin;
    const auto& groups = model_.groups();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        top += CanvasLayout::kTitleHeight;
        if (!groups[g].expanded) {
            continue;
        }
        for (std::size_t l = 0; l < groups[g].lanes.size(); ++l) {
            if (g == group && l == lane) {
                return top;
            }
            top += CanvasLayout::kLaneHeight;
        }
    }
    return std::nullopt;
}

int MapCanvas::CurveTop() const {
    int top = CanvasLayout::kMargin;
    for (const Group& group : model_.groups()) {
        top += CanvasLayout::kTitleHeight;
        if (group.expanded) {
            top += CanvasLayout::kLaneHeight * static_cast<int>(group.lanes.size());
        }
    }
    return top + CanvasLayout::kMargin;
}

void MapCanvas::ModelChanged() {
    // Folding a group moves the curve, so the height needed is worked out again on each change.
    setMinimumHeight(CurveTop() + CanvasLayout::kCurveHeight + CanvasLayout::kMargin);
    QString description;
    // A point without a region is described alone, a region comes first with any point after it,
    // and with neither the headline stands in.
    if (model_.selectedPoint() && !model_.selectedRegion()) {
        description = ToQString(model_.DescribePoint(*model_.selectedPoint()));
    } else if (model_.selectedRegion()) {
        description = ToQString(model_.DescribeRegion(*model_.selectedRegion()));
        if (model_.selectedPoint()) {
            description += ". " + ToQString(model_.DescribePoint(*model_.selectedPoint()));
        }
    } else {
        description = ToQString(model_.headline());
    }
    // Setting the description notifies assistive technology, so panning or zooming with the same
    // selection must not set it again.
    if (description != accessibleDescription()) {
        setAccessibleDescription(description);
    }
    update();
}

void MapCanvas::Changed(bool selection) {
    // The callback runs before ModelChanged, so the description and the repaint take in whatever
    // it does to the model. Pan, zoom and fold pass false and leave it out.
    if (selection && selectionChanged_) {
        selectionChanged_();
    }
    ModelChanged();
}

void MapCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const int left = CanvasLayout::kLabelWidth;
    const int dataWidth = DataWidth();
    const auto& groups = model_.groups();
    int top = CanvasLayout::kMargin;
    QFont small = font();
    // A font sized in pixels reports a point size of -1; the floor of 6 turns that into a valid
    // size. A 10 point font becomes 8.5.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.85));
    painter.setFont(small);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        // The fold marker shows only with two or more groups, the same condition under which a
        // click on a title folds.
        const QString marker = groups.size() > 1 ? (group.expanded ? "\u25BE " : "\u25B8 ") : "";
        painter.setPen(Qt::black);
        painter.drawText(QRect(CanvasLayout::kMargin, top, width(), CanvasLayout::kTitleHeight),
                         Qt::AlignVCenter | Qt::AlignLeft, marker + ToQString(group.title));
        top += CanvasLayout::kTitleHeight;
        if (!group.expanded) {
            continue;
        }
        for (const Lane& lane : group.lanes) {
            painter.setPen(QColor(0x44, 0x44, 0x44));
            painter.drawText(QRect(CanvasLayout::kMargin, top, left - 2 * CanvasLayout::kMargin,
                                   CanvasLayout::kLaneHeight),
                             Qt::AlignVCenter | Qt::AlignLeft,
                             ToQString(std::string(formats::KindName(lane.kind))));
            painter.fillRect(QRect(left, top + 2, dataWidth, CanvasLayout::kLaneHeight - 4),
                             QColor(0xF4, 0xF4, 0xF4));
            // The larger first, so that a small region sharing pixels with a larger one shows on top of it.
            std::vector<RegionId> order = lane.regions;
            // Sorts a copy, leaving the lane in file order for the keyboard moves and hit tests;
            // regions of equal size keep that order here too.
            std::stable_sort(order.begin(), order.end(),
                             [&](RegionId a, RegionId b) { return model_.row(a).size > model_.row(b).size; });
            for (const RegionId id : order) {
                const PixelSpan span = model_.RegionPixels(id, dataWidth);
                if (span.right <= 0 || span.left >= dataWidth) {
                    continue;
                }
                // Clipped to the data area so that a region partly in view does not paint over the
                // labels: a span of [-5, 12) becomes a box 12 pixels wide at the left edge.
                const QRect box(left + std::max(0, span.left), top + 3,
                                std::min(dataWidth, span.right) - std::max(0, span.left),
                                CanvasLayout::kLaneHeight - 6);
                painter.fillRect(box, VerdictColor(model_.row(id).verdict));
                if (model_.selectedRegion() == id) {
                    painter.setPen(QPen(Qt::black, 2));
                    // Drawn just outside the box, so that the colour of a region one pixel wide is
                    // not hidden by its own outline.
                    painter.drawRect(box.adjusted(-1, -2, 1, 2));
                }
            }
            top += CanvasLayout::kLaneHeight;
        }
    }
    PaintCurve(painter, CurveTop());
    if (hasFocus()) {
        painter.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// Paints in layers, each over the last: background, verdict shading, the range of each pixel
// column, the line of means, the dashed line for random data and the selected point.
void MapCanvas::PaintCurve(QPainter& painter, int top) {
    const int left = CanvasLayout::kLabelWidth;
    const int dataWidth = DataWidth();
    const int height = CanvasLayout::kCurveHeight;
    const QRect area(left, top, dataWidth, height);
    painter.fillRect(area, QColor(0xFA, 0xFA, 0xFA));
    painter.setPen(QColor(0x44, 0x44, 0x44));
    painter.drawText(QRect(CanvasLayout::kMargin, top, left - 2 * CanvasLayout::kMargin, 20),
                     Qt::AlignLeft | Qt::AlignVCenter, "entropy");
    painter.drawText(QRect(CanvasLayout::kMargin, top + height - 20, left - 2 * CanvasLayout::kMargin, 20),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     ToQString(Hex(static_cast<std::uint64_t>(model_.viewBegin()))));
    const auto y = [&](double entropy) {
        // y grows downwards, so high entropy gives a small y, with one pixel kept free at the top.
        // With a height of 102, entropy 8 lies at top + 1, 4 at top + 51 and 0 at top + 101.
        return top + height - 1 - std::clamp(entropy / kMaxEntropy, 0.0, 1.0) * (height - 2);
    };
    // Segments shaded by verdict behind the curve.
    for (const RegionRow& row : model_.rows()) {
        for (const stats::Segment& segment : row.segments) {
            const double x0 = std::clamp(model_.OffsetToX(static_cast<double>(segment.start), dataWidth), 0.0,
                                         static_cast<double>(dataWidth));
            const double x1 = std::clamp(model_.OffsetToX(static_cast<double>(segment.end), dataWidth), 0.0,
                                         static_cast<double>(dataWidth));
            // A segment wholly out of view has both ends clamped to the same edge, so this test
            // drops it along with those thinner than half a pixel.
            if (x1 - x0 < 0.5) {
                continue;
            }
            QColor shade = VerdictColor(segment.verdict);
            shade.setAlpha(60);
            painter.fillRect(QRectF(left + x0, top, x1 - x0, height), shade);
        }
    }
    const std::optional<analysis::Curve>& curve = model_.curve();
    if (!curve || curve->points.empty()) {
        // The shading is already painted and stays. Returning here also means that the code below
        // may index points.
        painter.drawText(area, Qt::AlignCenter, "no curve");
        return;
    }
    // Per column of pixels: the least and greatest window of the points drawn there, and their mean.
    struct ColumnRange {
        // Both start outside the 0..8 scale, so the first point replaces them.
        double min = 9.0, max = -1.0, sum = 0.0;
        int count = 0;
    };
    std::vector<ColumnRange> columns(static_cast<std::size_t>(dataWidth));
    for (const analysis::CurvePoint& point : curve->points) {
        const double x0 = model_.OffsetToX(static_cast<double>(point.start), dataWidth);
        const double x1 = model_.OffsetToX(static_cast<double>(point.end), dataWidth);
        if (x1 < 0 || x0 >= dataWidth) {
            continue;
        }
        const int c0 = std::clamp(static_cast<int>(std::floor(x0)), 0, dataWidth - 1);
        // The end is exclusive: x from 3.2 to 5.0 fills columns 3 and 4. The lower bound c0 gives
        // a point thinner than a pixel one column: 3.0 to 3.0 would otherwise end at column 2.
        const int c1 = std::clamp(static_cast<int>(std::ceil(x1)) - 1, c0, dataWidth - 1);
        for (int c = c0; c <= c1; ++c) {
            ColumnRange& range = columns[static_cast<std::size_t>(c)];
            range.min = std::min(range.min, point.min);
            range.max = std::max(range.max, point.max);
            range.sum += point.mean;
            ++range.count;
        }
    }
    QPainterPath mean;
    bool started = false;
    for (int c = 0; c < dataWidth; ++c) {
        const ColumnRange& range = columns[static_cast<std::size_t>(c)];
        if (range.count == 0) {
            // A column without points breaks the line, so that a gap in the curve is not bridged
            // by a straight stroke.
            started = false;
            continue;
        }
        const double top0 = y(range.max);
        const double bottom = y(range.min);
        // At least one pixel tall, since a column whose least and greatest values are equal would
        // otherwise vanish.
        painter.fillRect(QRectF(left + c, top0, 1.0, std::max(1.0, bottom - top0)), QColor(0x9C, 0xC3, 0xE8));
        // A plain average of the points' means: each counts once, however little of the column it
        // covers. The half pixel puts the line at the column's centre.
        const QPointF at(left + c + 0.5, y(range.sum / range.count));
        if (started) {
            mean.lineTo(at);
        } else {
            mean.moveTo(at);
            started = true;
        }
    }
    painter.setPen(QPen(QColor(0x1F, 0x4E, 0x8C), 1.2));
    painter.drawPath(mean);
    painter.setPen(QPen(QColor(0xC0, 0x00, 0x00), 1, Qt::DashLine));
    painter.drawLine(QPointF(left, y(curve->expectedRandom)),
                     QPointF(left + dataWidth, y(curve->expectedRandom)));
    if (model_.selectedPoint()) {
        const analysis::CurvePoint& point = curve->points[*model_.selectedPoint()];
        // Marks the middle of the point's stretch; when that lies out of view, no line is drawn.
        const double x = model_.OffsetToX(static_cast<double>(point.start + point.end) / 2.0, dataWidth);
        if (x >= 0 && x < dataWidth) {
            painter.setPen(QPen(Qt::black, 1));
            painter.drawLine(QPointF(left + x, top), QPointF(left + x, top + height));
        }
    }
}

// With the left and right arrows Shift is tested first, so it wins when Control is held as well.
// Handled keys return; the others reach QWidget, which leaves them for the parent.
void MapCanvas::keyPressEvent(QKeyEvent* event) {
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const int delta = event->key() == Qt::Key_Left ? -1 : 1;
            if (shift) {
                model_.Pan(0.1 * delta);
                Changed(false);
            } else if (control) {
                model_.MovePoint(delta);
                Changed(true);
            } else {
                model_.MoveAlongLane(delta);
                if (model_.selectedRegion()) {
                    // Without this the selection could move to a region outside a zoomed view.
                    model_.Reveal(*model_.selectedRegion());
                }
                Changed(true);
            }
            return;
        }
        case Qt::Key_Up:
        case Qt::Key_Down:
            model_.MoveAcrossLanes(event->key() == Qt::Key_Up ? -1 : 1);
            if (model_.selectedRegion()) {
                model_.Reveal(*model_.selectedRegion());
            }
            Changed(true);
            return;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // A tenth of the old view stays visible, as a landmark from one page to the next.
            model_.Pan(event->key() == Qt::Key_PageUp ? -0.9 : 0.9);
            Changed(false);
            return;
        case Qt::Key_Plus:
        // On many layouts plus is Shift with the equals key, so the unshifted key zooms too.
        case Qt::Key_Equal:
            model_.Zoom(2.0);
            Changed(false);
            return;
        case Qt::Key_Minus:
            model_.Zoom(0.5);
            Changed(false);
            return;
        case Qt::Key_0:
            model_.ShowAll();
            Changed(false);
            return;
        case Qt::Key_Space:
            // With no region selected there is no group to fold, and the key is passed on.
            if (model_.selectedRegion()) {
                if (const std::optional<std::size_t> group = model_.GroupOf(*model_.selectedRegion())) {
                    model_.SetExpanded(*group, !model_.groups()[*group].expanded);
                }
                Changed(false);
                return;
            }
            break;
        default:
            break;
    }
    QWidget::keyPressEvent(event);
}

void MapCanvas::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton) {
        // Starts a possible drag; the release decides whether it was a click.
        dragFrom_ = event->position().toPoint();
        dragged_ = false;
    }
}

void MapCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!dragFrom_) {
        return;
    }
    const QPoint at = event->position().toPoint();
    const int dx = at.x() - dragFrom_->x();
    // Up to 3 pixels of jitter still count as a click. The start stays put until the limit is
    // passed, so slow movement adds up; after that even a one-pixel move pans.
    if (dragged_ || std::abs(dx) > 3) {
        dragged_ = true;
        // Negated so that the map follows the pointer: 50 pixels to the right in a width of 500
        // moves the view a tenth towards the start.
        model_.Pan(-static_cast<double>(dx) / DataWidth());
        // The next move is measured from here; from the original start, the distance already
        // panned would be applied again.
        dragFrom_ = at;
        Changed(false);
    }
}

void MapCanvas::mouseReleaseEvent(QMouseEvent* event) {
    // Worked out before dragFrom_ is cleared on the next line, which happens on the release of any
    // button.
    const bool click = dragFrom_ && !dragged_;
    dragFrom_.reset();
    if (!click || event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint at = event->position().toPoint();
    const auto& groups = model_.groups();
    // A group's title folds it.
    int top = CanvasLayout::kMargin;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (at.y() >= top && at.y() < top + CanvasLayout::kTitleHeight) {
            if (groups.size() > 1) {
                model_.SetExpanded(g, !groups[g].expanded);
                Changed(false);
            }
            // A click on a title ends here even with a single group, and is never taken for a lane
            // or the curve.
            return;
        }
        top += CanvasLayout::kTitleHeight;
        if (groups[g].expanded) {
            top += CanvasLayout::kLaneHeight * static_cast<int>(groups[g].lanes.size());
        }
    }
    const double x = at.x() - CanvasLayout::kLabelWidth;
    if (x < 0) {
        return;
    }
    // The floor at 0 matters because converting a negative double to an unsigned integer is
    // undefined.
    const auto offset = static_cast<std::uint64_t>(std::max(0.0, model_.XToOffset(x, DataWidth())));
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (std::size_t l = 0; l < groups[g].lanes.size(); ++l) {
            const std::optional<int> laneTop = LaneTop(g, l);
            // Lanes of a folded group have no top and cannot be hit.
            if (laneTop && at.y() >= *laneTop && at.y() < *laneTop + CanvasLayout::kLaneHeight) {
                // A region narrower than a pixel is hit within the pixel it is drawn in.
                std::optional<RegionId> hit = model_.RegionAt(g, l, offset);
                // If 1,000,000 bytes fill 500 pixels, x = 1 stands for offset 2,000 and misses a
                // one-byte region at 3,000 drawn in that pixel. An exact hit by offset wins;
                // otherwise the first region in file order whose span holds x is taken.
                for (const RegionId id : groups[g].lanes[l].regions) {
                    const PixelSpan span = model_.RegionPixels(id, DataWidth());
                    if (!hit && x >= span.left && x < span.right) {
                        hit = id;
                    }
                }
                // On an empty stretch of the lane hit is empty, and the model is told so rather
                // than left with the old selection.
                model_.SelectRegion(hit);
                Changed(true);
                return;
            }
        }
    }
    const std::optional<analysis::Curve>& curve = model_.curve();
    if (curve && at.y() >= CurveTop() && !curve->points.empty()) {
        const auto& points = curve->points;
        // Needs the points in file order. It finds the first that ends after the offset: with [0,
        // 100) and [100, 200), offset 100 gives the second.
        const auto found = std::partition_point(
            points.begin(), points.end(), [&](const analysis::CurvePoint& p) { return p.end <= offset; });
        // An offset past the last point would give an index one too large, so it is held to the
        // last point.
        model_.SelectPoint(static_cast<std::size_t>(std::min<std::ptrdiff_t>(
            found - points.begin(), static_cast<std::ptrdiff_t>(points.size()) - 1)));
        Changed(true);
    }
}

void MapCanvas::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 units for a usual wheel notch; finer devices send less and give fractions of
    // a step.
    const double steps = event->angleDelta().y() / 120.0;
    // Sideways scrolling has no vertical part and must not trigger a repaint.
    if (steps == 0.0) {
        return;
    }
    const double anchor = (event->position().x() - CanvasLayout::kLabelWidth) / DataWidth();
    // One notch forward zooms by 1.5 and two by 2.25, while one back divides by 1.5 and so undoes
    // a step. With the pointer over the labels the anchor is clamped to 0, the start of the view.
    model_.Zoom(std::pow(1.5, steps), std::clamp(anchor, 0.0, 1.0));
    Changed(false);
}

}  // namespace kestrel::mapview::qt
