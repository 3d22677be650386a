// Tree view: the window primitive "treeview" and the primitives of the tree
// kind, "root" and "append".
#include "primitives.h"

#include <wx/tokenzr.h>

#include "app.h"
#include "engine.h"
#include "objects.h"
#include "primitives/parents.h"
#include "primitives/tree_ctrl.h"

namespace tovelwin {

namespace {

myTreeCtrl *treeOf(const Args &args) { return args.object<myTreeCtrl>(0, KIND_TREE); }

// The image index of argument i: -1 when it is not given or cannot be read.
int imageArgument(const Args &args, myTreeCtrl *tree, int i)
{
    return args.has(i) ? tree->addImage(args.string(i)) : -1;
}

}  // namespace

// window:treeview([function name])
api_value windowTreeview(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 1);
    wxWindow *parent = parentArgument(args);
    const char *name = argc >= 2 ? args.text(1) : nullptr;
    const api_function function = name != nullptr ? api_get_func(ctx, name) : 0;
    return wrapWindow(ctx, new myTreeCtrl(parent, ctx, function), KIND_TREE);
}

// tree:root(text [, image file [, selected-image file]]). A second call adds
// a second top-level item.
api_value treeRoot(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 2);
    myTreeCtrl *tree = treeOf(args);
    const wxString text = args.string(1);
    const int image = imageArgument(args, tree, 2);
    const int selected = imageArgument(args, tree, 3);
    tree->addTopLevel(text, image, selected);
    return 0;
}

// tree:append(path, text [, image file [, selected-image file]]). The path
// names the parent by labels separated by "/", starting below the root item;
// an empty piece goes back to the root item.
api_value treeAppend(api_context ctx, int argc, const api_value *argv)
{
    const Args args(ctx, argc, argv, 3);
    myTreeCtrl *tree = treeOf(args);
    wxStringTokenizer pieces(args.string(1), wxString::FromUTF8("/"));
    wxTreeItemId current = tree->firstTopLevel();
    while (pieces.HasMoreTokens()) {
        const wxString piece = pieces.GetNextToken();
        if (piece.empty()) {
            current = tree->firstTopLevel();
            continue;
        }
        current = tree->findChild(current, piece);
        if (!current.IsOk()) {
            showErrorBox("failed to find tree item");
            return 0;
        }
    }
    const int image = imageArgument(args, tree, 3);
    const int selected = imageArgument(args, tree, 4);
    // With no root yet, the item becomes the first top-level item.
    tree->AppendItem(current.IsOk() ? current : tree->hiddenRoot(), args.string(2), image, selected);
    return 0;
}

}  // namespace tovelwin
