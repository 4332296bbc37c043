// LinkLabel: a label the user clicks like a link. A left click released over
// the label emits Clicked(); other clicks go on to the parent as a plain
// label's do. Its look (bold, underline, colour, pointing hand) is the form's
// business. Forms use it as a promoted QLabel.
#pragma once

#include <QLabel>

namespace widgets {

class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(QWidget* parent = nullptr);

 signals:
  void Clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace widgets
