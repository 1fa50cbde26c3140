// The dialog base as a terminal view uses it: where a point falls on a tree's rows,
// scrolling, sorting, the focus order and the radio group.
#include "velhost/dialog.h"

#include <gtest/gtest.h>

#include "velhost/profile.h"
#include "velhost/ui.h"

#include <filesystem>

#include "file_faults.hpp"
#include "support/session.hpp"
#include "support/temp_dir.hpp"

namespace {

// Builds a 100 by 50 dialog with a tree on the left (id 10), radio buttons 20 and 21, and OK and
// Cancel. The tests rely on these ids and rectangles, e.g. the tree's width of 50.
VelDialogTemplate Template()
{
    using K = VelControlKind;
    VelDialogTemplate t;
    t.caption = "Essai";
    t.width = 100;
    t.height = 50;
    t.controls = {{10, K::kTree, "Arbre", {0, 0, 50, 40}, false, true, "arbre"},
                  {20, K::kRadio, "Un", {60, 0, 30, 10}, true, true, "un"},
                  {21, K::kRadio, "Deux", {60, 10, 30, 10}, false, false, "deux"},
                  {IDOK, K::kButton, "OK", {60, 30, 20, 10}, false, true, "ok"},
                  {IDCANCEL, K::kButton, "Annuler", {80, 30, 20, 10}, false, true, "annuler"}};
    return t;
}

class TestDialog : public CVelDialog {
public:
    TestDialog() : CVelDialog(Template(), nullptr, nullptr)
    {
        // Counts clicks on radio 21 through a command handler; the test expects exactly one.
        OnCommandMessage(21, BN_CLICKED, [this] { ++modeClicks; });
    }
    void DoDataExchange(CDataExchange* pDX) override
    {
        // Binds control 10 to `tree` and the radio group starting at 20 to `mode`. The index is 0
        // for button 20 and 1 for button 21, read back when the dialog ends with OK.
        DDX_Control(pDX, 10, tree);
        DDX_Radio(pDX, 20, mode);
    }
    SECTreeCtrl tree;
    int mode = 0;
    int modeClicks = 0;
};

TEST(SECTreeCtrl, HitTestFollowsRowsIndentAndScrolling)
{
    SECTreeCtrl tree;
    HTREEITEM b = tree.InsertItem("b");
    HTREEITEM a = tree.InsertItem("Éa");
    HTREEITEM child = tree.InsertItem("enfant", b);
    tree.InsertItem("A", b);
    tree.SortChildren(TVI_ROOT);
    EXPECT_EQ(tree.GetRootItem(), b); // "b" < "Éa" ignoring case
    // The sort also reaches b's children: "A", inserted after "enfant", now comes before it.
    EXPECT_EQ(tree.GetChildItem(b), tree.GetPrevSiblingItem(child));
    tree.Expand(b, TVE_EXPAND);

    // After expanding, the rows top to bottom are b, A, enfant, Éa, one y unit each. Along x, a
    // point falls on the indent, then the icon, then the label; points past the text report
    // ONITEMRIGHT. Row 4 and negative x are outside every row.
    const struct {
        CPoint point;
        HTREEITEM item;
        unsigned flags;
    } cases[] = {
        {{1, 0}, b, TVHT_ONITEMICON},         {{4, 0}, b, TVHT_ONITEMLABEL},    {{40, 0}, b, TVHT_ONITEMRIGHT},
        {{2, 1}, nullptr, TVHT_ONITEMINDENT}, {{5, 2}, child, TVHT_ONITEMICON}, {{9, 2}, child, TVHT_ONITEMLABEL},
        {{0, 3}, a, TVHT_ONITEMICON},         {{0, 4}, nullptr, TVHT_NOWHERE},  {{-1, 0}, nullptr, TVHT_NOWHERE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        unsigned flags = 0;
        HTREEITEM item = tree.HitTest(c.point, &flags);
        // Where no item is expected, only the flags are checked, as on the indent of row 1.
        if (c.item != nullptr) {
            EXPECT_EQ(item, c.item);
        }
        EXPECT_EQ(flags, c.flags);
    }

    // Two rows shown: bringing the last item into view scrolls, closing "b" scrolls back.
    tree.SetVisibleCount(2);
    // With two rows shown, bringing Éa into view scrolls so that enfant and Éa are shown.
    // HitTest's y is then counted from the first row shown.
    tree.EnsureVisible(a);
    EXPECT_EQ(tree.GetVisibleItems(), (std::vector<HTREEITEM>{child, a}));
    unsigned flags = 0;
    EXPECT_EQ(tree.HitTest({0, 1}, &flags), a);
    tree.SelectItem(child);
    // Collapsing b hides the selected child, so the selection moves up to b. The list then fits
    // and scrolls back to its top.
    tree.Expand(b, TVE_COLLAPSE);
    EXPECT_EQ(tree.GetSelectedItem(), b);
    EXPECT_EQ(tree.GetVisibleItems(), (std::vector<HTREEITEM>{b, a}));
}

// Items put among their siblings, moved and deleted, as a tree changed in place needs.
TEST(SECTreeCtrl, ItemsInsertedMovedAndDeletedInPlace)
{
    SECTreeCtrl tree;
    // Joins the texts of the parent's direct children with single spaces.
    const auto texts = [&](HTREEITEM parent) {
        std::string out;
        for (HTREEITEM item = tree.GetChildItem(parent); item != nullptr; item = tree.GetNextSiblingItem(item))
            out += tree.GetItemText(item) + (tree.GetNextSiblingItem(item) ? " " : "");
        return out;
    };
    HTREEITEM b = tree.InsertItem("b");
    HTREEITEM d = tree.InsertItem("d");
    tree.InsertItem("a", TVI_ROOT, TVI_FIRST);
    HTREEITEM c = tree.InsertItem("c", TVI_ROOT, b);
    tree.InsertItem("e", TVI_ROOT, TVI_LAST);
    EXPECT_EQ(texts(TVI_ROOT), "a b c d e");
    HTREEITEM d1 = tree.InsertItem("d1", d);
    tree.InsertItem("d0", d, TVI_FIRST);
    EXPECT_EQ(texts(d), "d0 d1");
    // The count covers every level: five root items and d's two children.
    EXPECT_EQ(tree.GetCount(), 7u);

    // MoveItem puts the item after `after` among its siblings, or first or last. Trace: d first
    // gives "d a b c e", then d after c restores "a b c d e". Children travel with their parent,
    // so d keeps "d0 d1".
    const struct {
        HTREEITEM item;
        HTREEITEM after;
        const char* order;
    } moves[] = {{d, TVI_FIRST, "d a b c e"}, {d, c, "a b c d e"}, {b, TVI_LAST, "a c d e b"}, {c, b, "a d e b c"}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.order);
        EXPECT_TRUE(tree.MoveItem(m.item, m.after));
        EXPECT_EQ(texts(TVI_ROOT), m.order);
        EXPECT_EQ(texts(d), "d0 d1");
    }

    // A deleted item takes what lies under it and the selection there; its room serves
    // the next insertion.
    tree.SelectItem(d1);
    // Deleting d removes d0 and d1 too, taking the count from 7 to 4 and clearing the selection
    // that was on d1.
    EXPECT_TRUE(tree.DeleteItem(d));
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
    EXPECT_EQ(texts(TVI_ROOT), "a e b c");
    EXPECT_EQ(tree.GetCount(), 4u);
    // The handle is gone, so a second delete fails.
    EXPECT_FALSE(tree.DeleteItem(d));
    HTREEITEM again = tree.InsertItem("f", TVI_ROOT, TVI_FIRST);
    EXPECT_EQ(texts(TVI_ROOT), "f a e b c");
    // Even when the new item takes d's room, it inherits none of d's children.
    EXPECT_EQ(tree.GetChildItem(again), nullptr);
    EXPECT_EQ(tree.GetCount(), 5u);
    EXPECT_EQ(tree.GetNextSiblingItem(c), nullptr);
    EXPECT_EQ(tree.GetPrevSiblingItem(tree.GetRootItem()), nullptr);
}

TEST(CVelDialog, KeysRadioButtonsAndButtons)
{
    TestDialog dialog;
    ASSERT_TRUE(dialog.StartModal());
    // Radio 20 starts checked because `mode` is 0 when the data is exchanged at start.
    EXPECT_TRUE(dialog.IsDlgButtonChecked(20));
    EXPECT_EQ(dialog.GetFocusId(), 10);
    // Tab: tree, radio group, OK, Cancel, and round again; Shift-Tab goes back.
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) {
        dialog.KeyDown(VK_TAB);
        order.push_back(dialog.GetFocusId());
    }
    // The radio group is a single tab stop, at its checked button, and the order wraps after
    // Cancel.
    EXPECT_EQ(order, (std::vector<int>{20, IDOK, IDCANCEL, 10, 20}));
    dialog.KeyDown(VK_TAB, true);
    EXPECT_EQ(dialog.GetFocusId(), 10);

    // Clicking 21 unchecks 20, runs the handler once and moves the focus to 21.
    dialog.Click(21, {});
    EXPECT_FALSE(dialog.IsDlgButtonChecked(20));
    EXPECT_EQ(dialog.modeClicks, 1);
    EXPECT_EQ(dialog.GetFocusId(), 21);
    dialog.Resize(120, 60);
    EXPECT_EQ(dialog.GetControlRect(10).width, 50); // no rule: the control stays
    dialog.KeyDown(VK_RETURN);                      // not on a button: the default button
    EXPECT_TRUE(dialog.IsEnded());
    EXPECT_EQ(dialog.GetResult(), IDOK);
    // Ending with OK copies the checked index back into `mode`.
    EXPECT_EQ(dialog.mode, 1);
}

// The choice of a radio group is kept in the profile's registry; when the profile cannot
// take it (read-only, full, lost share), the person is told, at every point of the write.
TEST(CVelDialog, ChoiceThatCannotBeKeptIsSaid)
{
    TempDir dir;
    const VelHostSettings saved = velHostSettings();
    // The profile goes to a temporary directory; the saved settings are put back at the end.
    velHostSettings().profileDir = dir.File("profil");
    TerminalAnswers terminal("");
    const auto choose = [] {
        TestDialog dialog;
        // The root key becomes "Software\\Essai", so the choice is kept under Software\Essai\Boîte
        // as Radio20.
        dialog.SetRootKey([](std::string& key, const std::string& profile) { key = "Software\\" + profile; }, "Essai");
        dialog.SetDialogName("Boîte");
        dialog.SetPersistency(true);
        ASSERT_TRUE(dialog.StartModal());
        dialog.Click(21, {});
        dialog.KeyDown(VK_RETURN);
        ASSERT_EQ(dialog.GetResult(), IDOK);
    };
    // The profile is removed before each run, so every write starts from nothing.
    const int calls = ForEveryFailingCall(
        [&] { std::filesystem::remove_all(dir.path / "profil"); }, choose,
        [&](const FaultRun& run) {
            SCOPED_TRACE(run.failed + " n° " + std::to_string(run.calls));
            const std::string said = terminal.output.str();
            terminal.output.str("");
            std::string kept;
            // When the value can be read back, the write got through and nothing may be said.
            // Otherwise the message must begin with the expected text: rfind at position 0 tests
            // the start.
            if (velRegQueryValue("HKEY_CURRENT_USER", "Software\\Essai\\Boîte", "Radio20", kept, 16)) {
                EXPECT_EQ(kept, "1");
                EXPECT_EQ(said, "");
                return;
            }
            const std::string expected =
                "Essai : le choix « Deux » ne sera pas retrouvé la prochaine fois. Fichier « " + velRegistryFile() +
                " » non enregistré : " + velFileErrorReason(FileFaults::ErrorOf(run.failed));
            EXPECT_EQ(said.rfind(expected, 0), 0u) << said;
        });
    EXPECT_GE(calls, 8) << "the lock, then the registry's temporary file, written, flushed and renamed";
    velHostSettings() = saved;
}

} // namespace
