local c = {}
for _ = 1, 30 do c = {c, c} end
forward(c)
local co = coroutine.wrap(function(x) coroutine.yield(guarded(obj(22360, 0))) return x end)
co(1)
local s = string.rep("ab", 100) .. string.format("%q", 1/3)
for k, v in string.gmatch("a=1, b=2", "(%w+)=(%w+)") do s = s .. k .. v end
