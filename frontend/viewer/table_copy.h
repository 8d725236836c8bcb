#pragma once
// Ctrl+C on the tables of the viewer and of the windows it opens: the whole
// selected range (every row and column the selection spans; cells inside it
// that are not selected stay empty), or the whole table when nothing is
// selected, as tab-separated lines with the column headers first and, where
// the table shows them, the row headers first on each line. A multi-line
// caption becomes one line.
//
//   installTableCopy(&viewer);   // once; tables made later are covered too
//   tableText(*view)             // "\tcol 1\tcol 2\nrow 1\t1.0\t2.0\n..."

#include <QString>

class QTableView;
class QWidget;

namespace tessaray {

QString tableText(const QTableView& view);

// Copies tableText of the table view that has the focus to the clipboard on
// Ctrl+C (the platform's copy key), for every table view that `root` or a
// window opened by it holds. Lives as long as `root`.
void installTableCopy(QWidget* root);

}  // namespace tessaray
