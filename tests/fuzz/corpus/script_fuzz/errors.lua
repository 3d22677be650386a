local ok = pcall(fail, "boom")
ok = pcall(input)
ok = pcall(function() obj(22360, 9) end)
local w = obj(22360, 0)
w:enable()
pcall(function() w:title("x") end)
cast(obj(22364, 2)):enable()
remember("g")
function g(...) return select('#', ...) end
call("g", 1, 2, 3)
stash({1, 2}, "h") function h() return unstash() end
