// The tree view: "treeview", "root", "append", images and the four events.
#include "gui_test.h"

#include <cstdio>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/imagpng.h>

#include "objects.h"
#include "primitives/tree_ctrl.h"

using namespace tovelwin;
using namespace tovelwin::testing;

namespace {

const char kNotFound[] = "Tovel: failed to find tree item\n";

// A tree on the frame whose events go to onTree; snippets see it as `t`.
class Tree : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(run(R"(
            function onTree(name, path) capture("event", name, path) end
            capture("tree", wxcast(wxframe()):treeview("onTree"))
        )")) << error();
        const Captured value = last("tree")[0];
        ASSERT_EQ(value.kind, KIND_TREE);
        tree = dynamic_cast<myTreeCtrl *>(static_cast<wxWindow *>(value.pointer));
        ASSERT_NE(tree, nullptr);
        expose("tree", tree);
        clearCalls();
    }
    bool runOnTree(const std::string &body) { return run("local t = testwindow('tree', 22365) " + body); }

    // The labels of the top-level items.
    std::vector<std::string> topLevel() const { return childrenOf(tree->hiddenRoot()); }
    std::vector<std::string> childrenOf(const wxTreeItemId &parent) const
    {
        std::vector<std::string> labels;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
             child = tree->GetNextChild(parent, cookie))
            labels.push_back(tree->GetItemText(child).utf8_string());
        return labels;
    }
    // The item at an event path ("R/a/b"); following the first match.
    wxTreeItemId itemAt(const std::string &path) const
    {
        wxTreeItemId at = tree->hiddenRoot();
        size_t start = 0;
        while (at.IsOk()) {
            const size_t slash = path.find('/', start);
            at = tree->findChild(at, wxString::FromUTF8(path.substr(start, slash - start)));
            if (slash == std::string::npos)
                return at;
            start = slash + 1;
        }
        return at;
    }
    // Every item of the tree below the hidden root.
    size_t itemCount() const { return tree->GetCount(); }

    myTreeCtrl *tree = nullptr;
};

TEST_F(Tree, TreeviewMakesAMyTreeCtrlWithItsFunctionAndImageList)
{
    EXPECT_EQ(tree->GetParent(), frame());
    EXPECT_EQ(tree->GetName(), wxString::FromUTF8("treeCtrl"));
    EXPECT_TRUE(tree->HasFlag(wxTR_HAS_BUTTONS));
    EXPECT_TRUE(tree->HasFlag(wxTR_LINES_AT_ROOT));
    EXPECT_EQ(tree->GetImageList(), &tree->images);
    EXPECT_EQ(tree->images.GetImageCount(), 0);
    EXPECT_NE(tree->function, 0u);
    EXPECT_NE(tree->context, 0u);
    // Without a name, or with a name that is no function: no function.
    ASSERT_TRUE(run(R"(
        capture("none", wxcast(wxframe()):treeview())
        capture("unknown", wxcast(wxframe()):treeview("noSuchFunction"))
        capture("number", wxcast(wxframe()):treeview(12))
    )")) << error();
    for (const char *name : {"none", "unknown", "number"}) {
        auto *other = dynamic_cast<myTreeCtrl *>(static_cast<wxWindow *>(last(name)[0].pointer));
        ASSERT_NE(other, nullptr) << name;
        EXPECT_EQ(other->function, 0u) << name;
    }
}

// R holds a (which holds x and b) and b (which holds x).
TEST_F(Tree, AppendFollowsPathsFromTheRoot)
{
    const struct {
        const char *path;
        const char *parent;  // event path of the new item's parent
    } cases[] = {
        {"", "R"},         // the empty path: under the root
        {"/", "R"},        // one empty piece: the root again
        {"b", "R/b"},      //
        {"a/", "R/a"},     // a separator at the end adds nothing
        {"a/x", "R/a/x"},  //
        {"a//b", "R/b"},   // the empty piece goes back to the root
        {"/a", "R/a"},     //
        {"a/b", "R/a/b"},  //
        {"b/x", "R/b/x"},  //
        {"a///x", "R/x"},  // two empty pieces: the root, then its x
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(runOnTree(R"(
            t:root("R")
            t:append("", "a") t:append("", "b") t:append("", "x")
            t:append("a", "x") t:append("a", "b") t:append("b", "x")
        )")) << error();
        const std::string text = std::string("new ") + c.path;
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(runOnTree("t:append('" + std::string(c.path) + "', '" + text + "')")) << error();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.path;
        const wxTreeItemId parent = itemAt(c.parent);
        ASSERT_TRUE(parent.IsOk()) << c.path;
        const std::vector<std::string> children = childrenOf(parent);
        ASSERT_FALSE(children.empty()) << c.path;
        EXPECT_EQ(children.back(), text) << c.path;
        EXPECT_EQ(tree->pathOf(tree->GetLastChild(parent)).utf8_string(), std::string(c.parent) + "/" + text);
        tree->DeleteChildren(tree->hiddenRoot());
    }
}

TEST_F(Tree, APathThatMatchesNothingShowsTheBoxOnceAndAddsNothing)
{
    ASSERT_TRUE(runOnTree(R"(t:root("R") t:append("", "a") t:append("a", "b"))")) << error();
    const size_t before = itemCount();
    for (const char *path : {"x", "A", "a/x", "a/b/c", "b", "a /", " a"}) {
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(
            runOnTree("t:append('" + std::string(path) + "', 'new', 'nothing.png') capture('back', 1)"))
            << error();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), kNotFound) << path;
        EXPECT_EQ(itemCount(), before) << path;
        // The call returned normally to the script.
        EXPECT_EQ(calls("back").size(), 1u) << path;
        clearCalls();
    }
}

TEST_F(Tree, TheFirstOfTwoEqualLabelsIsUsed)
{
    ASSERT_TRUE(runOnTree(R"(
        t:root("R") t:append("", "d") t:append("", "d") t:append("d", "child")
    )")) << error();
    wxTreeItemIdValue cookie;
    const wxTreeItemId root = tree->firstTopLevel();
    const wxTreeItemId first = tree->GetFirstChild(root, cookie);
    const wxTreeItemId second = tree->GetNextChild(root, cookie);
    EXPECT_EQ(tree->GetChildrenCount(first, false), 1u);
    EXPECT_EQ(tree->GetChildrenCount(second, false), 0u);
}

// The toolkit's own tree allows one root only; a second "root" is a second
// top-level item, and paths still start at the first.
TEST_F(Tree, ASecondRootIsASecondTopLevelItem)
{
    ASSERT_TRUE(runOnTree(R"(
        t:root("R") t:root("S") t:append("", "under R") t:append("/", "also under R")
    )")) << error();
    EXPECT_EQ(topLevel(), (std::vector<std::string>{"R", "S"}));
    EXPECT_EQ(childrenOf(itemAt("R")), (std::vector<std::string>{"under R", "also under R"}));
    EXPECT_TRUE(childrenOf(itemAt("S")).empty());
    // Items under the second root report paths that start with its label.
    const wxTreeItemId child = tree->AppendItem(itemAt("S"), wxString::FromUTF8("c"));
    EXPECT_EQ(tree->pathOf(child), wxString::FromUTF8("S/c"));
}

TEST_F(Tree, WithoutARootTheEmptyPathAddsTheFirstTopLevelItem)
{
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(runOnTree(R"(t:append("x", "lost"))")) << error();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kNotFound);
    EXPECT_TRUE(topLevel().empty());
    ASSERT_TRUE(runOnTree(R"(t:append("", "first") t:append("", "child"))")) << error();
    EXPECT_EQ(topLevel(), (std::vector<std::string>{"first"}));
    EXPECT_EQ(childrenOf(itemAt("first")), (std::vector<std::string>{"child"}));
}

TEST_F(Tree, EventsPassTheirNameAndThePathFromTheRoot)
{
    ASSERT_TRUE(runOnTree(R"(t:root("a") t:append("", "b") t:append("b", "c"))")) << error();
    // A handler on the parent would see events that the tree does not consume.
    bool reachedParent = false;
    frame()->Bind(wxEVT_TREE_ITEM_ACTIVATED, [&](wxTreeEvent &) { reachedParent = true; });
    const struct {
        wxEventType type;
        const char *name;
    } events[] = {
        {wxEVT_TREE_ITEM_ACTIVATED, "ACTIVATE"},
        {wxEVT_TREE_ITEM_RIGHT_CLICK, "RIGHTCLICK"},
        {wxEVT_TREE_BEGIN_DRAG, "BEGINDRAG"},
        {wxEVT_TREE_END_DRAG, "ENDDRAG"},
    };
    const struct {
        const char *item;
        const char *path;
    } items[] = {{"a/b/c", "a/b/c"}, {"a/b", "a/b"}, {"a", "a"}};
    for (const auto &e : events)
        for (const auto &i : items) {
            clearCalls();
            wxTreeEvent event(e.type, tree, itemAt(i.item));
            EXPECT_TRUE(send(tree, event));
            ASSERT_EQ(calls("event").size(), 1u) << e.name;
            EXPECT_TRUE(isString(last("event")[0], e.name));
            EXPECT_TRUE(isString(last("event")[1], i.path)) << e.name;
        }
    EXPECT_FALSE(reachedParent);
    // The drag is never allowed (the control offers it vetoed, as here).
    wxTreeEvent begin(wxEVT_TREE_BEGIN_DRAG, tree, itemAt("a/b"));
    begin.Veto();
    EXPECT_TRUE(send(tree, begin));
    EXPECT_FALSE(begin.IsAllowed());
    // A drop outside every item has no item: the path is "".
    clearCalls();
    wxTreeEvent end(wxEVT_TREE_END_DRAG, tree, wxTreeItemId());
    EXPECT_TRUE(send(tree, end));
    ASSERT_EQ(calls("event").size(), 1u);
    EXPECT_TRUE(isString(last("event")[1], ""));
}

TEST_F(Tree, WithoutAFunctionEventsCallNothingAndAreStillConsumed)
{
    ASSERT_TRUE(run(R"(
        function onTree(...) capture("event", ...) end
        local t = wxcast(wxframe()):treeview()
        t:root("a")
        capture("tree", t)
    )")) << error();
    auto *quiet = dynamic_cast<myTreeCtrl *>(static_cast<wxWindow *>(last("tree")[0].pointer));
    ASSERT_NE(quiet, nullptr);
    bool reachedParent = false;
    frame()->Bind(wxEVT_TREE_ITEM_RIGHT_CLICK, [&](wxTreeEvent &) { reachedParent = true; });
    wxTreeEvent event(wxEVT_TREE_ITEM_RIGHT_CLICK, quiet, quiet->firstTopLevel());
    EXPECT_TRUE(send(quiet, event));
    EXPECT_TRUE(calls("event").empty());
    EXPECT_FALSE(reachedParent);
}

// Image files of any size go into the list at the list's size.
class TreeImages : public Tree {
protected:
    void SetUp() override
    {
        Tree::SetUp();
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
            wxImage::AddHandler(new wxPNGHandler);
        square = write("square16.png", 16, 16);
        large = write("large32.png", 32, 32);
        wide = write("wide40x20.png", 40, 20);
    }
    void TearDown() override
    {
        for (const std::string &file : files)
            std::remove(file.c_str());
        Tree::TearDown();
    }
    std::string write(const std::string &name, int width, int height)
    {
        const std::string path = ::testing::TempDir() + "tovelwin_tree_" + name;
        wxImage image(width, height);
        image.SetRGB(wxRect(0, 0, width, height), 200, 30, 30);
        EXPECT_TRUE(image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG));
        files.push_back(path);
        return path;
    }
    std::vector<std::string> files;
    std::string square, large, wide;
};

TEST_F(TreeImages, RootAndAppendTakeImagesMissingFilesGiveNone)
{
    ASSERT_TRUE(runOnTree("t:root('R', '" + square + "', '" + large + "')" + " t:append('', 'wide', '" +
                          wide + "')" + " t:append('', 'missing', 'no-such-file.png', '" + square + "')" +
                          " t:append('', 'plain')"))
        << error();
    const wxTreeItemId root = tree->firstTopLevel();
    EXPECT_EQ(tree->GetItemImage(root, wxTreeItemIcon_Normal), 0);
    EXPECT_EQ(tree->GetItemImage(root, wxTreeItemIcon_Selected), 1);
    EXPECT_EQ(tree->GetItemImage(itemAt("R/wide"), wxTreeItemIcon_Normal), 2);
    EXPECT_EQ(tree->GetItemImage(itemAt("R/wide"), wxTreeItemIcon_Selected), -1);
    EXPECT_EQ(tree->GetItemImage(itemAt("R/missing"), wxTreeItemIcon_Normal), -1);
    EXPECT_EQ(tree->GetItemImage(itemAt("R/missing"), wxTreeItemIcon_Selected), 3);
    EXPECT_EQ(tree->GetItemImage(itemAt("R/plain"), wxTreeItemIcon_Normal), -1);
    ASSERT_EQ(tree->images.GetImageCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const wxBitmap bitmap = tree->images.GetBitmap(i);
        EXPECT_EQ(bitmap.GetWidth(), myTreeCtrl::kImageSize) << i;
        EXPECT_EQ(bitmap.GetHeight(), myTreeCtrl::kImageSize) << i;
    }
    // The wide image keeps its proportions: the rows above and below it are
    // transparent, its middle is not.
    const wxImage fitted = tree->images.GetBitmap(2).ConvertToImage();
    ASSERT_TRUE(fitted.HasAlpha());
    EXPECT_EQ(fitted.GetAlpha(8, 0), 0);
    EXPECT_EQ(fitted.GetAlpha(8, 15), 0);
    EXPECT_EQ(fitted.GetAlpha(8, 8), 255);
    EXPECT_EQ(fitted.GetRed(8, 8), 200);
}

TEST_F(TreeImages, ImagesOfAFailedAppendAreNotLoaded)
{
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(runOnTree("t:root('R') t:append('nowhere', 'x', '" + square + "', '" + large + "')"))
        << error();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kNotFound);
    EXPECT_EQ(tree->images.GetImageCount(), 0);
}

}  // namespace
