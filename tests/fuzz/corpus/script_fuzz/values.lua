local t = {1, 2.5, "x", {nested = true}}
t.self = t
forward(t, obj(22360, 1), pair(3, 4), list(5))
assert(sum(list(4)) == 60)
print(len("abc"), str(7), num("2.5"), int(3.9), kindof(obj(22361, 0)))
function f(n, a, w) put(a, "new", n) return field(a, "key") end
