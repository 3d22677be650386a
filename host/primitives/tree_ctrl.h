// myTreeCtrl: the tree view of scripts.
//
// It forwards four tree events to the script function named when the tree was
// created, passing the event's name and the path of the event's item (labels
// joined by "/", starting with the label of its top-level item).
//
// Several top-level items are allowed ("root" may be called more than once),
// which the toolkit's tree control does not allow for its own root. So the
// control's root is an invisible item of our own (wxTR_HIDE_ROOT) and every
// item that scripts call a root is a child of it. "The root item" of paths
// is the first of these top-level items.
#ifndef TOVELWIN_PRIMITIVES_TREE_CTRL_H
#define TOVELWIN_PRIMITIVES_TREE_CTRL_H

#include <wx/imaglist.h>
#include <wx/treectrl.h>

#include "tovel.h"

class myTreeCtrl : public wxTreeCtrl {
public:
    // The side of the square images in the image list; images of another
    // size are scaled to fit it, keeping their proportions.
    static constexpr int kImageSize = 16;

    myTreeCtrl(wxWindow *parent, api_context context, api_function function);
    ~myTreeCtrl() override;

    // Loads an image file (any format that a registered handler reads) into
    // the image list. Returns its index, or -1 when the file cannot be read.
    int addImage(const wxString &file);

    // The first top-level item, or an invalid id when there is none.
    wxTreeItemId firstTopLevel() const;
    // Adds an item after the last top-level item.
    wxTreeItemId addTopLevel(const wxString &text, int image, int selectedImage);
    // The first child of parent whose label is exactly text; invalid when
    // there is none (or parent is invalid).
    wxTreeItemId findChild(const wxTreeItemId &parent, const wxString &text) const;
    // The event path of an item: "" for an invalid item.
    wxString pathOf(const wxTreeItemId &item) const;
    // The control's own invisible root, the parent of the top-level items.
    wxTreeItemId hiddenRoot() const { return hiddenRoot_; }

    api_context context;    // of the script that created the tree
    api_function function;  // receives the tree's events; 0: none
    wxImageList images;

private:
    void forward(const char *name, wxTreeEvent &event);
    void OnActivated(wxTreeEvent &event);
    void OnRightClick(wxTreeEvent &event);
    void OnBeginDrag(wxTreeEvent &event);
    void OnEndDrag(wxTreeEvent &event);

    wxTreeItemId hiddenRoot_;

    wxDECLARE_EVENT_TABLE();
};

#endif
