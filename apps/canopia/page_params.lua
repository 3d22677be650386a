-- The Parameters page: the tree of the model's components beside the grid
-- of the chosen component's parameter file, with each value's default and
-- allowed range (from the description of canopia's files), a mark on every
-- value changed since the file was saved, and undo.
local app = ...
local ui, files, paramfiles, describe, json, state = app.ui, app.files, app.paramfiles, app.describe, app.json, app.state
local c = app.controls

-- The model's components: tree path, parameter file base name, what it is.
app.COMPONENTS = {
    {path = "Site", base = "site", title = "Site: time step, shrub layer, restart, reference height, formula set"},
    {path = "Site/Tree layer", base = "tree", title = "Tree layer: heights, roughness, allocation"},
    {path = "Site/Tree layer/Foliage", base = "tree.foliage", title = "Tree foliage (the leaf area is on the Leaf area page)"},
    {path = "Site/Tree layer/Leaf", base = "tree.leaf", title = "Tree leaves: photosynthesis and stomata"},
    {path = "Site/Tree layer/Stem", base = "tree.stem", title = "Tree stems"},
    {path = "Site/Soil", base = "soil", title = "Soil: layers, texture, initial state"},
    {path = "Site/Soil/Fine roots", base = "root.fine", title = "Fine roots"},
    {path = "Site/Soil/Coarse roots", base = "root.coarse", title = "Coarse roots"},
    {path = "Site/Shrub layer", base = "shrub", title = "Shrub layer: heights, roughness, allocation", shrub = true},
    {path = "Site/Shrub layer/Foliage", base = "shrub.foliage", title = "Shrub foliage (the leaf area is on the Leaf area page)", shrub = true},
    {path = "Site/Shrub layer/Leaf", base = "shrub.leaf", title = "Shrub leaves: photosynthesis and stomata", shrub = true},
    {path = "Site/Shrub layer/Stem", base = "shrub.stem", title = "Shrub stems", shrub = true},
}
local byPath = {}
for _, comp in ipairs(app.COMPONENTS) do byPath[comp.path] = comp end

-- The value comes first: the grid's cursor starts in the first column, so
-- Ctrl+E and Ctrl+Home land where typing edits.
local firstButton
local COL = {VALUE = 0, NAME = 1, DEFAULT = 2, RANGE = 3, UNIT = 4, REMARK = 5}
app.PARAM_COL = COL

local page = app.book:add("Parameters", 0)
local split = page:splitter()
c.tree = wxcast(split):treeview("onComponent")
local right = wxcast(split):panel()
split:min(150)
split:vertical(wxcast(c.tree), right, 190)
page:sizer("verbox"):add(wxcast(split), "expand", 1)

local outer = right:sizer("horbox")
outer:add(10, 0)
local column = outer:sizer("verbox", "expand", 1)
outer:add(10, 0)
column:add(0, 8)
c.paramTitle = ui.bold(right:statictext("No run folder chosen", -1), 12)
column:add(c.paramTitle, "expand")
column:add(0, 4)
c.paramHint = right:statictext("Choose a component in the tree (arrow keys or a click) to edit its parameters.", -1)
column:add(c.paramHint, "expand")
column:add(0, 8)
c.paramGrid = right:grid(0, 6)
-- Every column as wide as its longest text in any file, once: nothing is
-- cut, and the widths stay the same from one file to the next.
local HEADINGS = {[COL.VALUE] = "Value", [COL.NAME] = "Name", [COL.DEFAULT] = "Default", [COL.RANGE] = "Allowed",
                  [COL.UNIT] = "Unit", [COL.REMARK] = "Remark"}
local function textWidth(text) return math.ceil(#text * 7.2) + 14 end
local widths = {}
for col, heading in pairs(HEADINGS) do widths[col] = math.max(textWidth(heading) + 4, col == COL.VALUE and 90 or 0) end
local function widen(col, text) widths[col] = math.max(widths[col], textWidth(text)) end
for _, entry in ipairs(describe.parameterFiles) do
    for _, p in ipairs(entry.parameters) do
        widen(COL.NAME, p.name .. "  * !")
        widen(COL.DEFAULT, describe.defaultText(p))
        widen(COL.RANGE, describe.rangeText(p))
        widen(COL.UNIT, describe.unit(p.remark or ""))
        widen(COL.REMARK, p.remark or "")
    end
end
widths[COL.REMARK] = math.min(widths[COL.REMARK], 620)
for col, heading in pairs(HEADINGS) do
    c.paramGrid:label(col, heading)
    c.paramGrid:width(col, widths[col])
end
column:add(c.paramGrid, "expand", 1)
column:add(0, 6)
c.paramCheck = right:statictext("", -1)
column:add(c.paramCheck, "expand")
column:add(0, 6)
local row = column:sizer("horbox", "alignright", 0)
firstButton = ui.button(right, "&Undo", function() app.undo() end)
row:add(firstButton)
row:add(8, 0)
row:add(ui.button(right, "Reset &value", function() app.resetToDefault() end))
row:add(8, 0)
row:add(ui.button(right, "Reset file to &defaults", function() app.resetFile() end))
row:add(8, 0)
row:add(ui.button(right, "&Save parameters", function() app.saveParameters() end))
column:add(0, 8)
local view = {}

app.onShow[app.PAGE.PARAMS] = function() wxcast(c.tree):focus() end
function app.editValues()
    app.book:select(app.PAGE.PARAMS)
    wxcast(c.paramGrid):focus()
end
-- A grid keeps Tab for moving between its cells; here Tab goes on to the
-- buttons below it and Shift+Tab back to the tree, so the keyboard reaches
-- the whole page.
ui.tabOut(c.paramGrid, function() return firstButton end, function() return wxcast(c.tree) end)

-- ---- Files -------------------------------------------------------------------

-- Undo entries per file: {index, old} for a value, {lai = values} for the
-- leaf-area table. Ctrl+Z undoes the last change of the file in front (the
-- shown component, or the leaf area on its page), never another file's.
local undoStacks = {}
function app.pushUndo(entry)
    local stack = undoStacks[entry.base] or {}
    stack[#stack + 1] = entry
    undoStacks[entry.base] = stack
end
-- The row edited last in each file: what "Reset value" resets.
local lastEdited = {}

-- Reads every parameter file of `folder` through canopia-files (one call).
-- Returns the number of parameter files present, the files as canopia reads
-- them and a sentence when they could not be read (canopia-files not built,
-- or its failure); the session is not changed.
function app.loadParameters(folder)
    local count = 0
    for _, comp in ipairs(app.COMPONENTS) do
        if files.exists(files.join(folder, comp.base .. ".par")) then count = count + 1 end
    end
    if count == 0 then return 0, {} end
    local reading, err = app.filetool.read(app.FILES, folder)
    if not reading then return count, {}, err end
    return count, paramfiles.fromReading(reading), nil, reading
end

local changed = paramfiles.changed

-- The parameter files of another folder (a run's copies, a study's best/)
-- as canopia reads them, by base name; nil and a sentence when unreadable.
function app.readParameters(folder)
    local reading, err = app.filetool.read(app.FILES, folder)
    if not reading then return nil, err end
    return paramfiles.fromReading(reading)
end

function app.unsaved()
    for _, file in pairs(state.params) do if changed(file) then return true end end
    return false
end

-- ---- The tree ----------------------------------------------------------------

local treeBuilt, shrubShown = false, false

-- Appends the components of the tree layer and the soil, or of the shrub
-- layer, under their parents.
local function appendComponents(shrub)
    for _, comp in ipairs(app.COMPONENTS) do
        if (comp.shrub or false) == shrub and comp.path ~= "Site" then
            local parent, label = comp.path:match("^Site/?(.-)/?([^/]*)$")
            c.tree:append(parent, label)
        end
    end
end

local function buildTree()
    if treeBuilt then return end
    c.tree:root("Site")
    appendComponents(false)
    treeBuilt = true
end

-- The shrub layer's files only matter when site.par's _type is 1; its
-- branch appears then (a tree view cannot drop items, so it stays after).
local function addShrubBranch()
    local site = state.params.site
    if shrubShown or not site or paramfiles.value(site, "_type") ~= "1" then return end
    appendComponents(true)
    shrubShown = true
end

-- ---- The grid ----------------------------------------------------------------

local function describeOf(file, p) return describe.parameter(file.base .. ".par", p.name) end

local function nameCell(file, i)
    local p = file.params[i]
    local mark = p.value ~= file.saved[i] and "  *" or ""
    if describe.problem(describeOf(file, p), p.value) then mark = mark .. "  !" end
    return p.name .. mark
end

local function showMarks(file)
    for i = 1, #file.params do
        local text = nameCell(file, i)
        if c.paramGrid:__get(i - 1, COL.NAME) ~= text then c.paramGrid:__set(i - 1, COL.NAME, text) end
    end
    c.paramTitle:set(state.shown.title .. (changed(file) and "   (changed, not saved)" or ""))
    app.showTitle()
end

-- Takes what was typed into the grid into the shown file (in memory); each
-- changed value can be undone. Values that are not numbers stay in the grid
-- and are named below it. Returns true, or nil and the first problem.
local function collectGrid()
    local file = state.shown and state.params[state.shown.base]
    if not file then return true end
    local firstProblem, anyChange
    local notes = {}
    for i, p in ipairs(file.params) do
        local text = c.paramGrid:__get(i - 1, COL.VALUE)
        local old = p.value
        local ok, err = paramfiles.setParam(file, i, text)
        if ok == nil then
            firstProblem = firstProblem or err
            notes[#notes + 1] = err
            lastEdited[file.base] = i
        elseif ok then
            app.pushUndo({base = file.base, index = i, old = old})
            lastEdited[file.base] = i
            anyChange = true
        end
        local outside = describe.problem(describeOf(file, p), p.value)
        if outside then notes[#notes + 1] = outside end
        -- A value as the file holds it that canopia refuses, in its words.
        if p.refusal and p.value == file.saved[i] then notes[#notes + 1] = p.refusal end
    end
    local note = table.concat(notes, "  ")
    if c.paramCheck:get() ~= note then c.paramCheck:set(note) end
    if anyChange then showMarks(file) end
    if firstProblem then return nil, firstProblem end
    return true
end
app.collectGrid = collectGrid

local function fillGrid(file)
    ui.fitRows(c.paramGrid, view, #file.params)
    for i, p in ipairs(file.params) do
        local d = describeOf(file, p)
        c.paramGrid:__set(i - 1, COL.NAME, nameCell(file, i))
        c.paramGrid:__set(i - 1, COL.VALUE, p.value)
        c.paramGrid:__set(i - 1, COL.DEFAULT, describe.defaultText(d))
        c.paramGrid:__set(i - 1, COL.RANGE, describe.rangeText(d))
        local remark = p.remark ~= "" and p.remark or (d and d.remark or "")
        c.paramGrid:__set(i - 1, COL.UNIT, describe.unit((d and d.remark) or remark))
        -- A value canopia ignores (its value shown empty) is said to be one.
        c.paramGrid:__set(i - 1, COL.REMARK, p.stored and remark or "(not read by canopia) " .. remark)
        for _, col in ipairs({COL.NAME, COL.DEFAULT, COL.RANGE, COL.UNIT, COL.REMARK}) do c.paramGrid:readonly(i - 1, col) end
    end
end

function app.showComponent(path, quiet)
    local comp = byPath[path]
    if not comp then return end
    local ok, err = collectGrid()
    if not ok then return app.problem(err) end
    local file = state.params[comp.base]
    state.shown = comp
    c.paramTitle:set(comp.title)
    if not file then
        ui.fitRows(c.paramGrid, view, 0)
        c.paramHint:set(state.unreadable or
                        (state.folder and ("The run folder has no " .. comp.base .. ".par.") or "Choose a run folder first."))
        return
    end
    c.paramHint:set(comp.base .. ".par: " .. #file.params .. " parameters, as canopia reads them (its other lines " ..
                    "are kept as they are)" .. (describe.available and "" or "; no defaults or ranges known"))
    fillGrid(file)
    showMarks(file)
    c.paramCheck:set("")
    if not quiet then app.say("Parameters of " .. comp.base .. ".par") end
end

-- A tree item selected (keys or a click) shows its grid at once; a double
-- click or Enter also brings the page forward.
function onComponentSelected(path) app.showComponent(path, true) end
wxcast(c.tree):push("onComponentSelected", "tree")
function onComponent(event, path)
    if event == "ACTIVATE" or event == "RIGHTCLICK" then
        app.showComponent(path)
        app.book:select(app.PAGE.PARAMS)
    end
end

local function describeFolder(count)
    if state.unreadable then return c.folderInfo:set(count .. " parameter files, not read: " .. state.unreadable) end
    local site = state.params.site
    local shrub = site and paramfiles.value(site, "_type") == "1"
    c.folderInfo:set(string.format("%d parameter files; time step %s s; %s.%s", count,
                                   site and paramfiles.value(site, "_dt") or "?",
                                   shrub and "trees and shrubs" or "trees only (no shrub layer)",
                                   state.refusal and " canopia would refuse it: " .. state.refusal or ""))
end

-- The parameters of a newly chosen run folder (app.loadParameters).
function app.parametersReady(count, params, unreadable, reading)
    state.params, state.unreadable = params, unreadable
    state.refusal = reading and json.value(reading.message)
    undoStacks, lastEdited = {}, {}
    buildTree()
    addShrubBranch()
    describeFolder(count)
    state.shown = nil
    app.showComponent("Site", true)
    app.showLayer()
    app.book:select(app.PAGE.SITE)
    if unreadable then app.problem(unreadable) end
end

-- The first value of any changed file that canopia would refuse, as a
-- sentence naming the file; nil when every value is one it reads.
function app.refusedValue()
    for _, comp in ipairs(app.COMPONENTS) do
        local file = state.params[comp.base]
        if file and changed(file) then
            for _, p in ipairs(file.params) do
                local problem = describe.problem(describeOf(file, p), p.value)
                if problem then return comp.base .. ".par: " .. problem end
            end
            if comp.base == "site" and app.stepProblem then
                local step = app.stepProblem()
                if step then return step end
            end
        end
    end
    return nil
end

-- What the folder holds now, read again after a save: the values shown are
-- those canopia reads from the files as written.
local function reread(folder)
    local count, params, unreadable, reading = app.loadParameters(folder)
    if unreadable then return nil, unreadable end
    state.params = params
    state.refusal = reading and json.value(reading.message)
    describeFolder(count)
    if state.shown and params[state.shown.base] then fillGrid(params[state.shown.base]) end
    app.showLayer()
    return true
end

-- The changed values of every changed file, in one call of canopia-files
-- set into the files of `folder`: canopia checks them all together and
-- writes nothing when it refuses one.
local function saveChanges(folder)
    local changes, saved = {}, {}
    for _, comp in ipairs(app.COMPONENTS) do
        local file = state.params[comp.base]
        if file and changed(file) then
            changes[#changes + 1] = {path = files.join(folder, comp.base .. ".par"), values = paramfiles.changes(file)}
            saved[#saved + 1] = comp.base .. ".par"
        end
    end
    local ok, err = app.filetool.set(app.FILES, changes)
    if not ok then return nil, err end
    return saved
end

-- Nothing is written while any value is one canopia refuses: a file on
-- disk only ever holds values it reads. Returns true, or nil after telling.
local function collectForSaving()
    local ok, err = collectGrid()
    if ok then ok, err = app.collectLai() end
    if not ok then return app.problem(err) end
    local refused = app.refusedValue()
    if refused then return app.problem("The parameters were not saved. " .. refused) end
    return true
end

-- Writes every changed parameter file. Returns true, or nil after telling
-- the user what went wrong.
function app.saveParameters()
    if not state.folder then return app.problem("Choose a run folder first.") end
    if state.unreadable then return app.problem("The parameters were not saved. " .. state.unreadable) end
    if not collectForSaving() then return end
    local saved, err = saveChanges(state.folder)
    if not saved then return app.problem("The parameters were not saved. " .. err) end
    if #saved > 0 then
        local ok, unread = reread(state.folder)
        if not ok then return app.problem("The parameters were saved, but could not be read back: " .. unread) end
    end
    addShrubBranch()
    if state.shown and state.params[state.shown.base] then showMarks(state.params[state.shown.base]) end
    app.showTitle()
    app.say(#saved == 0 and "No parameter changed." or "Saved " .. table.concat(saved, ", ") .. ".")
    return true
end

-- Every parameter file, as edited, into another folder, which becomes the
-- run folder: the way out of a read-only folder, or a copy to try changes in.
-- The files are copied as they are, then the changed values set in the copies.
function app.saveElsewhere(target)
    if not state.folder then return app.problem("Choose a run folder first.") end
    if state.unreadable then return app.problem("The parameters were not saved. " .. state.unreadable) end
    if not collectForSaving() then return end
    target = target or app.choosePath("folder", "folder", "Save the parameters into another folder")
    if not target then return app.say("The parameters were not saved elsewhere.") end
    target = target:gsub("(.)/+$", "%1")
    if target == state.folder then return app.saveParameters() end
    local problem = app.unwritable(target)
    if problem then return app.problem(problem) end
    local present = {}
    for _, comp in ipairs(app.COMPONENTS) do
        if files.exists(files.join(target, comp.base .. ".par")) then present[#present + 1] = comp.base .. ".par" end
    end
    if #present > 0 and app.ask("The folder " .. target .. " holds " .. #present .. " parameter files already. " ..
                                "Replace them?", "yesno", "yes") ~= "yes" then
        return app.say("Nothing written into " .. target .. ".")
    end
    local written = 0
    for _, comp in ipairs(app.COMPONENTS) do
        if state.params[comp.base] then
            local text, err = files.read(files.join(state.folder, comp.base .. ".par"))
            local ok
            if text then ok, err = files.write(files.join(target, comp.base .. ".par"), text) end
            if not ok then return app.problem("The parameters were not all saved into " .. target .. ". " .. err) end
            written = written + 1
        end
    end
    local saved, err = saveChanges(target)
    if not saved then
        return app.problem("The parameters were copied into " .. target .. " without the changes: " .. err)
    end
    app.useFolder(target, app.loadParameters(target))
    app.say("Saved " .. written .. " parameter files into " .. target .. ", now the run folder.")
    return true
end

function app.undo()
    collectGrid()
    local onLai = app.currentPage == app.PAGE.LAI
    if onLai then app.collectLai() end
    local front = onLai and state.laiFile or (state.shown and state.params[state.shown.base])
    if not front then return app.say("Nothing to undo: choose a component first.") end
    local entry = table.remove(undoStacks[front.base] or {})
    if not entry then return app.say("Nothing to undo in " .. front.base .. ".par.") end
    local file = front
    if entry.lai then
        if file == state.laiFile then
            app.putLai(entry.lai, true)
        elseif paramfiles.setLai(file, entry.lai) then
            app.showTitle()
        end
        return app.say("Leaf-area change of " .. entry.base .. ".par undone.")
    end
    -- The value before, as it was (also one canopia reads no number from).
    file.params[entry.index].value = entry.old
    if state.shown and state.shown.base == entry.base then
        c.paramGrid:__set(entry.index - 1, COL.VALUE, entry.old)
        showMarks(file)
    end
    app.showTitle()
    app.say("Undone: " .. file.params[entry.index].name .. " back to " .. entry.old .. ".")
end

-- Values of the shown file back to canopia's defaults (undoable): the rows
-- `which` names, judged by what the grid shows (a value typed but not
-- taken, such as "abc", counts as not its default). Returns the count.
local function resetRows(file, which)
    local count = 0
    for _, i in ipairs(which) do
        local text = describe.defaultText(describeOf(file, file.params[i]))
        local shown = c.paramGrid:__get(i - 1, COL.VALUE):gsub("^%s+", ""):gsub("%s+$", "")
        if text ~= "" and shown ~= text then
            c.paramGrid:__set(i - 1, COL.VALUE, text)
            count = count + 1
        end
    end
    collectGrid()
    return count
end

local function resettable()
    local file = state.shown and state.params[state.shown.base]
    if not file then return nil, app.say("Choose a component first.") end
    if not describe.available then
        return nil, app.problem("The defaults are unknown: apps/canopia/canopia_files.lua is missing.")
    end
    collectGrid()
    return file
end

-- The value edited last in the shown file back to its default.
function app.resetToDefault()
    local file = resettable()
    if not file then return end
    local i = lastEdited[file.base]
    if not i then return app.say("No value of " .. file.base .. ".par edited yet: Reset value resets the one edited last.") end
    local p = file.params[i]
    local default = describe.defaultText(describeOf(file, p))
    if default == "" then return app.say(p.name .. " has no known default.") end
    if resetRows(file, {i}) == 0 then return app.say(p.name .. " is already its default " .. default .. ".") end
    app.say(p.name .. " set to its default " .. default .. "; Ctrl+Z undoes it.")
end

-- Every value of the shown file back to its default.
function app.resetFile()
    local file = resettable()
    if not file then return end
    local all = {}
    for i = 1, #file.params do all[i] = i end
    local count = resetRows(file, all)
    local _, problem = collectGrid()
    if problem then return app.say(count .. " values of " .. file.base .. ".par reset; still wrong: " .. problem) end
    app.say(count == 0 and "Every value of " .. file.base .. ".par is its default." or
            count .. " values of " .. file.base .. ".par set to their defaults; Ctrl+Z undoes each.")
end

app.tickers[#app.tickers + 1] = function() collectGrid() end
