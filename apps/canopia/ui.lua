-- Layout helpers shared by the pages, and the buttons: every button and
-- check box acts through the host's "button" event, so the mouse, Space and
-- Enter (and its access letter) all press it.
local M = {}

-- A page with a margin: returns the inner column sizer.
function M.margins(page)
    local outer = page:sizer("horbox")
    outer:add(12, 0)
    local column = outer:sizer("verbox", "expand", 1)
    outer:add(12, 0)
    column:add(0, 10)
    return column
end

-- A labelled box on `parent`: a panel with a static box sizer.
-- A panel takes its sizer's minimum size when the sizer is made, so the
-- box's height is given here.
function M.box(parent, label, height)
    local panel = parent:panel()
    return panel, panel:sizer("verstatic", label, 200, height or 40)
end

-- A control at least `width` pixels wide in `row` (a control's own size
-- does not count in a sizer; a sizer's minimum width does).
function M.wide(row, control, width, flags)
    local cell = row:sizer("horbox", flags or "alignvertical", 0)
    cell:width(width)
    cell:add(control, "expand|alignvertical", 1)
    return control
end

-- A row of `sizer`: a label, then `control` (stretched when `stretch`);
-- returns the row for what follows it.
function M.row(panel, sizer, label, control, stretch)
    local row = sizer:sizer("horbox", "expand", 0)
    row:add(panel:statictext(label, -1), "alignvertical")
    row:add(8, 0)
    row:add(control, stretch and "expand|alignvertical" or "alignvertical", stretch and 1 or 0)
    return row
end

-- A labelled field on a horizontal row: the label, a small gap and the control, both centred
-- on the row; `before` is the gap that parts it from the field to its left (none for the first).
function M.field(parent, row, label, control, before)
    if before then row:add(before, 0) end
    row:add(parent:statictext(label, -1), "alignvertical")
    row:add(6, 0)
    row:add(control, "alignvertical")
    return control
end

function M.bold(control, size)
    control:font({0, 70, "", size or 11, 90, 0, 92})
    return control
end

local actions = {}

function canopiaPressed(window, state)
    for control, action in pairs(actions) do
        if control == window then return action(state) end
    end
end

-- Presses rise to the frame, where one handler hears them all.
function M.listen(frame)
    wxcast(frame):push("canopiaPressed", "button")
end

-- A button labelled `label` ("&" marks its access letter) that calls `action`.
function M.button(parent, label, action)
    local b = parent:button(label)
    actions[b] = action
    return b
end

-- A grid keeps Tab and Shift+Tab for its cells; on their release the
-- focus moves on to `nextControl()` or back to `previousControl()`.
local tabCount = 0
function M.tabOut(grid, nextControl, previousControl)
    tabCount = tabCount + 1
    local name = "canopiaGridTab" .. tabCount
    _G[name] = function(code, ctrl, alt, shift)
        if code ~= 9 or ctrl == 1 or alt == 1 then return end
        local target = shift == 1 and previousControl() or nextControl()
        if target then target:focus() end
    end
    wxcast(grid):push(name, "key")
end

-- A check box labelled `label` that calls `action(state)` (1 checked, 0 not).
function M.checkbox(parent, label, checked, action)
    local box = parent:checkbox(label, checked and 1 or 0)
    actions[box] = action
    return box
end

-- Grid rows can only be added, never removed: rows beyond what a view needs
-- are emptied and hidden (height 0), and shown again when needed.
M.ROW_HEIGHT = 24
function M.fitRows(grid, view, count)
    local total = grid:rows()
    local shown = view.shown or total
    if total < count then grid:rows(count) end
    for r = count, shown - 1 do
        for c = 0, grid:cols() - 1 do grid:__set(r, c, "") end
        grid:height(r, 0)
    end
    for r = shown, math.min(count, total) - 1 do grid:height(r, M.ROW_HEIGHT) end
    view.shown = count
end

-- Static texts placed by hand (the chart's axis labels): a pool per parent,
-- reused from one drawing to the next, unused ones emptied.
function M.labelPool(parent)
    local pool = {used = 0, labels = {}}
    function pool.reset() pool.used = 0 end
    function pool.put(text, x, y)
        pool.used = pool.used + 1
        local label = pool.labels[pool.used]
        if not label then
            label = parent:statictext(text, -1)
            label:font({0, 70, "", 8, 90, 0, 90})
            pool.labels[pool.used] = label
        else
            label:set(text)
        end
        label:position(x, y)
        return label
    end
    function pool.finish()
        for i = pool.used + 1, #pool.labels do pool.labels[i]:set("") end
    end
    return pool
end

return M
