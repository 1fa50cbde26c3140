// The quantities selection dialog: its template, the person's choices (checked projects
// and articles, closed categories, the chosen item) and the trees shown from them, the
// article tree made through the filter (whole, or changed in place by a click on a
// project), and the result.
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

// The constructor hands this to SetRootKey together with CurrentProfile(). The key is whatever
// velProfileRegistryKey gives for that profile name.
void ProfileRootKey(std::string& key, const std::string& profile)
{
    key = velProfileRegistryKey(profile);
}

// Reads the host variable CProfile. If acedGetVar fails, the result is an empty name. The text is
// copied out before velRbClear releases the resbuf.
std::string CurrentProfile()
{
    resbuf value;
    if (acedGetVar("CProfile", &value) != RTNORM)
        return {};
    std::string name = velRbText(&value);
    velRbClear(&value);
    return name;
}

// A parent's state from its children's, counted one by one: checked when every child is,
// unchecked when none is even partly, partly checked otherwise.
class CheckRollUp {
public:
    // NodeState adds all of a node's checked leaves and all of its unchecked leaves in one call
    // each, through `count`, instead of looping over the leaves.
    void Add(VelCheckState child, std::size_t count = 1)
    {
        children_ += count;
        checked_ += child == kChecked ? count : 0;
        partly_ += child == kPartlyChecked ? count : 0;
    }
    // Examples: 3 children with 3 checked give checked; 3 children with 0 checked and 1 partly
    // give partly; 0 checked and 0 partly give unchecked. With no children at all, the first test
    // already holds, so the state is unchecked.
    VelCheckState State() const
    {
        return checked_ == 0 && partly_ == 0 ? kUnchecked : checked_ == children_ ? kChecked : kPartlyChecked;
    }

private:
    std::size_t children_ = 0, checked_ = 0, partly_ = 0;
};

// The row of a group's own item in the project tree.
constexpr std::size_t kGroupItem = SIZE_MAX;

// Copies the map's names and sorts them with std::sort. The order is plain byte order, so
// upper-case names come before lower-case ones.
std::vector<std::string> SortedNames(const CZodEVIProjectMap& projects)
{
    std::vector<std::string> names;
    names.reserve(projects.Size());
    for (const auto& entry : projects)
        names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The sum radio is the first of the radio pair, so DDX_Radio stores 0 for sum and 1 for detail in
// m_nQuantityMode. Every `== 1` test in this file means detail mode.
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

// Tree path and designation are joined by a newline. m_checkedArticles is keyed this way, so a
// check outlives the entries that a refill remakes. Two articles with equal texts share one check.
std::string ArticleKey(const CZodEVIArticle& article)
{
    std::string key = article.treePath;
    key += '\n';
    key += article.designation;
    return key;
}

// Lines are built on the first request, through BuildLines, and then kept. They are summed or
// split per project as perProject says, and BuildLines' total and article outputs are thrown away.
// Without an entry the list stays empty. Reset empties the list so that the next call builds it
// again from the entry's current quantities.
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

// Persistency is off from construction and is only turned on at the end of OnInitDialog, just
// before ReadPosition, once the trees are filled. All four handlers route into this object's
// methods.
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

// DDX_Radio ties the radio group that starts at IDC_RADIO_SUM to m_nQuantityMode.
void DlgMetExpArt::DoDataExchange(CDataExchange* pDX)
{
    CVelDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TREE_PROJECTS, m_treeProjects);
    DDX_Control(pDX, IDC_TREE_ARTICLES, m_treeArticles);
    DDX_Radio(pDX, IDC_RADIO_SUM, m_nQuantityMode);
}

// Records the point of the last left-button press. OnClick hit-tests this point, because the
// NM_CLICK handlers get only a result pointer and no point.
bool DlgMetExpArt::PreTranslateMessage(MSG* pMsg)
{
    // Enter moves the focus as Tab does: it never validates the dialog.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN)
        pMsg->wParam = VK_TAB;
    if (pMsg->message == WM_LBUTTONDOWN)
        m_ptClick = {GET_X_LPARAM(pMsg->lParam), GET_Y_LPARAM(pMsg->lParam)};
    return CVelDialog::PreTranslateMessage(pMsg);
}

// If no article list holds anything, the dialog posts WM_CLOSE and fails. Otherwise the steps run
// in a fixed order: projects are read, the project tree is filled with every project checked,
// which also marks the filter as not ready, unlisted networks are reported, and then the article
// tree is built, which resets and counts the filter on its first sync.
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
    // The widths are half, a quarter, and whatever is left, so the three columns add up to the
    // client width exactly. Example: width 401 gives 200, 100 and 401 - 300 = 101.
    const int width = m_treeArticles.GetClientWidth();
    m_treeArticles.SetFirstColumnHeading("Article");
    m_treeArticles.SetColumnWidth(0, static_cast<int>(width * 0.5));
    m_treeArticles.InsertColumn(1, "Prix unitaire HT", 1, static_cast<int>(width * 0.25));
    m_treeArticles.InsertColumn(2, "Quantité", 1, width - static_cast<int>(width * 0.75));
    m_treeArticles.StoreColumnText(true);

    std::string currency;
    // A result of 0 from CurrencySymbol is taken as success. Otherwise m_strCurrency keeps its
    // previous text.
    if (m_bdr != nullptr && m_bdr->Metre().CurrencySymbol(currency) == 0)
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
    // The articles tree's caption names the current mode: 1 is detail, anything else is sum.
    if (treeId == IDC_TREE_ARTICLES)
        return m_nQuantityMode == 1 ? "Articles (détail)" : "Articles (somme)";
    return CVelDialog::TreeCaption(treeId);
}

// Everything derived from the schedule is cleared, and m_filterReady is set to false so that the
// next SyncFilter resets the filter over the new lists. The result is false when there is no
// schedule, or when the network, road and lump-sum lists are all empty.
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
    // Keys are views into each article's treePath, so they stay valid for as long as the lists
    // hold the articles. Once a check fails, m_incremental stays false, because check returns
    // early. Example: two different articles with one tree path fail the try_emplace, and their
    // pointers differ, so the flag goes false. One article met in two lists passes.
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

// m_filterReady is cleared because the filter's bringers come from m_projects. The doubtful
// quantities are printed after every discovery.
void DlgMetExpArt::DiscoverProjects()
{
    m_filterReady = false;
    DiscoverProjectsIn(acdbHostApplicationServices()->workingDatabase(), m_projects);
    ReportDoubtfulQuantities(m_projects);
}

// Inserts an item and gives it a check state in one step.
HTREEITEM DlgMetExpArt::InsertItem(SECTreeCtrl& tree, const std::string& text, HTREEITEM parent, VelCheckState state,
                                   HTREEITEM after)
{
    HTREEITEM item = tree.InsertItem(text, parent, after);
    SetItemState(tree, item, state);
    return item;
}

// The state is kept twice: its integer value is the image index in the three-image list, and it is
// also the item's data.
void DlgMetExpArt::SetItemState(SECTreeCtrl& tree, HTREEITEM item, VelCheckState state)
{
    tree.SetItemImage(item, static_cast<int>(state), static_cast<int>(state));
    tree.SetItemData(item, static_cast<std::uint32_t>(state));
}

// In the project tree, the state comes from the rows and not from the item: a row gives its own
// flag, and a group rolls up its rows. Rows are only checked or unchecked, so a group is partly
// checked only when its rows differ. An unknown item counts as unchecked. In the article tree, a
// category gives its stored state, and a leaf gives the flag kept in m_leafOf.
VelCheckState DlgMetExpArt::ItemState(const SECTreeCtrl& tree, HTREEITEM item) const
{
    if (&tree == &m_treeProjects) {
        const auto found = m_projectRowOf.find(item);
        if (found == m_projectRowOf.end())
            return kUnchecked;
        const ProjectGroupRow& group = m_projectGroups[found->second.first];
        if (found->second.second != kGroupItem)
            return group.rows[found->second.second].checked ? kChecked : kUnchecked;
        CheckRollUp rollUp;
        for (const ProjectRow& row : group.rows)
            rollUp.Add(row.checked ? kChecked : kUnchecked);
        return rollUp.State();
    }
    if (const auto node = m_articleNodes.find(item); node != m_articleNodes.end())
        return node->second->state;
    const auto leaf = m_itemLines.find(item);
    const bool checked = leaf != m_itemLines.end() && leaf->second.entry != nullptr && IsChecked(*leaf->second.entry);
    return checked ? kChecked : kUnchecked;
}

// Rebuilds the project tree and all of its tables. m_shownProjects maps each shown name to the
// name it is counted under: the name itself for the road, Korvane and platform groups, and the
// network's name for network projects.
void DlgMetExpArt::FillProjectTree(VelCheckState state)
{
    m_filterReady = false;
    m_treeProjects.DeleteAllItems();
    m_projectGroups.clear();
    m_projectRowOf.clear();
    m_shownProjects = {};
    m_checkedProjects = {};
    // One group item per group, but the networks: one per network of the schedule whose
    // projects the drawing holds, each under the name of its network.
    const auto fillGroup = [&](velproj::ProjectKind kind, const std::string& label, const std::string& counter,
                               const std::vector<std::string>& names) {
        ProjectGroupRow& group = m_projectGroups.emplace_back();
        group.item = InsertItem(m_treeProjects, label, TVI_ROOT, state);
        group.rows.reserve(names.size());
        for (const std::string& name : names) {
            InsertItem(m_treeProjects, name, group.item, state);
            m_shownProjects[kind][name] = counter.empty() ? name : counter;
        }
        m_treeProjects.SortChildren(group.item);
        m_treeProjects.Expand(group.item, TVE_EXPAND);
        const std::size_t at = m_projectGroups.size() - 1;
        m_projectRowOf.try_emplace(group.item, at, kGroupItem);
        // Rows are recorded only after SortChildren, so row indexes follow the tree's display
        // order. m_projectRowOf maps each item to its group index and its row, or to kGroupItem
        // for the group's own item.
        for (HTREEITEM item = m_treeProjects.GetChildItem(group.item); item != nullptr;
             item = m_treeProjects.GetNextSiblingItem(item)) {
            m_projectRowOf.try_emplace(item, at, group.rows.size());
            // An item's text is its project's name as given.
            group.rows.push_back({item, kind, m_treeProjects.GetItemText(item), state == kChecked});
        }
    };
    // Room made once for every group: thousands of projects would otherwise move the
    // tables again and again as they grow.
    std::size_t rows = std::size(kShownKinds) + m_networkGroups.size();
    for (const velproj::ProjectKind kind : kShownKinds) {
        const std::size_t projects = m_projects.OfKind(kind)->Size();
        rows += projects;
        m_shownProjects[kind].reserve(projects);
    }
    m_projectRowOf.reserve(rows);
    for (const velproj::ProjectKind kind : kShownKinds) {
        const CZodEVIProjectMap& projects = *m_projects.OfKind(kind);
        if (kind != velproj::kKindNetwork) {
            const std::vector<std::string> names = SortedNames(projects);
            if (!names.empty())
                fillGroup(kind, velproj::GroupOfKind(kind)->groupLabel, {}, names);
            continue;
        }
        // Networks come in sorted name order. A network is skipped when the callback is missing or
        // returns nonzero. Names the drawing holds no project for are dropped, and a network left
        // without names gets no group item.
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
    // Every project shown checked: the checked names are the shown ones, made in one copy
    // rather than looked up and added name by name a second time.
    if (state == kChecked)
        m_checkedProjects = m_shownProjects;
}

// Gathers the schedule's network names, and whether one of them is the general one. When it is,
// the recorded project of that name, compared ignoring case, is left out. VelUnlistedNetworks
// groups the rest; an empty network name means no network counts those projects at all.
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

// The filter keeps these pointers between clicks, so the pointed-to members must stay in place
// while m_filter is in use. LoadArticleLists, which changes them, also clears m_filterReady to
// force a Reset. m_checkedProjects is read again at every update.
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

// The first sync does a full Reset and Update. Later syncs replay only the (kind, name) pairs that
// UpdateGroupSelection queued. The queue is emptied in both cases, because a full update has
// already counted every check.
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

// Remembers the selected place before the items go, so that FinishArticleTree can select the same
// place in the new tree.
void DlgMetExpArt::RefillArticleTree()
{
    m_selectedPlace = PlaceOf(m_treeArticles.GetSelectedItem());
    RebuildArticleTree(m_treeArticles.GetScrollPos());
}

// Closed categories must be read before DeleteAllItems, because they are read from the items'
// expansion. TakeChanges empties the change list, so a later click sees only what changed after
// this rebuild. The entries are put in schedule order before the level tree is read to fill the
// items.
void DlgMetExpArt::RebuildArticleTree(int scrolled)
{
    ReadClosedCategories();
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
    // The checks of the articles that left the tree go with them.
    if (!m_checkedArticles.empty()) {
        std::unordered_set<std::string> kept;
        for (const auto& [entry, place] : m_leafOf)
            if (place.checked)
                kept.insert(ArticleKey(*entry->article));
        m_checkedArticles.swap(kept);
    }
    FinishArticleTree(scrolled);
}

// Scroll is restored first, then the selection. FindPlace may give null, which leaves nothing
// selected and skips EnsureVisible.
void DlgMetExpArt::FinishArticleTree(int scrolled)
{
    m_treeArticles.SetScrollPos(scrolled);
    HTREEITEM selected = FindPlace(m_selectedPlace);
    m_treeArticles.SelectItem(selected);
    if (selected != nullptr)
        m_treeArticles.EnsureVisible(selected);
}

// The levels are the folded levels from the root down. They are filled from the deepest node
// upward, through the parent links. A leaf adds its article and takes the levels of its category.
// An item that is neither a category nor a leaf gives a place with `any` false.
DlgMetExpArt::ArticlePlace DlgMetExpArt::PlaceOf(HTREEITEM item) const
{
    ArticlePlace place;
    const ArticleNode* node = nullptr;
    if (const auto category = m_articleNodes.find(item); category != m_articleNodes.end()) {
        node = category->second.get();
    } else if (const auto leaf = m_itemLines.find(item); leaf != m_itemLines.end() && leaf->second.entry != nullptr) {
        node = m_leafOf.at(leaf->second.entry).node;
        place.article = leaf->second.entry->article;
    } else {
        return place;
    }
    place.any = true;
    place.levels.resize(node->depth);
    for (; node != &m_articleRoot; node = node->parent)
        place.levels[node->depth - 1] = node->folded;
    return place;
}

// Follows byLevel one folded level at a time. When the first level is already missing, the result
// is null.
HTREEITEM DlgMetExpArt::FindPlace(const ArticlePlace& place) const
{
    // The deepest item that still stands on the place: an article that left the tree
    // leaves the selection on its category.
    if (!place.any)
        return nullptr;
    HTREEITEM found = nullptr;
    const ArticleNode* node = &m_articleRoot;
    for (const std::string& level : place.levels) {
        const auto child = node->byLevel.find(level);
        if (child == node->byLevel.end())
            return found;
        node = child->second;
        found = node->item;
    }
    if (place.article != nullptr)
        for (const CZodEVIFilterEntry* entry : node->leaves)
            if (entry->article == place.article)
                return m_leafOf.at(entry).leaf;
    return found;
}

// Keyed by the node's folded path, so a category remade by a rebuild under the same path stays
// collapsed.
void DlgMetExpArt::ReadClosedCategories()
{
    m_closedCategories.clear();
    for (const auto& [item, node] : m_articleNodes)
        if (!m_treeArticles.IsExpanded(item))
            m_closedCategories.insert(node->path);
}

// Without a synced filter, or when the tree cannot follow clicks, the whole tree is refilled.
void DlgMetExpArt::UpdateArticleTree()
{
    if (!m_filterReady || !m_incremental) {
        RefillArticleTree();
        return;
    }
    m_selectedPlace = PlaceOf(m_treeArticles.GetSelectedItem());
    const int scrolled = m_treeArticles.GetScrollPos();
    SyncFilter();
    std::vector<std::pair<CZodEVIFilterEntry*, bool>> changes;
    m_filter.Entries().TakeChanges(changes);
    // A click that changes most of the tree (a whole group) costs less made again.
    if (changes.size() > m_leafOf.size() / 2 + 64) {
        RebuildArticleTree(scrolled);
        return;
    }
    // Articles that appear go in first, so that a category that one click empties and
    // fills again keeps its item, and with it whether it was closed.
    std::unordered_set<ArticleNode*> touched;
    // An entry that had no projects and now has some is new to the tree. The second loop takes out
    // entries that had projects and have none now, and refreshes those that keep projects. An
    // entry without projects before and after is ignored.
    for (const auto& [entry, had] : changes)
        if (!had && !entry->projects.empty())
            AddArticle(*entry, touched);
    for (const auto& [entry, had] : changes)
        if (had && entry->projects.empty())
            RemoveArticle(*entry, touched);
        else if (had)
            RefreshArticle(*entry);
    // A category is spelled as its first article spells its level, and its state comes
    // from its children's.
    std::vector<ArticleNode*> deepestFirst(touched.begin(), touched.end());
    std::sort(deepestFirst.begin(), deepestFirst.end(),
              [](const ArticleNode* a, const ArticleNode* b) { return a->depth > b->depth; });
    for (ArticleNode* node : deepestFirst) {
        // The category's text is the level as spelled by its first article in schedule order,
        // which may have changed with the click.
        const std::string& spelling = node->first->levels[node->depth - 1];
        if (spelling != m_treeArticles.GetItemText(node->item))
            m_treeArticles.SetItemText(node->item, 0, spelling);
        node->state = NodeState(*node);
        SetItemState(m_treeArticles, node->item, node->state);
    }
    FinishArticleTree(scrolled);
}

// Articles the schedule lacks get SIZE_MAX and therefore place last. LoadArticleLists allows
// clicks to edit the tree in place only when every article has a position.
std::size_t DlgMetExpArt::PositionOf(const CZodEVIFilterEntry* entry) const
{
    const auto found = m_positions.find(entry->article);
    return found == m_positions.end() ? SIZE_MAX : found->second;
}

// The path is the parent's path plus kTreeSeparator plus the folded level. This is the key
// ReadClosedCategories stores.
std::unique_ptr<DlgMetExpArt::ArticleNode> DlgMetExpArt::MakeNode(ArticleNode& parent, std::string folded)
{
    auto made = std::make_unique<ArticleNode>();
    made->parent = &parent;
    made->depth = parent.depth + 1;
    made->folded = std::move(folded);
    made->path = parent.path;
    made->path += kTreeSeparator;
    made->path += made->folded;
    return made;
}

// The nodes are owned through m_articleNodes, keyed by item. m_leafOf is cleared with them because
// its entries point into those nodes.
void DlgMetExpArt::ClearArticleNodes()
{
    m_articleNodes.clear();
    m_articleRoot = ArticleNode();
    m_leafOf.clear();
}

// Walks the entry's levels from the root, making the categories that are missing. An existing
// category whose first article comes after this entry takes the entry as its first and is moved to
// match.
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
            std::unique_ptr<ArticleNode> made = MakeNode(*node, std::move(folded));
            made->first = &entry;
            // Siblings are kept in the order of their first articles' positions. Example: siblings
            // whose firsts sit at 4, 9 and 15, and a new article at 10: lower_bound stops at the
            // 15 one, and the new item goes after the 9 one's item.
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
    // The leaf goes after the previous leaf by position. With no earlier leaf it goes after the
    // last category, so leaves always follow categories. With no categories either, it goes first.
    HTREEITEM after = at != node->leaves.begin() ? m_leafOf.at(*(at - 1)).leaf
                      : node->categories.empty() ? TVI_FIRST
                                                 : node->categories.back()->item;
    node->leaves.insert(at, &entry);
    InsertLeaf(entry, node->item, after, *node);
}

// Drops the leaf's check and its maps, then walks up to the root. Emptied categories are deleted,
// and taken out of `touched` since their items are gone. A category that kept children but had
// this entry as its first gets a new first and is moved.
void DlgMetExpArt::RemoveArticle(const CZodEVIFilterEntry& entry, std::unordered_set<ArticleNode*>& touched)
{
    const auto place = m_leafOf.find(&entry);
    if (place == m_leafOf.end())
        return;
    const HTREEITEM leaf = place->second.leaf;
    ArticleNode* node = place->second.node;
    if (place->second.checked) {
        m_checkedArticles.erase(ArticleKey(*entry.article));
        --node->checkedLeaves;
    }
    m_leafOf.erase(place);
    std::erase(node->leaves, &entry);
    m_itemLines.erase(leaf);
    m_treeArticles.DeleteItem(leaf);
    // Both lists are in position order, so the earlier of their heads is the node's first.
    // Example: first category's first at 7 and first leaf at 3 give the leaf.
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

// Only the quantity column can change for an article that stays. Its lines are reset so that OnOK
// rebuilds them from the new quantities.
void DlgMetExpArt::RefreshArticle(const CZodEVIFilterEntry& entry)
{
    const auto place = m_leafOf.find(&entry);
    if (place == m_leafOf.end())
        return;
    m_treeArticles.SetItemText(place->second.leaf, 2, QuantityColumnText(EntryTotal(entry), entry.article->unit));
    m_itemLines[place->second.leaf].Reset();
}

// `was` and `now` are both indexes into the siblings with this node left out, so equal indexes
// mean the item stays where it is and no MoveItem is needed.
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

void DlgMetExpArt::FillArticleLevel(CZodEVIFilterEntryArray& entries, const std::vector<std::string>& path,
                                    HTREEITEM parent)
{
    // The mirror is the node behind the parent item, so that clicks can later find the categories
    // and leaves made here.
    ArticleNode* mirror = &m_articleRoot;
    if (parent != TVI_ROOT) {
        // Only a whole tree is followed by clicks.
        const auto found = m_articleNodes.find(parent);
        if (found == m_articleNodes.end())
            m_incremental = false;
        else
            mirror = found->second.get();
    }
    // NodeOf is null when no entry lies under the path, such as when no project is checked.
    // Nothing is inserted then.
    if (const CZodEVIFilterEntryArray::LevelNode* node = entries.NodeOf(path)) {
        const CZodEVIFilterEntry* first = FillArticleNode(entries, *node, parent, *mirror);
        if (mirror->first == nullptr || (first != nullptr && PositionOf(first) < PositionOf(mirror->first)))
            mirror->first = first;
    }
}

// Depth-first: categories, each filled before the next, then this level's leaves appended last.
// The state is set only after the children exist, so the roll-up sees them. The collapsed state
// comes from the paths read before the refill. The root has no item and therefore no state.
const CZodEVIFilterEntry* DlgMetExpArt::FillArticleNode(CZodEVIFilterEntryArray& entries,
                                                        const CZodEVIFilterEntryArray::LevelNode& node,
                                                        HTREEITEM parent, ArticleNode& mirror)
{
    // Categories come in the order of their first articles: the first one's is the
    // earliest of them.
    const CZodEVIFilterEntry* first = nullptr;
    for (std::size_t i = 0; i < node.subLevels.size(); ++i) {
        std::unique_ptr<ArticleNode> made = MakeNode(mirror, FoldCase(node.subLevels[i]));
        made->item = InsertItem(m_treeArticles, node.subLevels[i], parent, kUnchecked);
        ArticleNode& child = *made;
        mirror.categories.push_back(&child);
        mirror.byLevel.emplace(child.folded, &child);
        m_articleNodes.emplace(child.item, std::move(made));
        child.first = FillArticleNode(entries, entries.Node(node.children[i]), child.item, child);
        if (first == nullptr)
            first = child.first;
    }
    // Each leaf is its own entry's, even when two articles of one level share a
    // designation (their nature levels are not shown).
    for (CZodEVIFilterEntry* entry : node.entries) {
        mirror.leaves.push_back(entry);
        InsertLeaf(*entry, parent, TVI_LAST, mirror);
    }
    if (!node.entries.empty() && (first == nullptr || PositionOf(node.entries.front()) < PositionOf(first)))
        first = node.entries.front();
    if (parent != TVI_ROOT) {
        mirror.state = NodeState(mirror);
        SetItemState(m_treeArticles, parent, mirror.state);
        m_treeArticles.Expand(parent, m_closedCategories.count(mirror.path) != 0 ? TVE_COLLAPSE : TVE_EXPAND);
    }
    return first;
}

// A leaf starts checked when its article key is in m_checkedArticles. perProject is fixed when the
// leaf is inserted, which is why a change of mode refills the tree.
HTREEITEM DlgMetExpArt::InsertLeaf(const CZodEVIFilterEntry& entry, HTREEITEM parent, HTREEITEM after,
                                   ArticleNode& node)
{
    const CZodEVIArticle& article = *entry.article;
    const bool checked = !m_checkedArticles.empty() && m_checkedArticles.count(ArticleKey(article)) != 0;
    HTREEITEM leaf = InsertItem(m_treeArticles, article.designation, parent, checked ? kChecked : kUnchecked, after);
    m_leafOf[&entry] = {leaf, &node, checked};
    node.checkedLeaves += checked ? 1 : 0;
    m_treeArticles.SetItemText(leaf, 1, PriceColumnText(article, m_strCurrency));
    m_treeArticles.SetItemText(leaf, 2, QuantityColumnText(EntryTotal(entry), article.unit));
    CZodEVILeafLines& lines = m_itemLines[leaf];
    lines.Reset();
    lines.entry = &entry;
    lines.perProject = m_nQuantityMode == 1;
    return leaf;
}

void DlgMetExpArt::OnClickProjects(long* result)
{
    OnClick(m_treeProjects, result);
}

void DlgMetExpArt::OnClickArticles(long* result)
{
    OnClick(m_treeArticles, result);
}

// Only a click on an item's icon toggles a check. The new state is checked unless the item was
// fully checked, so a partly checked item becomes checked. Only a click on the projects tree
// changes the article tree, through UpdateArticleTree.
void DlgMetExpArt::OnClick(SECTreeCtrl& tree, long* result)
{
    *result = 0;
    unsigned flags = 0;
    HTREEITEM item = tree.HitTest(m_ptClick, &flags);
    if (item == nullptr || (flags & TVHT_ONITEMICON) == 0)
        return;
    const bool checked = ItemState(tree, item) != kChecked;
    if (&tree == &m_treeProjects) {
        if (const auto found = m_projectRowOf.find(item); found != m_projectRowOf.end()) {
            ProjectGroupRow& group = m_projectGroups[found->second.first];
            for (std::size_t row = 0; row < group.rows.size(); ++row)
                if (found->second.second == kGroupItem || found->second.second == row) {
                    group.rows[row].checked = checked;
                    UpdateGroupSelection(group.rows[row]);
                }
            ShowProjectGroup(group);
        }
    } else if (const auto category = m_articleNodes.find(item); category != m_articleNodes.end()) {
        SetSubtreeState(*category->second, checked ? kChecked : kUnchecked);
        UpdateAncestorStates(category->second->parent);
    } else if (const auto leaf = m_itemLines.find(item); leaf != m_itemLines.end() && leaf->second.entry != nullptr) {
        SetArticleCheck(*leaf->second.entry, checked);
        UpdateAncestorStates(m_leafOf.at(leaf->second.entry).node);
    }
    if (tree.ItemHasChildren(item))
        tree.Expand(item, TVE_EXPAND);
    if (&tree == &m_treeProjects)
        UpdateArticleTree();
    UpdateData(true);
}

// Checking adds the row under its counted name, but only for a shown project, and always queues
// it. Unchecking queues the row only when a name was really removed.
void DlgMetExpArt::UpdateGroupSelection(const ProjectRow& row)
{
    CZodEVINameMap& checked = m_checkedProjects[row.kind];
    if (row.checked) {
        if (const auto shown = m_shownProjects[row.kind].find(row.name); shown != m_shownProjects[row.kind].end()) {
            checked[row.name] = shown->second;
            m_pendingChecks.emplace_back(row.kind, row.name);
        }
    } else if (checked.erase(row.name) != 0) {
        m_pendingChecks.emplace_back(row.kind, row.name);
    }
}

// Redraws every row, then the group item from the rows' roll-up.
void DlgMetExpArt::ShowProjectGroup(const ProjectGroupRow& group)
{
    for (const ProjectRow& row : group.rows)
        SetItemState(m_treeProjects, row.item, row.checked ? kChecked : kUnchecked);
    SetItemState(m_treeProjects, group.item, ItemState(m_treeProjects, group.item));
}

bool DlgMetExpArt::IsChecked(const CZodEVIFilterEntry& entry) const
{
    const auto place = m_leafOf.find(&entry);
    return place != m_leafOf.end() && place->second.checked;
}

// Every leaf of the node with the same tree path and designation follows the check, the clicked
// one included, because they share one key. checkedLeaves moves only for the leaves that actually
// change.
void DlgMetExpArt::SetArticleCheck(const CZodEVIFilterEntry& entry, bool checked)
{
    const CZodEVIArticle& article = *entry.article;
    if (checked)
        m_checkedArticles.insert(ArticleKey(article));
    else
        m_checkedArticles.erase(ArticleKey(article));
    ArticleNode& node = *m_leafOf.at(&entry).node;
    for (const CZodEVIFilterEntry* other : node.leaves)
        if (LeafPlace& shown = m_leafOf.at(other); shown.checked != checked &&
                                                   other->article->treePath == article.treePath &&
                                                   other->article->designation == article.designation) {
            shown.checked = checked;
            node.checkedLeaves = checked ? node.checkedLeaves + 1 : node.checkedLeaves - 1;
            SetItemState(m_treeArticles, shown.leaf, checked ? kChecked : kUnchecked);
        }
}

// Child categories add their stored states, and leaves are added in two bulk counts. Example: 2
// checked categories and 3 leaves with 1 checked give 5 children with 3 checked, so partly.
VelCheckState DlgMetExpArt::NodeState(const ArticleNode& node) const
{
    CheckRollUp rollUp;
    for (const ArticleNode* category : node.categories)
        rollUp.Add(category->state);
    rollUp.Add(kChecked, node.checkedLeaves);
    rollUp.Add(kUnchecked, node.leaves.size() - node.checkedLeaves);
    return rollUp.State();
}

// Sets the whole subtree, and every leaf's key in m_checkedArticles, to the one state.
// checkedLeaves becomes all of the leaves or none.
void DlgMetExpArt::SetSubtreeState(ArticleNode& node, VelCheckState state)
{
    node.state = state;
    SetItemState(m_treeArticles, node.item, state);
    for (ArticleNode* category : node.categories)
        SetSubtreeState(*category, state);
    for (const CZodEVIFilterEntry* entry : node.leaves) {
        LeafPlace& place = m_leafOf.at(entry);
        place.checked = state == kChecked;
        if (place.checked)
            m_checkedArticles.insert(ArticleKey(*entry->article));
        else
            m_checkedArticles.erase(ArticleKey(*entry->article));
        SetItemState(m_treeArticles, place.leaf, state);
    }
    node.checkedLeaves = state == kChecked ? node.leaves.size() : 0;
}

// Stops before the root, which has no item, and accepts a null start.
void DlgMetExpArt::UpdateAncestorStates(ArticleNode* node)
{
    for (; node != nullptr && node != &m_articleRoot; node = node->parent) {
        node->state = NodeState(*node);
        SetItemState(m_treeArticles, node->item, node->state);
    }
}

// UpdateData reads the radio into m_nQuantityMode. The refill then gives every leaf the new mode.
void DlgMetExpArt::OnQuantityMode()
{
    UpdateData(true);
    RefillArticleTree();
}

// The lines are collected depth-first in tree order, starting from each top-level item.
void DlgMetExpArt::OnOK()
{
    UpdateData(true);
    m_selectedLines.clear();
    m_selectedSet.clear();
    for (HTREEITEM root = m_treeArticles.GetRootItem(); root != nullptr; root = m_treeArticles.GetNextSiblingItem(root))
        CollectCheckedLines(root);
    CVelDialog::OnOK();
}

// Lines() builds a leaf's lines on first use. m_selectedSet keeps any line from being listed
// twice.
void DlgMetExpArt::CollectCheckedLines(HTREEITEM item)
{
    if (const auto found = m_itemLines.find(item); found != m_itemLines.end()) {
        if (found->second.entry != nullptr && IsChecked(*found->second.entry))
            for (const auto& line : found->second.Lines())
                if (line != nullptr && m_selectedSet.insert(line.get()).second)
                    m_selectedLines.push_back(line.get());
    }
    for (HTREEITEM child = m_treeArticles.GetChildItem(item); child != nullptr;
         child = m_treeArticles.GetNextSiblingItem(child))
        CollectCheckedLines(child);
}

// Each line is copy-constructed, so `out` owns lines that no longer depend on the leaves' lists.
// The result is the number copied.
int DlgMetExpArt::CopySelectedLines(std::vector<std::unique_ptr<CZodEVIAssocLine>>& out) const
{
    out.clear();
    for (const CZodEVIAssocLine* line : m_selectedLines)
        if (line != nullptr)
            out.push_back(std::make_unique<CZodEVIAssocLine>(*line));
    return static_cast<int>(out.size());
}

} // namespace zodevi
