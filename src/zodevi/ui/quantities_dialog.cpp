// The quantities selection dialog: its template, the project tree, the check logic of
// both trees, the article tree made through the filter (whole, or changed in place by a
// click on a project), and the result.
#include "ui/quantities_dialog.hpp"

#include <algorithm>

#include "schedule/metre_link.hpp"
#include "text/text.hpp"
#include "velhost/documents.h"
#include "velhost/editor.h"
#include "velhost/ui.h"

namespace zodevi {

using enum VelCheckState;

namespace {

constexpr const char* kDialogName = "VELANTO - TRAMVRD - ArtFilter";

void ProfileRootKey(std::string& key, const std::string& profile)
{
    key = velProfileRegistryKey(profile);
}

std::string CurrentProfile()
{
    resbuf value;
    if (acedGetVar("CProfile", &value) != RTNORM)
        return {};
    std::string name = velRbText(&value);
    velRbClear(&value);
    return name;
}

std::vector<std::string> SortedNames(const CZodEVIProjectMap& projects)
{
    std::vector<std::string> names;
    for (const auto& entry : projects)
        names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

VelDialogTemplate MetExpArtTemplate()
{
    using K = VelControlKind;
    VelDialogTemplate t;
    t.caption = "Quantités à prendre en compte";
    t.width = 428;
    t.height = 316;
    t.controls = {
        {IDC_TREE_PROJECTS, K::kTree, "Projets", {7, 10, 119, 250}, false, true, "projet"},
        {IDC_TREE_ARTICLES, K::kTree, "Articles", {135, 10, 286, 250}, false, true, "article"},
        {IDC_GROUP_MODE,
         K::kGroupBox,
         "Article comptant les quantités de plusieurs projets",
         {7, 265, 251, 45},
         false,
         false,
         ""},
        {IDC_RADIO_SUM,
         K::kRadio,
         "Afficher la somme des quantités dans l'article",
         {13, 280, 240, 10},
         true,
         true,
         "mode somme"},
        {IDC_RADIO_DETAIL,
         K::kRadio,
         "Détailler les quantités de chaque projet en sous-articles (=> sous-totaux)",
         {13, 295, 240, 10},
         false,
         false,
         "mode détail"},
        {IDOK, K::kButton, "Valider", {271, 292, 70, 17}, false, true, "valider"},
        {IDCANCEL, K::kButton, "Quitter", {351, 292, 70, 17}, false, true, "quitter"},
    };
    return t;
}

const std::vector<std::unique_ptr<CZodEVIAssocLine>>& CZodEVILeafLines::Lines()
{
    if (!built_ && entry != nullptr) {
        double total = 0;
        const CZodEVIArticle* article = nullptr;
        BuildLines(*entry, lines_, total, article, perProject);
        built_ = true;
    }
    return lines_;
}

void CZodEVILeafLines::Reset()
{
    lines_.clear();
    built_ = false;
}

DlgMetExpArt::DlgMetExpArt(void* parent, CZodEVIBdr* schedule, CZodEVIDialogLinks links)
    : CVelDialog(MetExpArtTemplate(), parent, links.resource), m_bdr(schedule), m_links(std::move(links))
{
    SetRootKey(&ProfileRootKey, CurrentProfile());
    SetDialogName(kDialogName);
    SetPersistency(false);
    EnableToolTips(false);
    SetResizeBitmap(true);
    OnNotifyMessage(IDC_TREE_PROJECTS, NM_CLICK, [this](long* result) { OnClickProjects(result); });
    OnNotifyMessage(IDC_TREE_ARTICLES, NM_CLICK, [this](long* result) { OnClickArticles(result); });
    OnCommandMessage(IDC_RADIO_SUM, BN_CLICKED, [this] { OnQuantityMode(); });
    OnCommandMessage(IDC_RADIO_DETAIL, BN_CLICKED, [this] { OnQuantityMode(); });
}

DlgMetExpArt::~DlgMetExpArt() = default;

void DlgMetExpArt::DoDataExchange(CDataExchange* pDX)
{
    CVelDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TREE_PROJECTS, m_treeProjects);
    DDX_Control(pDX, IDC_TREE_ARTICLES, m_treeArticles);
    DDX_Radio(pDX, IDC_RADIO_SUM, m_nQuantityMode);
}

bool DlgMetExpArt::PreTranslateMessage(MSG* pMsg)
{
    // Enter moves the focus as Tab does: it never validates the dialog.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN)
        pMsg->wParam = VK_TAB;
    if (pMsg->message == WM_LBUTTONDOWN)
        m_ptClick = {GET_X_LPARAM(pMsg->lParam), GET_Y_LPARAM(pMsg->lParam)};
    return CVelDialog::PreTranslateMessage(pMsg);
}

bool DlgMetExpArt::OnInitDialog()
{
    CVelDialog::OnInitDialog();
    if (!LoadArticleLists()) {
        PostMessage(WM_CLOSE);
        return false;
    }
    m_treeProjects.SetImageCount(3);
    m_treeArticles.SetImageCount(3);
    m_treeProjects.SetFirstColumnHeading("Projet");
    m_treeProjects.StoreColumnText(true);
    const int width = m_treeArticles.GetClientWidth();
    m_treeArticles.SetFirstColumnHeading("Article");
    m_treeArticles.SetColumnWidth(0, static_cast<int>(width * 0.5));
    m_treeArticles.InsertColumn(1, "Prix unitaire HT", 1, static_cast<int>(width * 0.25));
    m_treeArticles.InsertColumn(2, "Quantité", 1, width - static_cast<int>(width * 0.75));
    m_treeArticles.StoreColumnText(true);

    std::string currency;
    if (BdrMetre().CurrencySymbol(currency) == 0)
        m_strCurrency = currency;

    DiscoverProjects();
    FillProjectTree(kChecked);
    ReportUnlistedNetworks();
    RefillArticleTree();
    m_treeArticles.SelectItem(m_treeArticles.GetRootItem());

    m_resizeInfo.init(this);
    m_resizeInfo.addCtrl(IDC_TREE_PROJECTS, 0, 0, 25, 100);
    m_resizeInfo.addCtrl(IDC_TREE_ARTICLES, 25, 0, 75, 100);
    for (int id : {IDC_GROUP_MODE, IDC_RADIO_SUM, IDC_RADIO_DETAIL})
        m_resizeInfo.addCtrl(id, 0, 100, 0, 0);
    for (int id : {IDOK, IDCANCEL})
        m_resizeInfo.addCtrl(id, 100, 100, 0, 0);

    SetPersistency(true);
    ReadPosition();
    return true;
}

std::string DlgMetExpArt::TreeCaption(int treeId) const
{
    if (treeId == IDC_TREE_ARTICLES)
        return m_nQuantityMode == 1 ? "Articles (détail)" : "Articles (somme)";
    return CVelDialog::TreeCaption(treeId);
}

bool DlgMetExpArt::LoadArticleLists()
{
    m_networkGroups.clear();
    m_roadArticles.clear();
    m_lumpSumArticles.clear();
    m_networkKeys.clear();
    m_positions.clear();
    m_filterReady = false;
    m_incremental = false;
    if (m_bdr == nullptr)
        return false;
    m_bdr->NetworkGroups(m_networkGroups);
    m_bdr->RoadProjectArticles(m_roadArticles);
    m_bdr->NonGraphicArticles(m_lumpSumArticles, true);
    m_roadKeys.Build(m_roadArticles);
    for (const auto& [network, group] : m_networkGroups) {
        m_networkKeys.emplace_back(network, CZodEVIArticleKeyIndex());
        m_networkKeys.back().second.Build(*group);
    }
    m_bdr->ArticleIndexMap(m_positions);
    // A click changes the article tree in place only where a refill would change nothing
    // else: every article shown has its place in the schedule, and no two articles of one
    // tree path (the same texts at the same place, whose checks a refill merges).
    m_incremental = true;
    std::unordered_map<std::string_view, const CZodEVIArticle*> paths;
    paths.reserve(m_roadArticles.size() + m_lumpSumArticles.size());
    const auto check = [&](const CZodEVIArticle* article) {
        if (article == nullptr || !m_incremental)
            return;
        const auto [found, added] = paths.try_emplace(article->treePath, article);
        m_incremental = (added || found->second == article) && m_positions.count(article) != 0;
    };
    for (const CZodEVIArticle* article : m_roadArticles)
        check(article);
    for (const CZodEVIArticle* article : m_lumpSumArticles)
        check(article);
    for (const auto& [network, group] : m_networkGroups)
        for (const CZodEVIArticle* article : *group)
            check(article);
    return !m_networkGroups.empty() || !m_roadArticles.empty() || !m_lumpSumArticles.empty();
}

void DlgMetExpArt::DiscoverProjects()
{
    m_filterReady = false;
    DiscoverProjectsIn(acdbHostApplicationServices()->workingDatabase(), m_projects);
    ReportDoubtfulQuantities(m_projects);
}

HTREEITEM DlgMetExpArt::InsertItem(SECTreeCtrl& tree, const std::string& text, HTREEITEM parent, VelCheckState state,
                                   HTREEITEM after)
{
    HTREEITEM item = tree.InsertItem(text, parent, after);
    SetItemState(tree, item, state);
    return item;
}

VelCheckState DlgMetExpArt::ItemState(const SECTreeCtrl& tree, HTREEITEM item) const
{
    return static_cast<VelCheckState>(tree.GetItemData(item));
}

void DlgMetExpArt::SetItemState(SECTreeCtrl& tree, HTREEITEM item, VelCheckState state)
{
    tree.SetItemImage(item, static_cast<int>(state), static_cast<int>(state));
    tree.SetItemData(item, static_cast<std::uint32_t>(state));
}

void DlgMetExpArt::FillProjectTree(VelCheckState state)
{
    m_filterReady = false;
    m_treeProjects.DeleteAllItems();
    m_projectOfItem.clear();
    m_shownProjects = {};
    m_checkedProjects = {};
    // One group item per group, but the networks: one per network of the schedule whose
    // projects the drawing holds, each under the name of its network.
    const auto fillGroup = [&](velproj::ProjectKind kind, const std::string& label, const std::string& counter,
                               const std::vector<std::string>& names) {
        HTREEITEM parent = InsertItem(m_treeProjects, label, TVI_ROOT, state);
        for (const std::string& name : names) {
            HTREEITEM item = InsertItem(m_treeProjects, name, parent, state);
            m_projectOfItem.try_emplace(item, kind, name);
            m_shownProjects[kind][name] = counter.empty() ? name : counter;
            if (state == kChecked)
                m_checkedProjects[kind][name] = counter.empty() ? name : counter;
        }
        m_treeProjects.SortChildren(parent);
        m_treeProjects.Expand(parent, TVE_EXPAND);
    };
    for (const velproj::ProjectKind kind : kShownKinds) {
        const CZodEVIProjectMap& projects = *m_projects.OfKind(kind);
        if (kind != velproj::kKindNetwork) {
            const std::vector<std::string> names = SortedNames(projects);
            if (!names.empty())
                fillGroup(kind, velproj::GroupOfKind(kind)->groupLabel, {}, names);
            continue;
        }
        std::vector<std::string> networks;
        for (const auto& entry : m_networkGroups)
            networks.push_back(entry.first);
        std::sort(networks.begin(), networks.end());
        for (std::string network : networks) {
            std::vector<std::string> names;
            if (!m_links.projectsOfNetwork || m_links.projectsOfNetwork(network, names) != 0)
                continue;
            std::erase_if(names, [&](const std::string& name) { return projects.Find(name) == nullptr; });
            if (!names.empty())
                fillGroup(kind, network, network, names);
        }
    }
}

void DlgMetExpArt::ReportUnlistedNetworks()
{
    std::vector<std::string> scheduleNetworks;
    bool general = false;
    for (const auto& entry : m_networkGroups) {
        scheduleNetworks.push_back(entry.first);
        general = general || entry.first == kGeneralNetworkName;
    }
    // The general group counts the project of its name without a network.
    std::vector<std::string> recorded;
    for (const auto& entry : *m_projects.OfKind(velproj::kKindNetwork))
        if (!general || !EqualsNoCase(entry.first, kGeneralNetworkName))
            recorded.push_back(entry.first);
    m_unlistedNetworks =
        VelUnlistedNetworks(recorded, scheduleNetworks, m_links.projectsOfNetwork, m_links.networkNames);
    for (const VelUnlistedNetwork& network : m_unlistedNetworks) {
        std::string projects;
        for (const std::string& project : network.projects)
            projects += (projects.empty() ? "« " : ", « ") + project + " »";
        if (network.name.empty())
            acutPrintf("Projet(s) de réseau %s : aucun réseau du bordereau des prix « %s » ne les compte ; leurs "
                       "quantités ne sont pas proposées et n'iront dans aucun devis. Mettez le bordereau à jour "
                       "depuis le module de réseaux, puis recommencez.\n",
                       projects.c_str(), m_bdr != nullptr ? m_bdr->path.c_str() : "");
        else
            acutPrintf("Réseau « %s » : le bordereau des prix « %s » n'a pas de groupe pour ce réseau ; les "
                       "quantités de %s ne sont pas proposées et n'iront dans aucun devis. Mettez le bordereau à "
                       "jour depuis le module de réseaux, puis recommencez.\n",
                       network.name.c_str(), m_bdr != nullptr ? m_bdr->path.c_str() : "", projects.c_str());
    }
}

CZodEVIFilterInputs DlgMetExpArt::FilterInputs()
{
    CZodEVIFilterInputs inputs;
    inputs.networkGroups = &m_networkGroups;
    inputs.networkKeys = &m_networkKeys;
    inputs.roadArticles = &m_roadArticles;
    inputs.roadKeys = &m_roadKeys;
    inputs.lumpSumArticles = &m_lumpSumArticles;
    inputs.projects = &m_projects;
    inputs.checked = &m_checkedProjects;
    return inputs;
}

void DlgMetExpArt::SyncFilter()
{
    if (!m_filterReady) {
        m_filter.Reset(FilterInputs());
        m_filter.Update();
        m_filterReady = true;
    } else {
        for (const auto& [kind, name] : m_pendingChecks)
            m_filter.Update(kind, name);
    }
    m_pendingChecks.clear();
}

void DlgMetExpArt::RefillArticleTree()
{
    std::vector<std::string> selectedPath;
    for (HTREEITEM item = m_treeArticles.GetSelectedItem(); item != nullptr; item = m_treeArticles.GetParentItem(item))
        selectedPath.insert(selectedPath.begin(), m_treeArticles.GetItemText(item));
    RebuildArticleTree(selectedPath, m_treeArticles.GetScrollPos());
}

void DlgMetExpArt::RebuildArticleTree(const std::vector<std::string>& selectedPath, int scrolled)
{
    std::unordered_map<std::string, std::string> remembered;
    std::unordered_set<std::string> closed;
    for (HTREEITEM root = m_treeArticles.GetRootItem(); root != nullptr;
         root = m_treeArticles.GetNextSiblingItem(root)) {
        SaveCheckedPaths(root, remembered);
        SaveClosedPaths(root, {}, closed);
    }
    m_treeArticles.DeleteAllItems();
    m_itemLines.clear();
    ClearArticleNodes();

    SyncFilter();
    CZodEVIFilterEntryArray& entries = m_filter.Entries();
    std::vector<std::pair<CZodEVIFilterEntry*, bool>> changes;
    entries.TakeChanges(changes);
    SortEntries(entries, m_positions);
    m_itemLines.reserve(entries.GetSize());
    m_leafOf.reserve(entries.GetSize());
    FillArticleLevel(entries, {}, TVI_ROOT);

    for (HTREEITEM root = m_treeArticles.GetRootItem(); root != nullptr; root = m_treeArticles.GetNextSiblingItem(root))
        RestoreCheckedPaths(root, remembered);
    for (HTREEITEM root = m_treeArticles.GetRootItem(); root != nullptr;
         root = m_treeArticles.GetNextSiblingItem(root)) {
        UpdateCategoryStates(root);
        if (!closed.empty())
            RestoreClosedPaths(root, {}, closed);
    }
    FinishArticleTree(selectedPath, scrolled);
}

void DlgMetExpArt::FinishArticleTree(const std::vector<std::string>& selectedPath, int scrolled)
{
    m_treeArticles.SetScrollPos(scrolled);
    HTREEITEM selected = FindArticlePath(selectedPath);
    m_treeArticles.SelectItem(selected);
    if (selected != nullptr)
        m_treeArticles.EnsureVisible(selected);
}

void DlgMetExpArt::UpdateArticleTree()
{
    if (!m_filterReady || !m_incremental) {
        RefillArticleTree();
        return;
    }
    std::vector<std::string> selectedPath;
    for (HTREEITEM item = m_treeArticles.GetSelectedItem(); item != nullptr; item = m_treeArticles.GetParentItem(item))
        selectedPath.insert(selectedPath.begin(), m_treeArticles.GetItemText(item));
    const int scrolled = m_treeArticles.GetScrollPos();
    SyncFilter();
    std::vector<std::pair<CZodEVIFilterEntry*, bool>> changes;
    m_filter.Entries().TakeChanges(changes);
    // A click that changes most of the tree (a whole group) costs less made again.
    if (changes.size() > m_leafOf.size() / 2 + 64) {
        RebuildArticleTree(selectedPath, scrolled);
        return;
    }
    // Articles that appear go in first, so that a category that one click empties and
    // fills again keeps its item, and with it whether it was closed.
    std::unordered_set<ArticleNode*> touched;
    for (const auto& [entry, had] : changes)
        if (!had && !entry->projects.empty())
            AddArticle(*entry, touched);
    for (const auto& [entry, had] : changes)
        if (had && entry->projects.empty())
            RemoveArticle(*entry, touched);
        else if (had)
            RefreshArticle(*entry);
    // A category is spelled as its first article spells its level. Another first article
    // that spells it otherwise renames it, and with it the paths by which checks and
    // closed categories are remembered: the tree is then made again, as a refill would.
    for (const ArticleNode* node : touched)
        if (node->first->levels[node->depth - 1] != m_treeArticles.GetItemText(node->item)) {
            RebuildArticleTree(selectedPath, scrolled);
            return;
        }
    std::vector<ArticleNode*> deepestFirst(touched.begin(), touched.end());
    std::sort(deepestFirst.begin(), deepestFirst.end(),
              [](const ArticleNode* a, const ArticleNode* b) { return a->depth > b->depth; });
    for (const ArticleNode* node : deepestFirst) {
        int n = 0, c1 = 0, c2 = 0;
        for (HTREEITEM child = m_treeArticles.GetChildItem(node->item); child != nullptr;
             child = m_treeArticles.GetNextSiblingItem(child)) {
            const VelCheckState state = ItemState(m_treeArticles, child);
            ++n;
            c1 += state == kChecked;
            c2 += state == kPartlyChecked;
        }
        SetItemState(m_treeArticles, node->item, c1 == 0 && c2 == 0 ? kUnchecked : c1 == n ? kChecked : kPartlyChecked);
    }
    FinishArticleTree(selectedPath, scrolled);
}

std::size_t DlgMetExpArt::PositionOf(const CZodEVIFilterEntry* entry) const
{
    const auto found = m_positions.find(entry->article);
    return found == m_positions.end() ? SIZE_MAX : found->second;
}

void DlgMetExpArt::ClearArticleNodes()
{
    m_articleNodes.clear();
    m_articleRoot = ArticleNode();
    m_leafOf.clear();
}

void DlgMetExpArt::AddArticle(const CZodEVIFilterEntry& entry, std::unordered_set<ArticleNode*>& touched)
{
    const std::size_t position = PositionOf(&entry);
    const auto before = [&](const ArticleNode* node, std::size_t at) { return PositionOf(node->first) < at; };
    ArticleNode* node = &m_articleRoot;
    for (const std::string& level : entry.levels) {
        std::string folded = FoldCase(level);
        ArticleNode* child = nullptr;
        if (const auto found = node->byLevel.find(folded); found != node->byLevel.end()) {
            child = found->second;
            if (position < PositionOf(child->first)) {
                child->first = &entry;
                PlaceCategory(*child);
            }
        } else {
            auto made = std::make_unique<ArticleNode>();
            made->parent = node;
            made->depth = node->depth + 1;
            made->folded = std::move(folded);
            made->first = &entry;
            const auto at = std::lower_bound(node->categories.begin(), node->categories.end(), position, before);
            made->item = InsertItem(m_treeArticles, level, node->item, kUnchecked,
                                    at == node->categories.begin() ? TVI_FIRST : (*(at - 1))->item);
            m_treeArticles.Expand(made->item, TVE_EXPAND);
            child = made.get();
            node->categories.insert(at, child);
            node->byLevel.emplace(child->folded, child);
            m_articleNodes.emplace(child->item, std::move(made));
        }
        touched.insert(child);
        node = child;
    }
    // Articles follow the categories, in the schedule's order.
    const auto at = std::lower_bound(node->leaves.begin(), node->leaves.end(), position,
                                     [&](const CZodEVIFilterEntry* e, std::size_t p) { return PositionOf(e) < p; });
    HTREEITEM after = at != node->leaves.begin() ? m_leafOf.at(*(at - 1)).leaf
                      : node->categories.empty() ? TVI_FIRST
                                                 : node->categories.back()->item;
    node->leaves.insert(at, &entry);
    InsertLeaf(entry, node->item, after, *node);
}

void DlgMetExpArt::RemoveArticle(const CZodEVIFilterEntry& entry, std::unordered_set<ArticleNode*>& touched)
{
    const auto place = m_leafOf.find(&entry);
    if (place == m_leafOf.end())
        return;
    const HTREEITEM leaf = place->second.leaf;
    ArticleNode* node = place->second.node;
    m_leafOf.erase(place);
    std::erase(node->leaves, &entry);
    m_itemLines.erase(leaf);
    m_treeArticles.DeleteItem(leaf);
    const auto firstOf = [&](const ArticleNode& n) {
        const CZodEVIFilterEntry* category = n.categories.empty() ? nullptr : n.categories.front()->first;
        const CZodEVIFilterEntry* article = n.leaves.empty() ? nullptr : n.leaves.front();
        if (category == nullptr || article == nullptr)
            return category != nullptr ? category : article;
        return PositionOf(category) < PositionOf(article) ? category : article;
    };
    while (node != &m_articleRoot) {
        ArticleNode* parent = node->parent;
        if (node->categories.empty() && node->leaves.empty()) {
            std::erase(parent->categories, node);
            parent->byLevel.erase(node->folded);
            touched.erase(node);
            const HTREEITEM item = node->item;
            m_treeArticles.DeleteItem(item);
            m_articleNodes.erase(item);
        } else {
            if (node->first == &entry) {
                node->first = firstOf(*node);
                PlaceCategory(*node);
            }
            touched.insert(node);
        }
        node = parent;
    }
}

void DlgMetExpArt::RefreshArticle(const CZodEVIFilterEntry& entry)
{
    const auto place = m_leafOf.find(&entry);
    if (place == m_leafOf.end())
        return;
    m_treeArticles.SetItemText(place->second.leaf, 2, QuantityColumnText(EntryTotal(entry), entry.article->unit));
    m_itemLines[place->second.leaf].Reset();
}

void DlgMetExpArt::PlaceCategory(ArticleNode& node)
{
    std::vector<ArticleNode*>& siblings = node.parent->categories;
    const auto from = std::find(siblings.begin(), siblings.end(), &node);
    const std::size_t was = static_cast<std::size_t>(from - siblings.begin());
    siblings.erase(from);
    const std::size_t position = PositionOf(node.first);
    const auto to = std::lower_bound(siblings.begin(), siblings.end(), position,
                                     [&](const ArticleNode* n, std::size_t p) { return PositionOf(n->first) < p; });
    const std::size_t now = static_cast<std::size_t>(to - siblings.begin());
    HTREEITEM after = to == siblings.begin() ? TVI_FIRST : (*(to - 1))->item;
    siblings.insert(to, &node);
    if (now != was)
        m_treeArticles.MoveItem(node.item, after);
}

void DlgMetExpArt::SaveClosedPaths(HTREEITEM item, const std::string& parentPath,
                                   std::unordered_set<std::string>& closed) const
{
    if (!m_treeArticles.ItemHasChildren(item))
        return;
    const std::string path = parentPath + "\\" + m_treeArticles.GetItemText(item);
    if (!m_treeArticles.IsExpanded(item))
        closed.insert(path);
    for (HTREEITEM child = m_treeArticles.GetChildItem(item); child != nullptr;
         child = m_treeArticles.GetNextSiblingItem(child))
        SaveClosedPaths(child, path, closed);
}

void DlgMetExpArt::RestoreClosedPaths(HTREEITEM item, const std::string& parentPath,
                                      const std::unordered_set<std::string>& closed)
{
    if (!m_treeArticles.ItemHasChildren(item))
        return;
    const std::string path = parentPath + "\\" + m_treeArticles.GetItemText(item);
    if (closed.count(path) != 0)
        m_treeArticles.Expand(item, TVE_COLLAPSE);
    for (HTREEITEM child = m_treeArticles.GetChildItem(item); child != nullptr;
         child = m_treeArticles.GetNextSiblingItem(child))
        RestoreClosedPaths(child, path, closed);
}

HTREEITEM DlgMetExpArt::FindArticlePath(const std::vector<std::string>& texts) const
{
    // The deepest item that still stands on the path: a leaf that left the tree leaves
    // the selection on its category.
    HTREEITEM found = nullptr;
    HTREEITEM level = m_treeArticles.GetRootItem();
    for (const std::string& text : texts) {
        HTREEITEM match = level;
        while (match != nullptr && m_treeArticles.GetItemText(match) != text)
            match = m_treeArticles.GetNextSiblingItem(match);
        if (match == nullptr)
            break;
        found = match;
        level = m_treeArticles.GetChildItem(match);
    }
    return found;
}

void DlgMetExpArt::FillArticleLevel(CZodEVIFilterEntryArray& entries, const std::vector<std::string>& path,
                                    HTREEITEM parent)
{
    ArticleNode* mirror = &m_articleRoot;
    if (parent != TVI_ROOT) {
        // Only a whole tree is followed by clicks.
        const auto found = m_articleNodes.find(parent);
        if (found == m_articleNodes.end())
            m_incremental = false;
        else
            mirror = found->second.get();
    }
    if (const CZodEVIFilterEntryArray::LevelNode* node = entries.NodeOf(path)) {
        const CZodEVIFilterEntry* first = FillArticleNode(entries, *node, parent, *mirror);
        if (mirror->first == nullptr || (first != nullptr && PositionOf(first) < PositionOf(mirror->first)))
            mirror->first = first;
    }
}

const CZodEVIFilterEntry* DlgMetExpArt::FillArticleNode(CZodEVIFilterEntryArray& entries,
                                                        const CZodEVIFilterEntryArray::LevelNode& node,
                                                        HTREEITEM parent, ArticleNode& mirror)
{
    // Categories come in the order of their first articles: the first one's is the
    // earliest of them.
    const CZodEVIFilterEntry* first = nullptr;
    for (std::size_t i = 0; i < node.subLevels.size(); ++i) {
        auto made = std::make_unique<ArticleNode>();
        made->item = InsertItem(m_treeArticles, node.subLevels[i], parent, kUnchecked);
        made->parent = &mirror;
        made->depth = mirror.depth + 1;
        made->folded = FoldCase(node.subLevels[i]);
        ArticleNode& child = *made;
        mirror.categories.push_back(&child);
        mirror.byLevel.emplace(child.folded, &child);
        m_articleNodes.emplace(child.item, std::move(made));
        child.first = FillArticleNode(entries, entries.Node(node.children[i]), child.item, child);
        if (first == nullptr)
            first = child.first;
    }
    if (!node.subLevels.empty())
        m_treeArticles.Expand(parent, TVE_EXPAND);
    if (node.entries.empty())
        return first;
    // Each leaf is its own entry's, even when two articles of one level share a
    // designation (their nature levels are not shown).
    for (CZodEVIFilterEntry* entry : node.entries) {
        mirror.leaves.push_back(entry);
        InsertLeaf(*entry, parent, TVI_LAST, mirror);
    }
    if (first == nullptr || PositionOf(node.entries.front()) < PositionOf(first))
        first = node.entries.front();
    m_treeArticles.Expand(parent, TVE_EXPAND);
    return first;
}

HTREEITEM DlgMetExpArt::InsertLeaf(const CZodEVIFilterEntry& entry, HTREEITEM parent, HTREEITEM after,
                                   ArticleNode& node)
{
    HTREEITEM leaf = InsertItem(m_treeArticles, entry.article->designation, parent, kUnchecked, after);
    m_leafOf[&entry] = {leaf, &node};
    const CZodEVIArticle& article = *entry.article;
    m_treeArticles.SetItemText(leaf, 1, PriceColumnText(article, m_strCurrency));
    m_treeArticles.SetItemText(leaf, 2, QuantityColumnText(EntryTotal(entry), article.unit));
    CZodEVILeafLines& lines = m_itemLines[leaf];
    lines.Reset();
    lines.entry = &entry;
    lines.perProject = m_nQuantityMode == 1;
    return leaf;
}

std::string DlgMetExpArt::ItemPath(const SECTreeCtrl& tree, HTREEITEM item) const
{
    std::vector<std::string> texts;
    for (; item != nullptr; item = tree.GetParentItem(item))
        texts.insert(texts.begin(), tree.GetItemText(item));
    return JoinStrings(texts, "\\");
}

void DlgMetExpArt::SaveCheckedPaths(HTREEITEM item, std::unordered_map<std::string, std::string>& paths) const
{
    if (m_treeArticles.ItemHasChildren(item)) {
        for (HTREEITEM child = m_treeArticles.GetChildItem(item); child != nullptr;
             child = m_treeArticles.GetNextSiblingItem(child))
            SaveCheckedPaths(child, paths);
        return;
    }
    if (ItemState(m_treeArticles, item) == kChecked)
        paths[CheckedKey(item, ItemPath(m_treeArticles, item))] = FormatInt(1);
}

std::string DlgMetExpArt::CheckedKey(HTREEITEM item, const std::string& path) const
{
    const auto found = m_itemLines.find(item);
    return found == m_itemLines.end() || found->second.entry == nullptr
               ? path
               : path + "\n" + found->second.entry->article->treePath;
}

void DlgMetExpArt::RestoreCheckedPaths(HTREEITEM item, const std::unordered_map<std::string, std::string>& paths)
{
    if (paths.empty())
        return;
    const HTREEITEM parent = m_treeArticles.GetParentItem(item);
    RestoreCheckedPaths(item, parent ? ItemPath(m_treeArticles, parent) : std::string(), paths);
}

void DlgMetExpArt::RestoreCheckedPaths(HTREEITEM item, const std::string& parentPath,
                                       const std::unordered_map<std::string, std::string>& paths)
{
    const std::string path = parentPath.empty() && m_treeArticles.GetParentItem(item) == nullptr
                                 ? m_treeArticles.GetItemText(item)
                                 : parentPath + "\\" + m_treeArticles.GetItemText(item);
    if (!m_treeArticles.ItemHasChildren(item)) {
        if (paths.find(CheckedKey(item, path)) != paths.end())
            SetItemState(m_treeArticles, item, kChecked);
        return;
    }
    for (HTREEITEM child = m_treeArticles.GetChildItem(item); child != nullptr;
         child = m_treeArticles.GetNextSiblingItem(child))
        RestoreCheckedPaths(child, path, paths);
}

void DlgMetExpArt::UpdateCategoryStates(HTREEITEM item)
{
    // Once, from the leaves up: the same states as updating the ancestors of every
    // leaf in turn, without recounting a category's children once per leaf.
    if (!m_treeArticles.ItemHasChildren(item))
        return;
    int n = 0, c1 = 0, c2 = 0;
    for (HTREEITEM child = m_treeArticles.GetChildItem(item); child != nullptr;
         child = m_treeArticles.GetNextSiblingItem(child)) {
        UpdateCategoryStates(child);
        const VelCheckState state = ItemState(m_treeArticles, child);
        ++n;
        c1 += state == kChecked;
        c2 += state == kPartlyChecked;
    }
    SetItemState(m_treeArticles, item, c1 == 0 && c2 == 0 ? kUnchecked : c1 == n ? kChecked : kPartlyChecked);
}

void DlgMetExpArt::OnClickProjects(long* result)
{
    OnClick(m_treeProjects, result);
}

void DlgMetExpArt::OnClickArticles(long* result)
{
    OnClick(m_treeArticles, result);
}

void DlgMetExpArt::OnClick(SECTreeCtrl& tree, long* result)
{
    *result = 0;
    unsigned flags = 0;
    HTREEITEM item = tree.HitTest(m_ptClick, &flags);
    if (item == nullptr || (flags & TVHT_ONITEMICON) == 0)
        return;
    const VelCheckState state = ItemState(tree, item);
    const VelCheckState next = state == kUnchecked || state == kPartlyChecked ? kChecked : kUnchecked;
    SetItemState(tree, item, next);
    const bool projects = &tree == &m_treeProjects;
    if (projects)
        UpdateGroupSelection(item);
    if (tree.ItemHasChildren(item)) {
        SetSubtreeState(tree, item, next);
        tree.Expand(item, TVE_EXPAND);
    }
    UpdateAncestorStates(tree, item);
    if (projects)
        UpdateArticleTree();
    UpdateData(true);
}

void DlgMetExpArt::UpdateGroupSelection(HTREEITEM item)
{
    const auto found = m_projectOfItem.find(item);
    if (found == m_projectOfItem.end())
        return;
    const auto& [kind, name] = found->second;
    switch (ItemState(m_treeProjects, item)) {
    case kChecked:
        if (const auto shown = m_shownProjects[kind].find(name); shown != m_shownProjects[kind].end()) {
            m_checkedProjects[kind][name] = shown->second;
            m_pendingChecks.emplace_back(kind, name);
        }
        break;
    case kUnchecked:
        if (m_checkedProjects[kind].erase(name) != 0)
            m_pendingChecks.emplace_back(kind, name);
        break;
    default:
        break;
    }
}

void DlgMetExpArt::SetSubtreeState(SECTreeCtrl& tree, HTREEITEM item, VelCheckState state)
{
    for (HTREEITEM child = tree.GetChildItem(item); child != nullptr; child = tree.GetNextSiblingItem(child)) {
        SetItemState(tree, child, state);
        if (&tree == &m_treeProjects)
            UpdateGroupSelection(child);
        if (tree.ItemHasChildren(child))
            SetSubtreeState(tree, child, state);
    }
}

void DlgMetExpArt::UpdateAncestorStates(SECTreeCtrl& tree, HTREEITEM item)
{
    for (HTREEITEM parent = tree.GetParentItem(item); parent != nullptr; parent = tree.GetParentItem(parent)) {
        int n = 0, c1 = 0, c2 = 0;
        for (HTREEITEM child = tree.GetChildItem(parent); child != nullptr; child = tree.GetNextSiblingItem(child)) {
            const VelCheckState state = ItemState(tree, child);
            ++n;
            c1 += state == kChecked;
            c2 += state == kPartlyChecked;
        }
        SetItemState(tree, parent, c1 == 0 && c2 == 0 ? kUnchecked : c1 == n ? kChecked : kPartlyChecked);
        if (&tree == &m_treeProjects)
            UpdateGroupSelection(parent);
    }
}

void DlgMetExpArt::OnQuantityMode()
{
    UpdateData(true);
    RefillArticleTree();
}

void DlgMetExpArt::OnOK()
{
    UpdateData(true);
    m_selectedLines.clear();
    m_selectedSet.clear();
    for (HTREEITEM root = m_treeArticles.GetRootItem(); root != nullptr; root = m_treeArticles.GetNextSiblingItem(root))
        CollectCheckedLines(root);
    CVelDialog::OnOK();
}

void DlgMetExpArt::CollectCheckedLines(HTREEITEM item)
{
    if (ItemState(m_treeArticles, item) == kChecked) {
        const auto found = m_itemLines.find(item);
        if (found != m_itemLines.end())
            for (const auto& line : found->second.Lines())
                if (line != nullptr && m_selectedSet.insert(line.get()).second)
                    m_selectedLines.push_back(line.get());
    }
    for (HTREEITEM child = m_treeArticles.GetChildItem(item); child != nullptr;
         child = m_treeArticles.GetNextSiblingItem(child))
        CollectCheckedLines(child);
}

int DlgMetExpArt::CopySelectedLines(std::vector<std::unique_ptr<CZodEVIAssocLine>>& out) const
{
    out.clear();
    for (const CZodEVIAssocLine* line : m_selectedLines)
        if (line != nullptr)
            out.push_back(std::make_unique<CZodEVIAssocLine>(*line));
    return static_cast<int>(out.size());
}

} // namespace zodevi
