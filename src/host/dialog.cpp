// The dialog base, its data exchange and resize rules; DoModal hands the dialog to the
// user-interface back-end, whose default is the line view.
#include "velhost/dialog.h"

#include <algorithm>
#include <charconv>

#include "text/text.hpp"
#include "velhost/profile.h"
#include "velhost/ui.h"

// Searches in template order, so with duplicate ids the first control wins. Returns nullptr when
// no control has the id.
const VelDialogControl* VelDialogTemplate::Find(int id) const
{
    for (const VelDialogControl& control : controls)
        if (control.id == id)
            return &control;
    return nullptr;
}

// ---- data exchange ----

void DDX_Control(CDataExchange* pDX, int id, SECTreeCtrl& tree)
{
    // Binds the tree object to its template control on the first exchange; later exchanges only
    // check the binding. The exchange fails when the id is missing, is not a tree, or the tree is
    // already bound to another id.
    CVelDialog& dialog = *pDX->m_pDlgWnd;
    const VelDialogControl* control = dialog.GetTemplate().Find(id);
    if (control == nullptr || control->kind != VelControlKind::kTree || (tree.id_ != 0 && tree.id_ != id)) {
        pDX->m_bFailed = true;
        return;
    }
    if (tree.id_ == 0) {
        tree.id_ = id;
        // Pixels of the dialog's 8-point font: 4 dialog units are 6 pixels; less the border.
        tree.clientWidth_ = control->rect.width * 3 / 2 - 4;
        // Registration happens once per tree, because later calls find id_ already set; GetTree
        // looks trees up here.
        dialog.trees_.emplace_back(id, &tree);
    }
}

namespace {

// The radio buttons of the group that starts at firstId, in template order.
std::vector<int> RadioGroup(const VelDialogTemplate& dialogTemplate, int firstId)
{
    // Collects the radios from firstId onward and stops at the first later control that is not a
    // radio or that starts a new group. A firstId that is not in the template gives an empty
    // group.
    std::vector<int> group;
    bool in = false;
    for (const VelDialogControl& control : dialogTemplate.controls) {
        if (control.id == firstId)
            in = true;
        else if (in && (control.kind != VelControlKind::kRadio || control.firstOfGroup))
            break;
        if (in && control.kind == VelControlKind::kRadio)
            group.push_back(control.id);
    }
    return group;
}

// The first radio button of the group holding id.
int GroupStart(const VelDialogTemplate& dialogTemplate, int id)
{
    // Any non-radio resets the scan. A radio that starts a group, or that follows a non-radio,
    // becomes the start. For example, with [button, r1, r2, r3 (first of group), r4], r2 maps to
    // r1 and r4 maps to r3. An id that is not a radio gives 0.
    int start = 0;
    for (const VelDialogControl& control : dialogTemplate.controls) {
        if (control.kind != VelControlKind::kRadio) {
            start = 0;
            continue;
        }
        if (control.firstOfGroup || start == 0)
            start = control.id;
        if (control.id == id)
            return start;
    }
    return 0;
}

} // namespace

// value is a zero-based index into the group. On save it becomes -1 when nothing is checked, or
// the index of the last checked member when several are. On load, an out-of-range value clears the
// whole group. An empty group fails the exchange.
void DDX_Radio(CDataExchange* pDX, int firstId, int& value)
{
    CVelDialog& dialog = *pDX->m_pDlgWnd;
    const std::vector<int> group = RadioGroup(dialog.GetTemplate(), firstId);
    if (group.empty()) {
        pDX->m_bFailed = true;
        return;
    }
    if (pDX->m_bSaveAndValidate) {
        value = -1;
        for (std::size_t i = 0; i < group.size(); ++i)
            if (dialog.IsDlgButtonChecked(group[i]))
                value = static_cast<int>(i);
    } else if (value >= 0 && static_cast<std::size_t>(value) < group.size()) {
        dialog.CheckRadioButton(group.front(), group.back(), group[static_cast<std::size_t>(value)]);
    } else {
        dialog.CheckRadioButton(group.front(), group.back(), 0);
    }
}

// ---- resize rules ----

void CVelResizeInfoArray::init(CVelDialog* dialog)
{
    // Records the dialog's current size as the reference that Apply measures changes from. Call it
    // before addCtrl, which needs dialog_.
    dialog_ = dialog;
    rules_.clear();
    if (dialog != nullptr) {
        width_ = dialog->GetWidth();
        height_ = dialog->GetHeight();
    }
}

void CVelResizeInfoArray::addCtrl(int id, int moveX, int moveY, int growX, int growY)
{
    if (dialog_ == nullptr || dialog_->GetTemplate().Find(id) == nullptr)
        return;
    // The origin rect is taken when the rule is added, so rules belong to the dialog's reference
    // size.
    rules_.push_back({id, moveX, moveY, growX, growY, dialog_->GetControlRect(id)});
}

void CVelResizeInfoArray::Apply(int width, int height)
{
    if (dialog_ == nullptr)
        return;
    // The move and grow factors are percentages of the size change. For example, dx 40 with moveX
    // 50 shifts x by 20, and growX 100 widens by 40. Integer division truncates toward zero, so dx
    // -3 at 50 gives -1.
    const int dx = width - width_;
    const int dy = height - height_;
    const auto& controls = dialog_->GetTemplate().controls;
    for (const Rule& rule : rules_) {
        // rects_ runs parallel to the template controls, so the new rect lands at the control's
        // own index; every control sharing the id receives it.
        for (std::size_t i = 0; i < controls.size(); ++i) {
            if (controls[i].id != rule.id)
                continue;
            dialog_->rects_[i] = {rule.origin.x + dx * rule.moveX / 100, rule.origin.y + dy * rule.moveY / 100,
                                  rule.origin.width + dx * rule.growX / 100,
                                  rule.origin.height + dy * rule.growY / 100};
        }
    }
}

// ---- dialog ----

std::string velProfileRegistryKey(const std::string& profile)
{
    return "Software\\Velanto\\Profils\\" + profile;
}

CVelDialog::CVelDialog(VelDialogTemplate dialogTemplate, void* parent, void* resourceInstance)
    : template_(std::move(dialogTemplate)), parent_(parent), resourceInstance_(resourceInstance)
{
    // Builds rects_ index for index with template_.controls, which GetControlRect and Apply depend
    // on.
    width_ = template_.width;
    height_ = template_.height;
    for (const VelDialogControl& control : template_.controls)
        rects_.push_back(control.rect);
}

CVelDialog::~CVelDialog() = default;

int CVelDialog::DoModal()
{
    return velUI().runDialog(*this);
}

// Resets the end state and runs OnInitDialog. If that returns true and set no focus, focus goes to
// the first tab stop. Returns false when the dialog ended during initialisation or its posted
// messages, so the back-end shows nothing.
bool CVelDialog::StartModal()
{
    started_ = true;
    ended_ = false;
    result_ = 0;
    if (OnInitDialog() && focus_ == 0) {
        const std::vector<int> order = FocusOrder();
        if (!order.empty())
            focus_ = order.front();
    }
    RunPosted();
    return !ended_;
}

SECTreeCtrl* CVelDialog::GetTree(int id) const
{
    for (const auto& [treeId, tree] : trees_)
        if (treeId == id)
            return tree;
    return nullptr;
}

bool CVelDialog::IsDlgButtonChecked(int id) const
{
    // Only radio check state is kept, in checkedRadios_.
    return std::find(checkedRadios_.begin(), checkedRadios_.end(), id) != checkedRadios_.end();
}

bool CVelDialog::SetFocusId(int id)
{
    if (template_.Find(id) == nullptr)
        return false;
    focus_ = id;
    return true;
}

CRect CVelDialog::GetControlRect(int id) const
{
    for (std::size_t i = 0; i < template_.controls.size(); ++i)
        if (template_.controls[i].id == id)
            return rects_[i];
    // An unknown id gives an empty rect.
    return {};
}

void CVelDialog::Resize(int width, int height)
{
    width_ = width;
    height_ = height;
    // Apply measures the change against the reference size stored by the resize array's init, not
    // against width_ and height_.
    m_resizeInfo.Apply(width, height);
}

std::string CVelDialog::TreeCaption(int treeId) const
{
    const VelDialogControl* control = template_.Find(treeId);
    return control ? control->text : std::string();
}

void CVelDialog::Click(int id, CPoint point)
{
    const VelDialogControl* control = template_.Find(id);
    if (ended_ || control == nullptr)
        return;
    // The message lets a PreTranslateMessage override intercept the click. Returning true skips
    // the default handling, but posted messages still run.
    MSG msg{WM_LBUTTONDOWN, id, 0, MAKELPARAM(point.x, point.y), false};
    if (!PreTranslateMessage(&msg)) {
        switch (control->kind) {
        case VelControlKind::kTree:
            focus_ = id;
            if (SECTreeCtrl* tree = GetTree(id)) {
                unsigned flags = 0;
                if (HTREEITEM item = tree->HitTest(point, &flags)) {
                    // An item's button opens or closes it and leaves the selection where it is.
                    if (flags & TVHT_ONITEMBUTTON)
                        tree->Expand(item, TVE_TOGGLE);
                    else
                        tree->SelectItem(item);
                }
            }
            // NM_CLICK is sent even when the point hits no item or the tree is not bound.
            Notify(id, NM_CLICK);
            break;
        case VelControlKind::kRadio:
            focus_ = id;
            // Unchecks every member of the group before checking this one, which keeps a single
            // check per group. BN_CLICKED follows.
            for (int member : RadioGroup(template_, GroupStart(template_, id)))
                std::erase(checkedRadios_, member);
            checkedRadios_.push_back(id);
            Command(id, BN_CLICKED);
            break;
        case VelControlKind::kButton:
            focus_ = id;
            Command(id, BN_CLICKED);
            break;
        case VelControlKind::kGroupBox:
            break;
        }
    }
    RunPosted();
}

void CVelDialog::KeyDown(unsigned virtualKey, bool shift)
{
    if (ended_)
        return;
    MSG msg{WM_KEYDOWN, focus_, virtualKey, 0, shift};
    if (!PreTranslateMessage(&msg)) {
        const VelDialogControl* focused = template_.Find(focus_);
        // With no focused control, only Tab, Escape and Return act, and Return then presses IDOK.
        const VelControlKind kind = focused ? focused->kind : VelControlKind::kGroupBox;
        switch (msg.wParam) {
        case VK_TAB:
            MoveFocus(msg.shift);
            break;
        case VK_ESCAPE:
            Command(IDCANCEL, BN_CLICKED);
            break;
        case VK_RETURN:
            // Return presses the focused button, or else OK.
            Command(kind == VelControlKind::kButton ? focus_ : IDOK, BN_CLICKED);
            break;
        case VK_SPACE:
            if (kind == VelControlKind::kButton || kind == VelControlKind::kRadio)
                Click(focus_, {});
            break;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            if (kind == VelControlKind::kRadio) {
                // One tab stop for the group: the arrows choose within it.
                const std::vector<int> group = RadioGroup(template_, GroupStart(template_, focus_));
                const auto at = std::find(group.begin(), group.end(), focus_);
                if (at == group.end())
                    break;
                const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(group.size());
                const std::ptrdiff_t step = msg.wParam == VK_LEFT || msg.wParam == VK_UP ? -1 : 1;
                // Wraps around both ends. For example, in a group of 3 at index 0 with step -1,
                // ((0 - 1) % 3 + 3) % 3 = 2, the last button. The click moves both the check and
                // the focus.
                Click(group[static_cast<std::size_t>(((at - group.begin() + step) % n + n) % n)], {});
            }
            break;
        default:
            break;
        }
    }
    RunPosted();
}

void CVelDialog::Close()
{
    if (ended_)
        return;
    // Acts like Escape, so a handler registered for IDCANCEL can override it.
    Command(IDCANCEL, BN_CLICKED);
    RunPosted();
}

// The base exchanges nothing; derived dialogs override this to call the DDX functions.
void CVelDialog::DoDataExchange(CDataExchange*) {}

bool CVelDialog::PreTranslateMessage(MSG*)
{
    return false;
}

bool CVelDialog::OnInitDialog()
{
    // Pushes values into the controls. Returning true lets StartModal place the first focus.
    UpdateData(false);
    return true;
}

void CVelDialog::OnOK()
{
    // A failed exchange keeps the dialog open.
    if (UpdateData(true))
        EndDialog(IDOK);
}

void CVelDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

bool CVelDialog::UpdateData(bool saveAndValidate)
{
    CDataExchange exchange(*this, saveAndValidate);
    DoDataExchange(&exchange);
    // m_bFailed is set by any DDX call that could not bind or find its controls.
    return !exchange.m_bFailed;
}

void CVelDialog::EndDialog(int result)
{
    // Once ended_ is set, RunPosted stops and Click, KeyDown and Close do nothing, which also ends
    // the line view's loop.
    ended_ = true;
    result_ = result;
    // What was chosen for a result that counts is what the person wants next time.
    if (result == IDOK)
        WritePosition();
}

void CVelDialog::PostMessage(unsigned message)
{
    // Queued messages are handled only by RunPosted, after the current action.
    posted_.push_back(message);
}

void CVelDialog::CheckRadioButton(int firstId, int lastId, int checkedId)
{
    // Unchecks every radio from firstId through lastId in template order. If firstId is not found,
    // nothing is unchecked, but checkedId is still added. A checkedId of 0 only clears.
    bool in = false;
    for (const VelDialogControl& control : template_.controls) {
        if (control.id == firstId)
            in = true;
        if (in && control.kind == VelControlKind::kRadio)
            std::erase(checkedRadios_, control.id);
        if (control.id == lastId)
            break;
    }
    if (checkedId != 0)
        checkedRadios_.push_back(checkedId);
}

void CVelDialog::SetRootKey(VelRootKeyCallback callback, const std::string& profile)
{
    rootKey_ = callback;
    profile_ = profile;
}

std::string CVelDialog::ProfileKey() const
{
    // An empty key, meaning no callback or a callback that produced nothing, turns off saving and
    // restoring.
    std::string key;
    if (rootKey_ != nullptr)
        rootKey_(key, profile_);
    if (key.empty())
        return {};
    // For example, key K with dialog name D gives "K\D".
    return dialogName_.empty() ? key : key + "\\" + dialogName_;
}

namespace {

constexpr const char* kSettingsRoot = "HKEY_CURRENT_USER";

std::string RadioValueName(int firstId)
{
    return "Radio" + std::to_string(firstId);
}

} // namespace

bool CVelDialog::ReadPosition()
{
    // Scripted runs neither read nor write, so a script sees the template's defaults.
    if (!persist_ || velUI().isScripted())
        return false;
    const std::string key = ProfileKey();
    if (key.empty())
        return false;
    bool read = false;
    const int focus = focus_;
    for (const VelDialogControl& control : template_.controls) {
        // Only group starts are visited, so each group is read once.
        if (control.kind != VelControlKind::kRadio || GroupStart(template_, control.id) != control.id)
            continue;
        const std::vector<int> group = RadioGroup(template_, control.id);
        std::string text;
        if (!velRegQueryValue(kSettingsRoot, key, RadioValueName(control.id), text, 16))
            continue;
        std::size_t index = 0;
        // The whole text must be a decimal index inside the group. For a 3-member group, "2" is
        // used, while "2x" or "3" are skipped.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
        if (error != std::errc() || end != text.data() + text.size() || index >= group.size())
            continue;
        read = true;
        // A click, so that the dialog follows the choice as it follows the person's.
        if (!IsDlgButtonChecked(group[index]))
            Click(group[index], {});
    }
    // The clicks move focus, so the earlier focus is put back.
    focus_ = focus;
    return read;
}

void CVelDialog::WritePosition()
{
    if (!persist_ || velUI().isScripted())
        return;
    const std::string key = ProfileKey();
    if (key.empty())
        return;
    // Writes the index of each checked member under the group's value name.
    for (const VelDialogControl& control : template_.controls) {
        if (control.kind != VelControlKind::kRadio || GroupStart(template_, control.id) != control.id)
            continue;
        const std::vector<int> group = RadioGroup(template_, control.id);
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (!IsDlgButtonChecked(group[i]))
                continue;
            // The person expects to find the choice again: one that is not kept is said.
            const VelResult kept = velRegWriteValue(kSettingsRoot, key, RadioValueName(control.id), std::to_string(i));
            // A failure is only printed; the dialog still ends, and the other groups are still
            // written.
            if (!kept) {
                const VelDialogControl* chosen = template_.Find(group[i]);
                velUI().print(FormatString("%s : le choix « %s » ne sera pas retrouvé la prochaine fois. %s\n",
                                           template_.caption.c_str(), chosen ? chosen->text.c_str() : "",
                                           kept.description().c_str()));
            }
        }
    }
}

void CVelDialog::OnNotifyMessage(int id, int code, NotifyHandler handler)
{
    // Notify and Command take the first matching entry, so for the same id and code the earliest
    // registration wins.
    handlers_.push_back({id, code, true, std::move(handler), nullptr});
}

void CVelDialog::OnCommandMessage(int id, int code, CommandHandler handler)
{
    handlers_.push_back({id, code, false, nullptr, std::move(handler)});
}

void CVelDialog::Notify(int id, int code)
{
    for (const Handler& handler : handlers_)
        if (handler.notify && handler.id == id && handler.code == code) {
            long result = 0;
            handler.onNotify(&result);
            return;
        }
}

void CVelDialog::Command(int id, int code)
{
    for (const Handler& handler : handlers_)
        if (!handler.notify && handler.id == id && handler.code == code) {
            handler.onCommand();
            return;
        }
    // With no handler, only BN_CLICKED on IDOK or IDCANCEL does anything, through OnOK or
    // OnCancel.
    if (code != BN_CLICKED)
        return;
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}

void CVelDialog::RunPosted()
{
    // Handles messages in arrival order, including ones posted while running, and only WM_CLOSE
    // acts, as Cancel. Once the dialog ends, what is left is discarded.
    while (!posted_.empty() && !ended_) {
        const unsigned message = posted_.front();
        posted_.erase(posted_.begin());
        if (message == WM_CLOSE)
            Command(IDCANCEL, BN_CLICKED);
    }
    posted_.clear();
}

std::vector<int> CVelDialog::FocusOrder() const
{
    std::vector<int> order;
    // Follows template order. A radio with a tab stop contributes its group's last checked member,
    // or itself when none is checked.
    for (const VelDialogControl& control : template_.controls) {
        if (control.kind == VelControlKind::kRadio) {
            // A group of radio buttons is one stop: its checked button, else its first.
            if (!control.tabStop)
                continue;
            int stop = control.id;
            for (int member : RadioGroup(template_, control.id))
                if (IsDlgButtonChecked(member))
                    stop = member;
            order.push_back(stop);
        } else if (control.tabStop) {
            order.push_back(control.id);
        }
    }
    return order;
}

void CVelDialog::MoveFocus(bool backwards)
{
    const std::vector<int> order = FocusOrder();
    if (order.empty())
        return;
    int current = focus_;
    const VelDialogControl* focused = template_.Find(focus_);
    // When a radio has focus, current becomes the order entry of the same group, since the focused
    // radio may not be that entry itself.
    if (focused != nullptr && focused->kind == VelControlKind::kRadio) {
        const int start = GroupStart(template_, focus_);
        for (int stop : order)
            if (GroupStart(template_, stop) == start && template_.Find(stop)->kind == VelControlKind::kRadio)
                current = stop;
    }
    const auto at = std::find(order.begin(), order.end(), current);
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(order.size());
    // When current is not found, forward starts at -1, giving the first stop, and backward starts
    // at 0, giving the last.
    std::ptrdiff_t index = at == order.end() ? (backwards ? 0 : -1) : at - order.begin();
    index = ((backwards ? index - 1 : index + 1) % n + n) % n;
    focus_ = order[static_cast<std::size_t>(index)];
}

// ---- the user interface's hook ----

int VelUserInterface::runDialog(CVelDialog& dialog)
{
    // The default back-end is the line view.
    return velRunDialogLines(dialog, *this);
}
