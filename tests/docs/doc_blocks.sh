# Reading the commands of the README and the guides under docs/, for the tests that run them.
# Sourced.

# The first indented block after the line of FILE that begins with START, without its indent.
doc_block() {
  awk -v start="$2" '
    index($0, start) == 1 { found = 1; next }
    found && /^    / { inblock = 1; print substr($0, 5); next }
    found && inblock { exit }
  ' "$1"
}

# The lines of FILE from the heading that begins with HEADING (its "#"s included) up to the
# next heading of the same level or above.
doc_section() {
  awk -v heading="$2" '
    function level(line) { match(line, /^#+/); return RLENGTH }
    !found && index($0, heading) == 1 { found = 1; depth = level($0); print; next }
    found && /^#+ / && level($0) <= depth { exit }
    found { print }
  ' "$1"
}
