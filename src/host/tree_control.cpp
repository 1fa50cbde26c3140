// The check-tree control of dialogs: items with their columns, images and data, the
// order and opening of branches, and where each row stands on the screen.
#include "velhost/dialog.h"

#include <algorithm>

#include "text/text.hpp"

// Keeps a tree of items for a dialog's check-tree control and gives the geometry a screen needs to
// draw and hit-test it. Each VelTreeItem holds its own texts, images, data and open state, links
// to its parent and children, and its index among its siblings. Every insert, move, delete and
// sort renumbers those indices so that lookups by position stay valid. Items live in fixed blocks
// and are recycled through a free list, so a handle is a fixed pointer until its item is deleted.
// The list of visible rows is rebuilt on demand from the open branches and drives scrolling, hit
// tests and item rectangles.
struct VelTreeItem {
    std::string text;
    std::vector<std::string> columns; // column 1 on
    int image = 0;
    int selectedImage = 0;
    std::uint32_t data = 0;
    // Null for an item at the root level, whose siblings are then roots_ rather than a parent's
    // children.
    VelTreeItem* parent = nullptr;
    std::vector<VelTreeItem*> children;
    std::size_t position = 0; // in the parent's children (or the root level)
    // Only open items add their children to the visible rows; Expand and EnsureVisible change it.
    bool expanded = false;
};

SECTreeCtrl::SECTreeCtrl()
{
    // Column 0 is the tree's own column and is created here; SetFirstColumnHeading writes it
    // without a check, and InsertColumn never puts anything before it.
    columns_.push_back({});
}

SECTreeCtrl::~SECTreeCtrl() = default;

void SECTreeCtrl::SetFirstColumnHeading(const std::string& heading)
{
    columns_[0].heading = heading;
}

void SECTreeCtrl::SetColumnWidth(int column, int width)
{
    if (column >= 0 && static_cast<std::size_t>(column) < columns_.size())
        columns_[column].width = width;
}

int SECTreeCtrl::InsertColumn(int column, const std::string& heading, int format, int width)
{
    // Column 0 belongs to the tree, so extra columns start at 1. A position past the end is
    // clamped to an append: InsertColumn(9, ...) with two columns returns 2.
    if (column < 1)
        return -1;
    const std::size_t at = std::min(columns_.size(), static_cast<std::size_t>(column));
    columns_.insert(columns_.begin() + static_cast<std::ptrdiff_t>(at), Column{heading, format, width});
    return static_cast<int>(at);
}

HTREEITEM SECTreeCtrl::InsertItem(const std::string& text, HTREEITEM parent)
{
    return InsertItem(text, parent, TVI_LAST);
}

std::vector<VelTreeItem*>& SECTreeCtrl::SiblingsOf(HTREEITEM item)
{
    // Root-level items have no parent, so their siblings are the root list.
    return item->parent ? item->parent->children : roots_;
}

// Gives the index where a new sibling goes. TVI_FIRST gives 0. TVI_LAST, null, or an item whose
// recorded position does not lead back to it in this list gives the end. Otherwise it is the slot
// right after insertAfter: after B in A,B,C gives 2.
std::size_t SECTreeCtrl::PlaceAfter(const std::vector<VelTreeItem*>& siblings, HTREEITEM insertAfter) const
{
    if (insertAfter == TVI_FIRST)
        return 0;
    if (insertAfter == TVI_LAST || insertAfter == nullptr || insertAfter->position >= siblings.size() ||
        siblings[insertAfter->position] != insertAfter)
        return siblings.size();
    return insertAfter->position + 1;
}

HTREEITEM SECTreeCtrl::InsertItem(const std::string& text, HTREEITEM parent, HTREEITEM insertAfter)
{
    VelTreeItem* item = nullptr;
    // A deleted item is reused first, the latest deleted first, so an old handle may come to name
    // a new item.
    if (!free_.empty()) {
        item = free_.back();
        free_.pop_back();
    } else {
        // count_ counts the slots ever handed out from the blocks, and a new block of kBlock items
        // is added only when all of them are used. Blocks are never moved or freed here, so item
        // addresses, which are the handles, stay fixed.
        if (count_ == blocks_.size() * kBlock)
            blocks_.push_back(std::make_unique<VelTreeItem[]>(kBlock));
        item = &blocks_[count_ / kBlock][count_ % kBlock];
        ++count_;
    }
    ++live_;
    // A reused item keeps the room of its texts and lists.
    item->text = text;
    // Every field is reset because a slot from free_, or from a tree cleared by DeleteAllItems,
    // still holds its former values and child pointers.
    item->columns.clear();
    item->image = item->selectedImage = 0;
    item->data = 0;
    item->parent = parent;
    item->children.clear();
    item->expanded = false;
    std::vector<VelTreeItem*>& siblings = parent ? parent->children : roots_;
    const std::size_t at = PlaceAfter(siblings, insertAfter);
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), item);
    // Siblings from the insertion point on moved up by one, so only their positions are
    // renumbered.
    for (std::size_t i = at; i < siblings.size(); ++i)
        siblings[i]->position = i;
    return item;
}

bool SECTreeCtrl::DeleteItem(HTREEITEM item)
{
    // The two placement markers are not items.
    if (item == nullptr || item == TVI_FIRST || item == TVI_LAST)
        return false;
    std::vector<VelTreeItem*>& siblings = SiblingsOf(item);
    // Rejects a handle whose recorded position no longer leads back to it. Deletion sets the
    // position to SIZE_MAX, so a second DeleteItem on the same handle returns false.
    if (item->position >= siblings.size() || siblings[item->position] != item)
        return false;
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(item->position));
    for (std::size_t i = item->position; i < siblings.size(); ++i)
        siblings[i]->position = i;
    // Walks the whole subtree without recursion. Each item found is detached, its children are
    // queued, and it goes back to free_; a selection anywhere inside the subtree is cleared.
    std::vector<VelTreeItem*> pending{item};
    while (!pending.empty()) {
        VelTreeItem* gone = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), gone->children.begin(), gone->children.end());
        gone->children.clear();
        gone->parent = nullptr;
        gone->position = SIZE_MAX;
        if (selected_ == gone)
            selected_ = nullptr;
        free_.push_back(gone);
        --live_;
    }
    return true;
}

bool SECTreeCtrl::MoveItem(HTREEITEM item, HTREEITEM insertAfter)
{
    // Moving an item after itself is refused. The move stays within the item's own sibling list,
    // and an insertAfter taken from another list sends the item to the end.
    if (item == nullptr || item == insertAfter)
        return false;
    std::vector<VelTreeItem*>& siblings = SiblingsOf(item);
    if (item->position >= siblings.size() || siblings[item->position] != item)
        return false;
    const std::size_t from = item->position;
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(from));
    for (std::size_t i = from; i < siblings.size(); ++i)
        siblings[i]->position = i;
    // The erase above has already renumbered insertAfter, so PlaceAfter sees the shortened list.
    // Moving A after C in A,B,C,D: the erase leaves B,C,D with C at 1, so A goes to 2, giving
    // B,C,A,D.
    const std::size_t to = PlaceAfter(siblings, insertAfter);
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(to), item);
    // Only positions from the earlier of the two indices on can have changed.
    for (std::size_t i = std::min(from, to); i < siblings.size(); ++i)
        siblings[i]->position = i;
    return true;
}

bool SECTreeCtrl::DeleteAllItems()
{
    // Every slot becomes unused again. count_ restarts at the first block, which is kept, and
    // free_ is emptied because every slot is reachable again through count_. Every handle given
    // out before this call becomes stale.
    roots_.clear();
    count_ = 0;
    live_ = 0;
    free_.clear();
    selected_ = nullptr;
    topRow_ = 0;
    return true;
}

std::string SECTreeCtrl::GetItemText(HTREEITEM item) const
{
    return item ? item->text : std::string();
}

bool SECTreeCtrl::SetItemText(HTREEITEM item, int column, const std::string& text)
{
    // Column numbers are checked against the control's columns; column 0 is the item's own text.
    if (item == nullptr || column < 0 || static_cast<std::size_t>(column) >= columns_.size())
        return false;
    if (column == 0) {
        item->text = text;
        return true;
    }
    // Texts of the other columns are kept only when storeColumnText_ is set; otherwise the call
    // fails.
    if (!storeColumnText_)
        return false;
    // Column n is stored at index n-1, and the list grows as needed. Setting column 3 on a new
    // item gives three entries, the first two empty.
    if (item->columns.size() < static_cast<std::size_t>(column))
        item->columns.resize(static_cast<std::size_t>(column));
    item->columns[static_cast<std::size_t>(column) - 1] = text;
    return true;
}

std::string SECTreeCtrl::GetItemText(HTREEITEM item, int column) const
{
    if (item == nullptr || column < 0)
        return {};
    if (column == 0)
        return item->text;
    // Columns past those stored read as empty, and the control's column count is not checked here.
    const std::size_t index = static_cast<std::size_t>(column) - 1;
    return index < item->columns.size() ? item->columns[index] : std::string();
}

bool SECTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage)
{
    if (item == nullptr)
        return false;
    item->image = image;
    item->selectedImage = selectedImage;
    return true;
}

bool SECTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const
{
    if (item == nullptr)
        return false;
    image = item->image;
    selectedImage = item->selectedImage;
    return true;
}

bool SECTreeCtrl::SetItemData(HTREEITEM item, std::uint32_t data)
{
    if (item == nullptr)
        return false;
    item->data = data;
    return true;
}

std::uint32_t SECTreeCtrl::GetItemData(HTREEITEM item) const
{
    return item ? item->data : 0;
}

HTREEITEM SECTreeCtrl::GetRootItem() const
{
    return roots_.empty() ? nullptr : roots_.front();
}

HTREEITEM SECTreeCtrl::GetChildItem(HTREEITEM item) const
{
    // A null item asks for the first root.
    const std::vector<VelTreeItem*>& children = item ? item->children : roots_;
    return children.empty() ? nullptr : children.front();
}

HTREEITEM SECTreeCtrl::GetNextSiblingItem(HTREEITEM item) const
{
    if (item == nullptr)
        return nullptr;
    const std::vector<VelTreeItem*>& siblings = item->parent ? item->parent->children : roots_;
    // Uses the stored position instead of searching the list.
    return item->position + 1 < siblings.size() ? siblings[item->position + 1] : nullptr;
}

HTREEITEM SECTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const
{
    // The first sibling has none before it.
    if (item == nullptr || item->position == 0)
        return nullptr;
    const std::vector<VelTreeItem*>& siblings = item->parent ? item->parent->children : roots_;
    return siblings[item->position - 1];
}

HTREEITEM SECTreeCtrl::GetParentItem(HTREEITEM item) const
{
    return item ? item->parent : nullptr;
}

bool SECTreeCtrl::ItemHasChildren(HTREEITEM item) const
{
    return item != nullptr && !item->children.empty();
}

int SECTreeCtrl::GetItemLevel(HTREEITEM item) const
{
    int level = 0;
    // Counts ancestors, so root items are at level 0.
    for (HTREEITEM p = item ? item->parent : nullptr; p != nullptr; p = p->parent)
        ++level;
    return level;
}

bool SECTreeCtrl::Expand(HTREEITEM item, unsigned code)
{
    if (item == nullptr)
        return false;
    // An unknown code changes nothing and returns false.
    switch (code) {
    case TVE_EXPAND:
        item->expanded = true;
        break;
    case TVE_COLLAPSE:
        item->expanded = false;
        break;
    case TVE_TOGGLE:
        item->expanded = !item->expanded;
        break;
    default:
        return false;
    }
    // The selection never hides inside a closed item.
    for (HTREEITEM p = selected_ ? selected_->parent : nullptr; p != nullptr; p = p->parent)
        if (!p->expanded)
            selected_ = p;
    return true;
}

bool SECTreeCtrl::IsExpanded(HTREEITEM item) const
{
    return item != nullptr && item->expanded;
}

bool SECTreeCtrl::SortChildren(HTREEITEM item)
{
    // A null item sorts the roots.
    std::vector<VelTreeItem*>& children = item ? item->children : roots_;
    if (children.size() > 1) {
        std::vector<std::pair<std::string, VelTreeItem*>> keyed;
        keyed.reserve(children.size());
        for (VelTreeItem* child : children)
            keyed.emplace_back(NoCaseSortKey(child->text), child);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i)
            children[i] = keyed[i].second;
    }
    // Positions are renumbered for every child list, whether sorted or not, and each subtree is
    // sorted in turn. The recursion therefore goes as deep as the tree.
    for (std::size_t i = 0; i < children.size(); ++i) {
        children[i]->position = i;
        SortChildren(children[i]);
    }
    return true;
}

bool SECTreeCtrl::SelectItem(HTREEITEM item)
{
    // Any handle, null included, is taken as the selection without a check.
    selected_ = item;
    return true;
}

bool SECTreeCtrl::EnsureVisible(HTREEITEM item)
{
    if (item == nullptr)
        return false;
    // Opens every ancestor so that the item gets a row.
    for (HTREEITEM p = item->parent; p != nullptr; p = p->parent)
        p->expanded = true;
    const int row = RowOf(item);
    // Scrolls as little as possible: with 10 visible rows and row 0 first, row 14 makes row 5 the
    // first. With no visible count set, nothing scrolls.
    if (visibleRows_ > 0) {
        if (row < topRow_)
            topRow_ = row;
        else if (row >= topRow_ + visibleRows_)
            topRow_ = row - visibleRows_ + 1;
    }
    return true;
}

void SECTreeCtrl::SetVisibleCount(int rows)
{
    visibleRows_ = std::max(0, rows);
}

void SECTreeCtrl::SetScrollPos(int row)
{
    std::vector<HTREEITEM> rows;
    VisibleRows(rows);
    // The first row is clamped so that the last page is full: 25 rows with 10 visible allow first
    // rows 0 to 15.
    const int last = visibleRows_ > 0 ? std::max(0, static_cast<int>(rows.size()) - visibleRows_) : 0;
    topRow_ = std::clamp(row, 0, last);
}

void SECTreeCtrl::VisibleRows(std::vector<HTREEITEM>& rows) const
{
    // A depth-first walk with a stack. Children are pushed in reverse so the first child is popped
    // first, giving rows in display order. Rows are appended, so callers pass an empty list.
    std::vector<HTREEITEM> pending(roots_.rbegin(), roots_.rend());
    while (!pending.empty()) {
        HTREEITEM item = pending.back();
        pending.pop_back();
        rows.push_back(item);
        if (item->expanded)
            pending.insert(pending.end(), item->children.rbegin(), item->children.rend());
    }
}

int SECTreeCtrl::RowOf(HTREEITEM item) const
{
    std::vector<HTREEITEM> rows;
    VisibleRows(rows);
    const auto found = std::find(rows.begin(), rows.end(), item);
    // Gives -1 when the item has no row, such as an item under a closed branch.
    return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
}

std::vector<HTREEITEM> SECTreeCtrl::GetVisibleItems(bool all) const
{
    std::vector<HTREEITEM> rows;
    VisibleRows(rows);
    // With all set, every row is returned, not just the scrolled window.
    if (all)
        return rows;
    // Closing items may have left the first row past the end: the last page shows then.
    const std::size_t last = visibleRows_ > 0 && rows.size() > static_cast<std::size_t>(visibleRows_)
                                 ? rows.size() - static_cast<std::size_t>(visibleRows_)
                                 : 0;
    // With 12 rows, 10 visible and topRow_ at 5, last is 2, so rows 2 to 11 are returned.
    const std::size_t first = std::min(last, static_cast<std::size_t>(topRow_));
    std::size_t end = rows.size();
    // With no visible count, the window runs to the last row.
    if (visibleRows_ > 0)
        end = std::min(end, first + static_cast<std::size_t>(visibleRows_));
    return std::vector<HTREEITEM>(rows.begin() + static_cast<std::ptrdiff_t>(first),
                                  rows.begin() + static_cast<std::ptrdiff_t>(end));
}

HTREEITEM SECTreeCtrl::HitTest(CPoint point, unsigned* flags) const
{
    const auto answer = [&](HTREEITEM item, unsigned f) {
        if (flags != nullptr)
            *flags = f;
        return item;
    };
    // A row height below 1 is taken as 1, so the division below never divides by zero.
    const int rowHeight = std::max(1, metrics_.rowHeight);
    if (point.y < 0 || point.x < 0)
        return answer(nullptr, TVHT_NOWHERE);
    const std::vector<HTREEITEM> rows = GetVisibleItems();
    // Rows count from the first row of the scrolled window.
    const std::size_t row = static_cast<std::size_t>(point.y / rowHeight);
    if (row >= rows.size())
        return answer(nullptr, TVHT_NOWHERE);
    HTREEITEM item = rows[row];
    // The image starts one indent per level to the right of origin, and text widths are counted in
    // characters.
    const int imageX = metrics_.origin + GetItemLevel(item) * metrics_.indent;
    if (point.x < imageX) {
        // Only the one indent just left of the image counts as the button, and only for an item
        // with children. With origin 0, indent 2 and image width 2, a level-1 item's image covers
        // x 2 to 3. Its button, if it has children, covers x 0 to 1, and a label "abc" covers x 4
        // to 7.
        const bool onButton = !item->children.empty() && point.x >= imageX - metrics_.indent;
        return answer(item, onButton ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT);
    }
    if (point.x < imageX + metrics_.imageWidth)
        return answer(item, TVHT_ONITEMICON);
    if (point.x < imageX + metrics_.imageWidth + 1 + static_cast<int>(CharCount(item->text)))
        return answer(item, TVHT_ONITEMLABEL);
    return answer(item, TVHT_ONITEMRIGHT);
}

bool SECTreeCtrl::GetItemRect(HTREEITEM item, CRect& rect, VelTreePart part) const
{
    // Only rows in the scrolled window have a rectangle, so an item that is hidden or scrolled off
    // gives false.
    const std::vector<HTREEITEM> rows = GetVisibleItems();
    const auto found = std::find(rows.begin(), rows.end(), item);
    if (item == nullptr || found == rows.end())
        return false;
    const int rowHeight = std::max(1, metrics_.rowHeight);
    // y is the row's index in the window times the row height, the same reckoning HitTest uses.
    const int y = static_cast<int>(found - rows.begin()) * rowHeight;
    const int imageX = metrics_.origin + GetItemLevel(item) * metrics_.indent;
    switch (part) {
    case VelTreePart::kRow:
        // The row starts at 0 and reaches the end of the label, which is one unit wider than the
        // text's character count.
        rect = {0, y, imageX + metrics_.imageWidth + 1 + static_cast<int>(CharCount(item->text)), rowHeight};
        break;
    case VelTreePart::kImage:
        rect = {imageX, y, metrics_.imageWidth, rowHeight};
        break;
    case VelTreePart::kLabel:
        rect = {imageX + metrics_.imageWidth, y, 1 + static_cast<int>(CharCount(item->text)), rowHeight};
        break;
    }
    return true;
}
