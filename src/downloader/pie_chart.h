#pragma once
// A plain pie drawn with QPainter: each slice with its label and value in a legend beside it.
#include <QWidget>

#include <vector>

#include "downloader/status_figures.h"

namespace harlowen {

class PieChart : public QWidget {
  Q_OBJECT

 public:
  explicit PieChart(QWidget* parent = nullptr);
  void SetSlices(std::vector<PieSlice> slices);
  const std::vector<PieSlice>& Slices() const { return slices_; }
  QSize sizeHint() const override { return {260, 180}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<PieSlice> slices_;
};

}  // namespace harlowen
