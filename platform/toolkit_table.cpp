// The table control: a QTableView on a model that holds no rows of its own
// but asks the program for the cells the view draws.
#include "platform/toolkit_private.h"

#include <QAbstractTableModel>
#include <QFontDatabase>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>

#include <vector>

#include "platform/color.h"

namespace toolkit {
namespace {

// Holds only a column list and a row count. Each cell is asked of the program's source callback,
// which gets the row, the column, a buffer, its size and the program's data pointer, at every
// repaint.
class TableModel : public QAbstractTableModel {
  public:
    explicit TableModel(QObject* parent) : QAbstractTableModel(parent) {}

    // A valid parent gets no rows or columns, so the view sees a flat table and never a tree.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(headings_.size());
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < headings_.size()) {
            return headings_[section];
        }
        return {};
    }
    // With no source set, or for any role but text, background and tooltip, the cell is empty. A
    // tooltip gets the same text as the cell.
    QVariant data(const QModelIndex& index, int role) const override {
        if (source_ == nullptr || !index.isValid() ||
            (role != Qt::DisplayRole && role != Qt::BackgroundRole && role != Qt::ToolTipRole)) {
            return {};
        }
        if (role == Qt::BackgroundRole) {
            // For a colour the source is called with no buffer and size 0. A result of 0 or more
            // is an RGB colour; a negative one keeps the view's own background.
            const int color = source_(index.row(), index.column(), nullptr, 0, data_);
            return color >= 0 ? QVariant(Rgb(color)) : QVariant();
        }
        // Cleared first so that a source that writes nothing gives an empty cell rather than stack
        // bytes.
        char text[1024];
        text[0] = '\0';
        source_(index.row(), index.column(), text, sizeof text, data_);
        return QString::fromUtf8(text);
    }

    // Resets the row count to 0 as well, so SetRows must follow before any row shows.
    void SetColumns(QStringList headings, TableCellSource source, void* data) {
        beginResetModel();
        headings_ = std::move(headings);
        source_ = source;
        data_ = data;
        rows_ = 0;
        endResetModel();
    }
    // Growing only inserts rows, and redraws the last rows before them (the
    // program may have changed them); then the view scrolls the rows it
    // shows and draws only the new ones. Anything else redraws all.
    void SetRows(int rows, int dropped) {
        // Example: with 100 rows, SetRows(103, 0) inserts rows 100 to 102 and redraws 92 to 102.
        // SetRows(100, 5) keeps the count and redraws from row 0. SetRows(50, 0) resets the model.
        int changedFrom = 0;
        if (dropped == 0 && rows >= rows_) {
            changedFrom = std::max(0, rows_ - kRedrawnBeforeNew);
            if (rows > rows_) {
                beginInsertRows({}, rows_, rows - 1);
                rows_ = rows;
                endInsertRows();
            }
        } else if (rows != rows_) {
            beginResetModel();
            rows_ = rows;
            endResetModel();
        }
        // (Same count with rows dropped: all moved up, new contents.)
        if (rows_ > changedFrom) {
            emit dataChanged(index(changedFrom, 0), index(rows_ - 1, columnCount({}) - 1));
        }
    }
    static constexpr int kRedrawnBeforeNew = 8;

  private:
    QStringList headings_;
    TableCellSource source_{nullptr};
    void* data_{nullptr};
    int rows_{0};
};

// A table whose columns fit their texts, one of them taking the spare width.
class TableView : public QTableView {
  public:
    using QTableView::QTableView;

    // Turns off the last-column stretch that MakeTable set, so the widths Apply gives are kept.
    void SetWidths(std::vector<int> widths, int spare) {
        widths_ = std::move(widths);
        spare_ = spare;
        horizontalHeader()->setStretchLastSection(false);
        Apply();
    }

  protected:
    // The spare column's width depends on the viewport, so it is worked out again at each resize.
    void resizeEvent(QResizeEvent* event) override {
        QTableView::resizeEvent(event);
        Apply();
    }

  private:
    // Every column but the spare one gets its own width. The spare one gets what the viewport has
    // left, but never less than its own width. Example: widths {50, 80, 60}, spare 1, viewport 300
    // gives 110 to the others and max(80, 190) = 190 to column 1.
    void Apply() {
        int others = 0;
        for (std::size_t i = 0; i < widths_.size(); ++i) {
            if (static_cast<int>(i) != spare_) {
                others += widths_[i];
                horizontalHeader()->resizeSection(static_cast<int>(i), widths_[i]);
            }
        }
        if (spare_ >= 0 && spare_ < static_cast<int>(widths_.size())) {
            horizontalHeader()->resizeSection(
                spare_,
                std::max(widths_[static_cast<std::size_t>(spare_)], viewport()->width() - others));
        }
    }

    std::vector<int> widths_;
    int spare_ = -1;
};

// The static_cast holds because a Table control's widget is the TableView that MakeTable builds.
TableView* TableOf(const Control& c) {
    return c.kind->kind == Kind::Table ? static_cast<TableView*>(c.widget.data()) : nullptr;
}

// Also true when nothing scrolls, with maximum and value both 0.
bool AtBottom(const QTableView* view) {
    const QScrollBar* bar = view->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

} // namespace

// The layout entry is not used. The last column stretches only until SetTableColumnWidths gives
// widths.
QWidget* MakeTable(const layout::Control& /*entry*/, QWidget* parent) {
    auto* view = new TableView(parent);
    view->setModel(new TableModel(view));
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed row heights of one line plus 4 pixels, so no row has to be measured.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    // Long cells are cut at the column's edge: eliding would measure the
    // whole text of every cell at every repaint.
    view->setTextElideMode(Qt::ElideNone);
    // Per-row scrolling makes the scroll bar's value a row index, which SetTableRows relies on
    // when it takes dropped rows off it.
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    return view;
}

} // namespace toolkit

using namespace toolkit;

int SetTableColumns(int panel, int control, const char* const* headings, int count,
                    TableCellSource source, void* data) {
    const Lookup l = Find(panel, control);
    if (l.control == nullptr) {
        return l.error;
    }
    QTableView* view = TableOf(*l.control);
    // Zero columns may come with null headings.
    if (view == nullptr || count < 0 || (count > 0 && headings == nullptr)) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names.push_back(FromText(headings[i]));
    }
    static_cast<TableModel*>(view->model())->SetColumns(names, source, data);
    return 0;
}

int SetTableRows(int panel, int control, int rows, int droppedFromTop) {
    const Lookup l = Find(panel, control);
    if (l.control == nullptr) {
        return l.error;
    }
    QTableView* view = TableOf(*l.control);
    if (view == nullptr || rows < 0 || droppedFromTop < 0) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    QScrollBar* bar = view->verticalScrollBar();
    // Taken before the rows change: inserting rows raises the maximum, and a view that was at the
    // bottom would no longer count as there.
    const bool following = AtBottom(view);
    const int top = bar->value();
    static_cast<TableModel*>(view->model())->SetRows(rows, droppedFromTop);
    if (following) {
        view->scrollToBottom();
    } else {
        // Keeps the same rows in view: a top row of 40 with 10 rows dropped becomes 30, and it
        // stops at 0.
        bar->setValue(std::max(0, top - droppedFromTop));
    }
    return 0;
}

int SetTableColumnWidths(int panel, int control, const char* const* fits, int count, int spare) {
    const Lookup l = Find(panel, control);
    if (l.control == nullptr) {
        return l.error;
    }
    TableView* view = TableOf(*l.control);
    // The widths must match the columns SetTableColumns gave. A spare of -1 means no column takes
    // the spare width.
    if (view == nullptr || fits == nullptr || count != view->model()->columnCount({}) ||
        spare < -1 || spare >= count) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    // Room for the cell's margins and the grid line.
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 4;
    const QFontMetrics cells(view->font());
    const QFontMetrics headings(view->horizontalHeader()->font());
    std::vector<int> widths;
    for (int i = 0; i < count; ++i) {
        const QString heading = view->model()->headerData(i, Qt::Horizontal).toString();
        // A column is as wide as the wider of its fit text and its heading plus one margin, then
        // one margin more. Example: with a margin of 10, a fit of 70 and a heading of 50 give
        // max(70, 60) + 10 = 80.
        widths.push_back(std::max(cells.horizontalAdvance(FromText(fits[i])),
                                  headings.horizontalAdvance(heading) + margin) +
                         margin);
    }
    view->SetWidths(std::move(widths), spare);
    return 0;
}

int GetTableFollowing(int panel, int control, int& following) {
    const Lookup l = Find(panel, control);
    if (l.control == nullptr) {
        return l.error;
    }
    const QTableView* view = TableOf(*l.control);
    if (view == nullptr) {
        return TK_ERR_BAD_ATTRIBUTE;
    }
    following = AtBottom(view) ? 1 : 0;
    return 0;
}

// Negative delays count as 0, and seconds are cut to whole milliseconds. The function runs later
// from the event loop, never within this call.
void PostDelayedCall(double seconds, void (*fn)(void* data), void* data) {
    QTimer::singleShot(static_cast<int>(std::max(0.0, seconds) * 1000), [fn, data] { fn(data); });
}
