/*
 * Copies a table view as tab-separated text. An application-wide event filter catches the
 * platform's copy key for any QTableView inside a given root widget and puts that view's tableText
 * on the clipboard. tableText copies the whole model when nothing is selected; otherwise it copies
 * the rectangle from the first to the last selected row and column. Header rows and columns are
 * included where the view shows them.
 */
#include "viewer/table_copy.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTableView>

#include <set>

namespace tessaray {

namespace {

// One cell of the text: a single line without tabs.
QString cellText(const QVariant& value) {
    QString text = value.toString();
    // CR LF becomes a single space before lone CR, LF and tab are replaced. This way a cell never
    // splits a line or a column of the copied text.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t') c = u' ';
    return text;
}

// The table view a key event is meant for, when it belongs to `root`.
QTableView* tableOf(QObject* receiver, QWidget* root) {
    auto* view = qobject_cast<QTableView*>(receiver);
    if (!view) return nullptr;
    // Walks up the parent chain; a table outside root gives null, and the key goes on as usual.
    for (QWidget* w = view; w; w = w->parentWidget())
        if (w == root) return view;
    return nullptr;
}

class TableCopy : public QObject {
public:
    // The filter watches every object of the application. As a child of root, it is deleted
    // together with root.
    explicit TableCopy(QWidget* root) : QObject(root), root_(root) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // Both events are handled: the override claims the key, and the press copies.
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
        if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) return false;
        QTableView* view = tableOf(watched, root_);
        if (!view) return false;
        if (type == QEvent::ShortcutOverride) {
            // The table takes the key before any shortcut of its window.
            event->accept();
            return true;
        }
        // Returning true keeps the view's own copy handling from running as well.
        QApplication::clipboard()->setText(tableText(*view));
        return true;
    }

private:
    QWidget* root_;
};

}  // namespace

QString tableText(const QTableView& view) {
    const QAbstractItemModel* model = view.model();
    if (!model) return QString();
    const QModelIndex root = view.rootIndex();
    std::set<int> rows, columns;
    if (const QItemSelectionModel* selection = view.selectionModel()) {
        for (const QModelIndex& index : selection->selectedIndexes()) {
            rows.insert(index.row());
            columns.insert(index.column());
        }
    }
    // An empty selection, or no selection model at all, copies every row and column under the root
    // index.
    const bool whole = rows.empty();
    if (whole) {
        for (int r = 0; r < model->rowCount(root); ++r) rows.insert(r);
        for (int c = 0; c < model->columnCount(root); ++c) columns.insert(c);
    } else {
        // The range the selection spans, from its first to its last row and column.
        const int firstRow = *rows.begin(), lastRow = *rows.rbegin();
        const int firstColumn = *columns.begin(), lastColumn = *columns.rbegin();
        rows.clear();
        columns.clear();
        for (int r = firstRow; r <= lastRow; ++r) rows.insert(r);
        for (int c = firstColumn; c <= lastColumn; ++c) columns.insert(c);
    }
    const QItemSelectionModel* selection = view.selectionModel();
    const bool rowHeaders = view.verticalHeader() && !view.verticalHeader()->isHidden();
    const bool columnHeaders = view.horizontalHeader() && !view.horizontalHeader()->isHidden();

    QStringList lines;
    if (columnHeaders) {
        QStringList cells;
        // An empty corner cell keeps the header line aligned over the row-header column.
        if (rowHeaders) cells << QString();
        for (int c : columns) cells << cellText(model->headerData(c, Qt::Horizontal, Qt::DisplayRole));
        lines << cells.join(u'\t');
    }
    for (int r : rows) {
        QStringList cells;
        if (rowHeaders) cells << cellText(model->headerData(r, Qt::Vertical, Qt::DisplayRole));
        for (int c : columns) {
            const QModelIndex index = model->index(r, c, root);
            // Inside the spanned rectangle, an unselected cell gives an empty field so the grid is
            // kept. For example, selecting cells (1, 2) and (3, 4) gives three rows of three
            // fields, with only two of them filled.
            const bool shown = whole || (selection && selection->isSelected(index));
            cells << (shown ? cellText(model->data(index, Qt::DisplayRole)) : QString());
        }
        lines << cells.join(u'\t');
    }
    // Every line ends with a line feed, the last one included.
    return lines.join(u'\n') + u'\n';
}

// root owns the filter through its QObject parent.
void installTableCopy(QWidget* root) { new TableCopy(root); }

}  // namespace tessaray
