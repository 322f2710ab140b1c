# The run-time functions that the program calls, can raise an error and do
# not mark the program's call (mangled, one a line), for service_call_test.sh.
# Input, in this order:
#   called SYMBOL             what the program's objects reference
#   raises SYMBOL             a function that raises, or a machine call that
#                             may meet a critical error
#   defined ARCHIVE[OBJECT]: SYMBOL TYPE   the run-time's functions (nm -A)
# then objdump -dr of the run-time's archive. A function's own code marks the
# call when it references runtime::program_calls or calls ServiceCall's
# constructor. Its edges are its calls and jumps to other functions; a local
# function is named with its object, as the archive may hold two of one name.
# The last line is "checked N": the called functions that can raise.

function key(symbol) {
  sub(/[+-]0x[0-9a-f]+$/, "", symbol)
  return ((object SUBSEP symbol) in is_local) ? object "|" symbol : symbol
}

function flush() {
  if (branch && target != "" && target != current) {
    edges[current] = edges[current] " " target
  }
  branch = 0
  target = ""
}

$1 == "called" { called[$2] = 1; next }
$1 == "raises" { raises[$2] = 1; next }
$1 == "defined" {
  member = $2
  sub(/^.*\[/, "", member)
  sub(/\]:$/, "", member)
  if ($4 == "t") is_local[member, $3] = 1
  next
}

/^[^ \t]+\.o:[ \t]+file format/ {
  flush()
  object = $1
  sub(/:$/, "", object)
  current = ""
  next
}

/^[0-9a-f]+ <.+>:$/ {
  flush()
  name = $2
  sub(/^</, "", name)
  sub(/>:$/, "", name)
  current = key(name)
  defined[current] = 1
  next
}

# A relocation belongs to the instruction above it.
/^[ \t]+[0-9a-f]+: R_[0-9A-Z_]+[ \t]/ {
  symbol = $3
  sub(/[+-]0x[0-9a-f]+$/, "", symbol)
  if (symbol == "_ZN7runtime13program_callsE" || symbol ~ /^_ZN7runtime11ServiceCallC[12]E/) {
    marked[current] = 1
  }
  if (branch) {
    if (symbol ~ /^\./) {
      print "cannot follow " current "'s branch to " $3 > "/dev/stderr"
      failed = 1
    }
    target = key(symbol)
  }
  next
}

/^[ \t]+[0-9a-f]+:\t/ {
  flush()
  split($0, part, "\t")
  instruction = part[2]
  sub(/^(notrack|bnd|rex\.W|data16|cs|ds) +/, "", instruction)
  if (instruction ~ /^(call|j[a-z]+)[ \t]/ && instruction !~ /\*/) {
    branch = 1
    if (match(instruction, /<[^>]+>/)) {
      target = key(substr(instruction, RSTART + 1, RLENGTH - 2))
    }
  }
  next
}

END {
  flush()
  for (f in raises) can_raise[f] = 1
  do {
    grown = 0
    for (f in edges) {
      if (f in can_raise) continue
      count = split(edges[f], to, " ")
      for (i = 1; i <= count; ++i) {
        if (to[i] in can_raise) {
          can_raise[f] = 1
          grown = 1
          break
        }
      }
    }
  } while (grown)
  checked = 0
  for (f in called) {
    if (!(f in defined) || !(f in can_raise)) continue
    ++checked
    if (!(f in marked)) print f
  }
  print "checked " checked
  exit failed
}
