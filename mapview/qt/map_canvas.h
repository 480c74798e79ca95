#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

#include "mapview/map_model.h"

namespace kestrel::mapview::qt {

// The colour of a verdict, in the lanes and the curve's shading; regions without one are grey.
QColor VerdictColor(std::optional<stats::Verdict> verdict);

// Where the canvas draws what: a title row per group, a row per lane of an expanded group, then the curve.
// Lane rows start after a label column.
struct CanvasLayout {
    static constexpr int kLabelWidth = 96;
    static constexpr int kTitleHeight = 18;
    static constexpr int kLaneHeight = 20;
    static constexpr int kCurveHeight = 150;
    static constexpr int kMargin = 4;
};

// The lanes of a file's regions to scale, and its entropy curve under them: the min-max band of each
// pixel's windows, their mean, the line random bytes read, and every region's segments shaded by verdict.
// The part of the file in view and the selection are the model's.
//
// Keyboard: Left/Right the next region along its lane, Up/Down the lane above or below, Ctrl+Left/Right the
// next curve point, Shift+Left/Right and Page Up/Down pan, + and - zoom, 0 shows all, Space folds or unfolds
// the selected region's group. Mouse: click selects (a group's title folds it), the wheel zooms about the
// pointer, dragging pans. A screen reader reads the selection's facts as the canvas's description.
class MapCanvas : public QWidget {
  public:
    MapCanvas(MapModel& model, std::function<void()> selectionChanged, QWidget* parent = nullptr);

    // Repaints and retells the selection after the model changed.
    void ModelChanged();

    // Where things are drawn, for clicks and for tests: the data width, a lane's row, the curve's top.
    int DataWidth() const;
    std::optional<int> LaneTop(std::size_t group, std::size_t lane) const;
    int CurveTop() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void Changed(bool selection);
    void PaintCurve(QPainter& painter, int top);

    MapModel& model_;
    std::function<void()> selectionChanged_;
    std::optional<QPoint> dragFrom_;
    bool dragged_ = false;
};

}  // namespace kestrel::mapview::qt
