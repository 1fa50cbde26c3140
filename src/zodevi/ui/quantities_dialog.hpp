// The quantities selection dialog (`DlgMetExpArt`): the projects found in the drawing
// and the articles they bring, both as check trees, the quantity mode, and the estimate
// lines of the checked articles. It knows nothing of drawing: views show it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "schedule/schedule_store.hpp"
#include "ui/article_filter.hpp"
#include "ui/project_discovery.hpp"
#include "velhost/dialog.h"
#include "velsiblings/network_services.h"
#include "zodevi/assoc_line.h"

namespace zodevi {

// The dialog's template and controls.
inline constexpr int IDD_METEXPART = 405;
inline constexpr int IDC_TREE_ARTICLES = 2755;
inline constexpr int IDC_TREE_PROJECTS = 2756;
inline constexpr int IDC_RADIO_SUM = 2761;
inline constexpr int IDC_RADIO_DETAIL = 2762;
inline constexpr int IDC_GROUP_MODE = 2763;

VelDialogTemplate MetExpArtTemplate();

// What the dialog needs of the module around it: the resources its template comes from,
// and the network sizing module's projects of a network (0 when it answers them). The
// currency comes from the schedule's metre module.
struct CZodEVIDialogLinks {
    void* resource = nullptr;
    std::function<std::int32_t(std::string& network, std::vector<std::string>& projects)> projectsOfNetwork;
    // The drawing's networks (Rsx_GetRsxNames), to name those the schedule lacks.
    std::function<std::int32_t(std::vector<std::string>& networks)> networkNames;
};

// What an article's check is kept by: its tree path and its designation. Two articles
// that share both are shown alike at the same place, and share one check.
std::string ArticleKey(const CZodEVIArticle& article);

// The lines of one article leaf: its entry (the filter's, kept from click to click), and
// the lines made the first time they are asked for, since most leaves are never checked.
struct CZodEVILeafLines {
    const CZodEVIFilterEntry* entry = nullptr;
    bool perProject = false;
    const std::vector<std::unique_ptr<CZodEVIAssocLine>>& Lines();
    // The entry's projects changed: the lines are made again when next asked for.
    void Reset();

private:
    std::vector<std::unique_ptr<CZodEVIAssocLine>> lines_;
    bool built_ = false;
};

class DlgMetExpArt : public CVelDialog {
public:
    // The dialog over a schedule; without one it shows nothing and closes.
    DlgMetExpArt(void* parent, CZodEVIBdr* schedule, CZodEVIDialogLinks links = {});
    ~DlgMetExpArt() override;

    void DoDataExchange(CDataExchange* pDX) override;
    bool PreTranslateMessage(MSG* pMsg) override;
    bool OnInitDialog() override;
    void OnOK() override;
    std::string TreeCaption(int treeId) const override;

    // New copies of the chosen lines, owned by the caller; answers their count.
    int CopySelectedLines(std::vector<std::unique_ptr<CZodEVIAssocLine>>& out) const;

    bool LoadArticleLists();
    void DiscoverProjects();
    void FillProjectTree(VelCheckState state);
    // The networks whose projects the drawing records but no group of the schedule reaches
    // (m_unlistedNetworks), each said on the command line with what to do.
    void ReportUnlistedNetworks();
    // The whole article tree made again from the checked projects.
    void RefillArticleTree();
    // The article tree brought to the checked projects after a click: only what the
    // projects whose checks changed bring is counted and changed, and the tree ends as
    // RefillArticleTree would make it.
    void UpdateArticleTree();
    // Fills the tree under parent with what lies at path, each article checked as the
    // dialog keeps it; takes the entries' projects.
    void FillArticleLevel(CZodEVIFilterEntryArray& entries, const std::vector<std::string>& path, HTREEITEM parent);
    void OnClickProjects(long* result);
    void OnClickArticles(long* result);
    void OnQuantityMode();
    void CollectCheckedLines(HTREEITEM item);

    // The state of an item of either tree as the dialog keeps it, which the item shows.
    VelCheckState ItemState(const SECTreeCtrl& tree, HTREEITEM item) const;

    SECTreeCtrl m_treeProjects;
    SECTreeCtrl m_treeArticles;
    int m_nQuantityMode = 0;
    CPoint m_ptClick;
    std::string m_strCurrency = "€";

    std::vector<std::pair<std::string, CZodEVIGroup*>> m_networkGroups;
    CZodEVIArticleList m_roadArticles;
    CZodEVIArticleList m_lumpSumArticles;

    CZodEVIProjectMaps m_projects;
    // What the person chose, which the trees show: the checked projects by kind (for a
    // network project, the name of the network that counts it), and the checked articles
    // by ArticleKey. An article that leaves the tree loses its check.
    CZodEVICheckedProjects m_checkedProjects;
    std::unordered_set<std::string> m_checkedArticles;

    // The article of each leaf of the article tree, with its lines.
    std::unordered_map<HTREEITEM, CZodEVILeafLines> m_itemLines;
    std::vector<CZodEVIAssocLine*> m_selectedLines;
    std::vector<VelUnlistedNetwork> m_unlistedNetworks;

private:
    // A project of the project tree and whether it is checked; a group item with its
    // projects in the tree's order.
    struct ProjectRow {
        HTREEITEM item;
        velproj::ProjectKind kind;
        std::string name;
        bool checked;
    };
    struct ProjectGroupRow {
        HTREEITEM item;
        std::vector<ProjectRow> rows;
    };
    // A category of the article tree (or its root) as clicks keep it: its item, the first
    // of its articles in the schedule's order (which gives its place among its siblings
    // and the spelling of its level), its categories and articles in tree order, and its
    // state from theirs.
    struct ArticleNode {
        HTREEITEM item = TVI_ROOT;
        ArticleNode* parent = nullptr;
        std::size_t depth = 0; // levels from the root
        std::string folded;    // its level, folded, as its parent knows it
        std::string path;      // the folded levels from the root, as closed categories are kept
        const CZodEVIFilterEntry* first = nullptr;
        std::vector<ArticleNode*> categories;
        std::vector<const CZodEVIFilterEntry*> leaves;
        std::unordered_map<std::string, ArticleNode*> byLevel;
        VelCheckState state = VelCheckState::kUnchecked;
        std::size_t checkedLeaves = 0; // so that a state costs its categories, not its articles
    };
    // An article's leaf: its item, its category, and whether m_checkedArticles holds its
    // ArticleKey.
    struct LeafPlace {
        HTREEITEM leaf;
        ArticleNode* node;
        bool checked;
    };
    // An item of the article tree as a rebuild finds it again: a category's folded levels,
    // and the article when on an article (the schedule stays while the dialog is open);
    // nothing when `any` is false.
    struct ArticlePlace {
        bool any = false;
        std::vector<std::string> levels;
        const CZodEVIArticle* article = nullptr;
    };

    void OnClick(SECTreeCtrl& tree, long* result);
    HTREEITEM InsertItem(SECTreeCtrl& tree, const std::string& text, HTREEITEM parent, VelCheckState state,
                         HTREEITEM after = TVI_LAST);
    void SetItemState(SECTreeCtrl& tree, HTREEITEM item, VelCheckState state);
    // A project row checked or not, and the checked projects with it.
    void UpdateGroupSelection(const ProjectRow& row);
    void ShowProjectGroup(const ProjectGroupRow& group);
    // An article's check, shown on its leaves (two articles shown alike share one).
    void SetArticleCheck(const CZodEVIFilterEntry& entry, bool checked);
    bool IsChecked(const CZodEVIFilterEntry& entry) const;
    VelCheckState NodeState(const ArticleNode& node) const;
    void SetSubtreeState(ArticleNode& node, VelCheckState state);
    // The states of a category and of its ancestors from their children's.
    void UpdateAncestorStates(ArticleNode* node);
    // Brings the filter to the checks; the first time, counts everything.
    void SyncFilter();
    CZodEVIFilterInputs FilterInputs();
    // Where the person stands in the article tree, and the categories they closed: the
    // views change both in the tree itself.
    ArticlePlace PlaceOf(HTREEITEM item) const;
    HTREEITEM FindPlace(const ArticlePlace& place) const;
    void ReadClosedCategories();
    // RefillArticleTree with the scrolling taken before a click changed the tree.
    void RebuildArticleTree(int scrolled);
    // Fills the tree under parent with what lies at node; answers the node's first entry.
    const CZodEVIFilterEntry* FillArticleNode(CZodEVIFilterEntryArray& entries,
                                              const CZodEVIFilterEntryArray::LevelNode& node, HTREEITEM parent,
                                              ArticleNode& mirror);
    HTREEITEM InsertLeaf(const CZodEVIFilterEntry& entry, HTREEITEM parent, HTREEITEM after, ArticleNode& node);
    // A category under parent, of that folded level, with no item yet.
    std::unique_ptr<ArticleNode> MakeNode(ArticleNode& parent, std::string folded);
    void ClearArticleNodes();
    std::size_t PositionOf(const CZodEVIFilterEntry* entry) const;
    // Changes of a click, each keeping the tree as a refill would make it.
    void AddArticle(const CZodEVIFilterEntry& entry, std::unordered_set<ArticleNode*>& touched);
    void RemoveArticle(const CZodEVIFilterEntry& entry, std::unordered_set<ArticleNode*>& touched);
    void RefreshArticle(const CZodEVIFilterEntry& entry);
    // Puts a category whose first article changed back in its place among its siblings.
    void PlaceCategory(ArticleNode& node);
    void FinishArticleTree(int scrolled);

    CZodEVIBdr* m_bdr;
    CZodEVIDialogLinks m_links;
    // What the checked projects bring, kept from click to click, and the projects whose
    // checks changed since it last counted (kind, name).
    CZodEVIArticleFilter m_filter;
    bool m_filterReady = false;
    std::vector<std::pair<int, std::string>> m_pendingChecks;
    // The project tree's rows, each item's group and row (kGroupItem for a group's item),
    // and every project shown as the checked projects would hold it.
    std::vector<ProjectGroupRow> m_projectGroups;
    std::unordered_map<HTREEITEM, std::pair<std::size_t, std::size_t>> m_projectRowOf;
    CZodEVICheckedProjects m_shownProjects;
    // Kept from the last click: where the person stood, and the categories they closed
    // (by ArticleNode::path) as the last rebuild found them.
    ArticlePlace m_selectedPlace;
    std::unordered_set<std::string> m_closedCategories;
    // Whether a click may change the article tree in place: every article has its place
    // in the schedule, and no two articles are shown with the same texts at the same
    // place (a refill gives such twins one check between them).
    bool m_incremental = false;
    ArticleNode m_articleRoot;
    std::unordered_map<HTREEITEM, std::unique_ptr<ArticleNode>> m_articleNodes;
    std::unordered_map<const CZodEVIFilterEntry*, LeafPlace> m_leafOf;
    // Built once per dialog: the schedule does not change while it is open.
    CZodEVIArticleKeyIndex m_roadKeys;
    std::vector<std::pair<std::string, CZodEVIArticleKeyIndex>> m_networkKeys;
    std::unordered_map<const CZodEVIArticle*, std::size_t> m_positions;
    std::unordered_set<const CZodEVIAssocLine*> m_selectedSet;
};

} // namespace zodevi
