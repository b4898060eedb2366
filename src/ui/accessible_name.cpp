/*
 * Looks up GTK, ATK and GLib functions by name at run time through GtkFunction and applies
 * accessibility settings to the native widgets behind wx controls. Each public function returns
 * without doing anything when a lookup fails, a window pointer is null or its native handle is
 * missing. SetAccessibleName names both the control and, through InnerWidget, the inner widget
 * that takes the focus. MakeOneTabStop walks a combo box's children with NoFocusOnButton.
 * DescribeBy, RelabelFor, SetAccessibleRole and MarkAsDialog set ATK relations, descriptions,
 * roles and names, and they first turn relation and role names into ATK numbers.
 */
#include "ui/accessible_name.h"

#include <string>

#include <wx/window.h>

#include "ui/gtk_function.h"

namespace tl::ui {

namespace {

// Where screen readers look for a control's name besides the control
// itself: the view inside a scrolled window (a list box) and the entry
// inside an editable combo box; null for other controls.
void* InnerWidget(void* widget) {
    using GetChild = void* (*)(void*);
    using IsA = int (*)(void*, unsigned long);
    using TypeOf = unsigned long (*)();
    // The lookups are repeated on every call, and any missing one makes the function report no
    // inner widget.
    auto binChild = GtkFunction<GetChild>("gtk_bin_get_child");
    auto isA = GtkFunction<IsA>("g_type_check_instance_is_a");
    auto scrolled = GtkFunction<TypeOf>("gtk_scrolled_window_get_type");
    auto combo = GtkFunction<TypeOf>("gtk_combo_box_get_type");
    auto entry = GtkFunction<TypeOf>("gtk_entry_get_type");
    if (!binChild || !isA || !scrolled || !combo || !entry) return nullptr;
    // A scrolled window's single bin child is the view it scrolls.
    if (isA(widget, scrolled())) return binChild(widget);
    if (isA(widget, combo())) {
        // For a combo box, the child counts only when it is an entry; any other child gives null,
        // so only an editable combo box gets a second name.
        void* child = binChild(widget);
        return child != nullptr && isA(child, entry()) ? child : nullptr;
    }
    return nullptr;
}

}  // namespace

void SetAccessibleName(wxWindow* control, const char* name) {
    using GetAccessible = void* (*)(void*);
    using SetName = void (*)(void*, const char*);
    auto accessible = GtkFunction<GetAccessible>("gtk_widget_get_accessible");
    auto setName = GtkFunction<SetName>("atk_object_set_name");
    void* widget = control != nullptr ? control->GetHandle() : nullptr;
    if (!accessible || !setName || widget == nullptr) return;
    // The inner widget is named first and then the control itself, so both carry the same name; a
    // null accessible object on either one skips only that one.
    if (void* inner = InnerWidget(widget)) {
        if (void* a = accessible(inner)) setName(a, name);
    }
    if (void* a = accessible(widget)) setName(a, name);
}

namespace {

// The combo box's button lies in a box of its own: searched through.
void NoFocusOnButton(void* widget, void*) {
    using IsA = int (*)(void*, unsigned long);
    using TypeOf = unsigned long (*)();
    using SetCanFocus = void (*)(void*, int);
    using ForAll = void (*)(void*, void (*)(void*, void*), void*);
    // These are static so the lookups happen once, because this function runs again for every
    // child that gtk_container_forall visits.
    static auto isA = GtkFunction<IsA>("g_type_check_instance_is_a");
    static auto buttonType = GtkFunction<TypeOf>("gtk_button_get_type");
    static auto containerType = GtkFunction<TypeOf>("gtk_container_get_type");
    static auto entryType = GtkFunction<TypeOf>("gtk_entry_get_type");
    static auto setCanFocus = GtkFunction<SetCanFocus>("gtk_widget_set_can_focus");
    static auto forAll = GtkFunction<ForAll>("gtk_container_forall");
    if (!isA || !buttonType || !containerType || !entryType || !setCanFocus || !forAll) return;
    // Buttons lose focusability, and other containers except entries are walked recursively, so a
    // button nested in a box of its own is still found while the entry stays focusable.
    if (isA(widget, buttonType())) setCanFocus(widget, 0);
    else if (isA(widget, containerType()) && !isA(widget, entryType())) forAll(widget, &NoFocusOnButton, nullptr);
}

}  // namespace

void MakeOneTabStop(wxWindow* comboBox) {
    using ForAll = void (*)(void*, void (*)(void*, void*), void*);
    using IsA = int (*)(void*, unsigned long);
    using TypeOf = unsigned long (*)();
    auto forAll = GtkFunction<ForAll>("gtk_container_forall");  // internal children too
    auto isA = GtkFunction<IsA>("g_type_check_instance_is_a");
    auto combo = GtkFunction<TypeOf>("gtk_combo_box_get_type");
    void* widget = comboBox != nullptr ? comboBox->GetHandle() : nullptr;
    // Only a combo box is walked; any other widget is left as it is.
    if (!forAll || !isA || !combo || widget == nullptr || !isA(widget, combo())) return;
    forAll(widget, &NoFocusOnButton, nullptr);
}

void DescribeBy(wxWindow* control, wxWindow* note) {
    using GetAccessible = void* (*)(void*);
    using RelationForName = int (*)(const char*);
    using AddRelation = int (*)(void*, int, void*);
    using SetDescription = void (*)(void*, const char*);
    using GetDescription = const char* (*)(void*);
    auto getDescription = GtkFunction<GetDescription>("atk_object_get_description");
    auto accessible = GtkFunction<GetAccessible>("gtk_widget_get_accessible");
    auto relationForName = GtkFunction<RelationForName>("atk_relation_type_for_name");
    auto addRelation = GtkFunction<AddRelation>("atk_object_add_relationship");
    auto setDescription = GtkFunction<SetDescription>("atk_object_set_description");
    if (!accessible || !relationForName || !addRelation || !setDescription || control == nullptr ||
        note == nullptr || !control->GetHandle() || !note->GetHandle())
        return;
    void* c = accessible(control->GetHandle());
    void* n = accessible(note->GetHandle());
    if (c == nullptr || n == nullptr) return;
    // Relation numbers come from their names; a result of zero or below means the name is unknown,
    // and that direction of the relation is skipped.
    const int describedBy = relationForName("described-by");
    const int descriptionFor = relationForName("description-for");
    if (describedBy > 0) addRelation(c, describedBy, n);
    if (descriptionFor > 0) addRelation(n, descriptionFor, c);
    // A second note adds to the first.
    std::string text = getDescription != nullptr && getDescription(c) != nullptr ? getDescription(c) : "";
    if (!text.empty()) text += " ";
    text += note->GetLabel().utf8_str().data();
    setDescription(c, text.c_str());
}

void RelabelFor(wxWindow* label, wxWindow* control) {
    using GetAccessible = void* (*)(void*);
    using RelationForName = int (*)(const char*);
    using AddRelation = int (*)(void*, int, void*);
    using RefRelationSet = void* (*)(void*);
    using GetRelationByType = void* (*)(void*, int);
    using RemoveRelation = void (*)(void*, void*);
    using Unref = void (*)(void*);
    auto accessible = GtkFunction<GetAccessible>("gtk_widget_get_accessible");
    auto relationForName = GtkFunction<RelationForName>("atk_relation_type_for_name");
    auto addRelation = GtkFunction<AddRelation>("atk_object_add_relationship");
    auto refSet = GtkFunction<RefRelationSet>("atk_object_ref_relation_set");
    auto byType = GtkFunction<GetRelationByType>("atk_relation_set_get_relation_by_type");
    auto remove = GtkFunction<RemoveRelation>("atk_relation_set_remove");
    auto unref = GtkFunction<Unref>("g_object_unref");
    if (!accessible || !relationForName || !addRelation || !refSet || !byType || !remove || !unref ||
        label == nullptr || control == nullptr || !label->GetHandle() || !control->GetHandle())
        return;
    void* l = accessible(label->GetHandle());
    void* c = accessible(control->GetHandle());
    const int labelFor = relationForName("label-for");
    const int labelledBy = relationForName("labelled-by");
    if (l == nullptr || c == nullptr || labelFor <= 0 || labelledBy <= 0) return;
    // Every label-for relation the label already has is removed first, one per pass until the
    // lookup finds none, so the label points at this control alone; the reference taken on the set
    // is released afterwards.
    if (void* set = refSet(l)) {
        while (void* old = byType(set, labelFor)) remove(set, old);
        unref(set);
    }
    // The relation is set in both directions, from label to control and from control back to
    // label.
    addRelation(l, labelFor, c);
    addRelation(c, labelledBy, l);
}

void SetAccessibleRole(wxWindow* control, const char* role) {
    using GetAccessible = void* (*)(void*);
    using RoleForName = int (*)(const char*);
    using SetRole = void (*)(void*, int);
    auto accessible = GtkFunction<GetAccessible>("gtk_widget_get_accessible");
    auto roleForName = GtkFunction<RoleForName>("atk_role_for_name");
    auto setRole = GtkFunction<SetRole>("atk_object_set_role");
    if (!accessible || !roleForName || !setRole || control == nullptr || !control->GetHandle()) return;
    void* a = accessible(control->GetHandle());
    // An unknown role name gives zero or below, and the role is then left unchanged.
    const int r = roleForName(role);
    if (a != nullptr && r > 0) setRole(a, r);
}

void MarkAsDialog(wxWindow* window) {
    using GetAccessible = void* (*)(void*);
    using RoleForName = int (*)(const char*);
    using SetRole = void (*)(void*, int);
    using SetName = void (*)(void*, const char*);
    auto accessible = GtkFunction<GetAccessible>("gtk_widget_get_accessible");
    auto roleForName = GtkFunction<RoleForName>("atk_role_for_name");
    auto setRole = GtkFunction<SetRole>("atk_object_set_role");
    auto setName = GtkFunction<SetName>("atk_object_set_name");
    if (!accessible || !roleForName || !setRole || !setName || window == nullptr || !window->GetHandle()) return;
    void* a = accessible(window->GetHandle());
    const int role = roleForName("dialog");
    if (a == nullptr || role <= 0) return;
    setRole(a, role);
    // The accessible name is the window's title, in UTF-8.
    setName(a, window->GetLabel().utf8_str());
}

}  // namespace tl::ui
