# Sourced by the desktop's end-to-end tests: check_screenshot FILE NAME fails
# (through the caller's `fail`) when FILE is missing or blank.
check_screenshot() {
  if [ -f "$1" ]; then
    local colours
    colours=$(identify -format '%k' "$1" 2> /dev/null || echo 0)
    [ "$colours" -gt 50 ] || fail "the $2 screenshot is blank ($colours colours)"
  else
    fail "no $2 screenshot"
  fi
}
