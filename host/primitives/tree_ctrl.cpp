#include "primitives/tree_ctrl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <wx/image.h>

#include "engine.h"
#include "primitives/images.h"

namespace {

// The image scaled to fit a side x side square, keeping its proportions and
// centred on a transparent background: the image list takes one size only.
wxImage fitted(wxImage image, int side)
{
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    if (width == side && height == side)
        return image;
    const double scale = static_cast<double>(side) / std::max(width, height);
    const int scaledWidth = std::clamp(static_cast<int>(std::lround(width * scale)), 1, side);
    const int scaledHeight = std::clamp(static_cast<int>(std::lround(height * scale)), 1, side);
    image.Rescale(scaledWidth, scaledHeight, wxIMAGE_QUALITY_HIGH);
    if (!image.HasAlpha())
        image.InitAlpha();  // from the mask when there is one, else opaque
    wxImage square(side, side, true);
    square.InitAlpha();
    std::memset(square.GetAlpha(), 0, static_cast<size_t>(side) * static_cast<size_t>(side));
    square.Paste(image, (side - scaledWidth) / 2, (side - scaledHeight) / 2);
    return square;
}

}  // namespace

wxBEGIN_EVENT_TABLE(myTreeCtrl, wxTreeCtrl) EVT_TREE_ITEM_ACTIVATED(wxID_ANY, myTreeCtrl::OnActivated)
    EVT_TREE_ITEM_RIGHT_CLICK(wxID_ANY, myTreeCtrl::OnRightClick)
        EVT_TREE_BEGIN_DRAG(wxID_ANY, myTreeCtrl::OnBeginDrag)
            EVT_TREE_END_DRAG(wxID_ANY, myTreeCtrl::OnEndDrag) wxEND_EVENT_TABLE()

                myTreeCtrl::myTreeCtrl(wxWindow *parent, api_context ctx, api_function fn)
    : wxTreeCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT, wxDefaultValidator,
                 wxString::FromUTF8("treeCtrl")),
      context(ctx),
      function(fn),
      images(kImageSize, kImageSize, true)
{
    SetImageList(&images);
    hiddenRoot_ = AddRoot(wxString());
}

myTreeCtrl::~myTreeCtrl()
{
    // The list is our member and goes before the control's own clean-up.
    SetImageList(nullptr);
}

int myTreeCtrl::addImage(const wxString &file)
{
    tovelwin::registerImageHandlers();
    // An unreadable image only means an item without it.
    const wxImage image = tovelwin::loadImageQuietly(file);
    if (!image.IsOk())
        return -1;
    const int index = images.Add(wxBitmap(fitted(image, kImageSize)));
    if (index >= 0)
        SetImageList(&images);  // the line height follows the images
    return index < 0 ? -1 : index;
}

wxTreeItemId myTreeCtrl::firstTopLevel() const
{
    wxTreeItemIdValue cookie;
    return GetFirstChild(hiddenRoot_, cookie);
}

wxTreeItemId myTreeCtrl::addTopLevel(const wxString &text, int image, int selectedImage)
{
    return AppendItem(hiddenRoot_, text, image, selectedImage);
}

wxTreeItemId myTreeCtrl::findChild(const wxTreeItemId &parent, const wxString &text) const
{
    if (!parent.IsOk())
        return wxTreeItemId();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(parent, cookie); child.IsOk();
         child = GetNextChild(parent, cookie))
        if (GetItemText(child) == text)
            return child;
    return wxTreeItemId();
}

wxString myTreeCtrl::pathOf(const wxTreeItemId &item) const
{
    wxString path;
    bool first = true;
    for (wxTreeItemId at = item; at.IsOk() && at != hiddenRoot_; at = GetItemParent(at)) {
        path = first ? GetItemText(at) : GetItemText(at) + wxString::FromUTF8("/") + path;
        first = false;
    }
    return path;
}

void myTreeCtrl::forward(const char *name, wxTreeEvent &event)
{
    // The event is consumed whether or not a function is named.
    if (function == 0)
        return;
    tovelwin::callScript(
        context, function,
        {api_create_string(context, name), tovelwin::makeString(context, pathOf(event.GetItem()))});
}

void myTreeCtrl::OnActivated(wxTreeEvent &event) { forward("ACTIVATE", event); }
void myTreeCtrl::OnRightClick(wxTreeEvent &event) { forward("RIGHTCLICK", event); }
// The drag is never allowed, so no drag starts and no end-drag follows from
// the control itself.
void myTreeCtrl::OnBeginDrag(wxTreeEvent &event) { forward("BEGINDRAG", event); }
void myTreeCtrl::OnEndDrag(wxTreeEvent &event) { forward("ENDDRAG", event); }
