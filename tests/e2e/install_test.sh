#!/usr/bin/env bash
# An installed tree works wherever it stands: installed under one prefix and
# moved, staged with DESTDIR, or unpacked from the Debian package, the program
# finds the interpreter of its own tree, with no COMSPEC set, and updates a
# node's database as the build tree's program does; so does tamrix-door.
#
#   install_test.sh [PART]: one part, or all of them one after the other.
#   CTest runs each as a test of its own: "package" first makes the Debian
#   package in the build tree (Testing/install_test.package), "fields",
#   "lintian" and "dpkg" then check it side by side, "clean" removes it.
# ctest parts: trees package fields lintian dpkg clean
set -u
source "$(dirname "$0")/../support/parts.sh"
choose_part "$0" "$@"
binary=${TAMRIX_BINARY:?}
build=${TAMRIX_BUILD_DIR:?}
cmake=${TAMRIX_CMAKE:-cmake}
cpack=${TAMRIX_CPACK:-cpack}
node_source=${TAMRIX_SOURCE_DIR:?}/examples/node
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

fail() {
  echo "FAIL $*"
  failed=1
}

# The package's directory: the test's own when it runs whole, else the one
# its parts share.
packages=$work/package
[ "$part" = all ] || packages=$build/Testing/install_test.package
if [ "$part" = clean ]; then
  rm -rf "$packages"
  exit 0
fi

# The database that the build tree's program makes of the example node.
reference=$work/reference
cp -R "$node_source" "$reference"
(cd "$reference" && exec setsid -w env -u COMSPEC "$binary" DOOR.SYS </dev/null >/dev/null 2>&1)
tr -d '\r' <"$node_source/DOOR.SYS" >"$work/lf.sys"

# The execs of a run are traced where strace works here.
tracer=()
strace -f -o /dev/null true 2>/dev/null && tracer=(strace -f -qq -e trace=execve -o "$work/trace")

# Checks the tree under the given root: its files, the interpreter its
# program names, and runs of tamrix (and of tamrix-door on an LF drop file) on
# copies of the example node without COMSPEC.
check_tree() {
  local name=$1 root=$2
  local file
  for file in bin/tamrix bin/tamrix-door libexec/tamrix/command share/man/man1/tamrix.1.gz \
    share/man/man1/tamrix-door.1.gz share/doc/tamrix/README.md share/doc/tamrix/NEWS \
    share/doc/tamrix/copyright share/doc/tamrix/changelog.gz share/doc/tamrix/docs/bbs/wwiv.md \
    share/doc/tamrix/docs/HACKING.md; do
    [ -e "$root/$file" ] || fail "$name: $file missing"
  done
  local says
  says=$(env -u COMSPEC "$root/bin/tamrix" --version | sed -n 's/^command interpreter: //p')
  [ "$says" = "$root/libexec/tamrix/command" ] || fail "$name: --version names $says"

  local node=$work/node.$RANDOM
  cp -R "$node_source" "$node"
  (cd "$node" && exec setsid -w env -u COMSPEC "${tracer[@]}" "$root/bin/tamrix" DOOR.SYS \
    </dev/null >/dev/null 2>"$work/stderr")
  local code=$?
  [ "$code" -eq 0 ] || fail "$name: exit code $code"
  [ -s "$work/stderr" ] && fail "$name: standard error: $(head -c 300 "$work/stderr")"
  cmp -s "$reference/tamrix.dat" "$node/tamrix.dat" || fail "$name: the database is not updated"
  if [ ${#tracer[@]} -gt 0 ]; then
    grep -q "execve(\"$root/libexec/tamrix/command\"" "$work/trace" ||
      fail "$name: not run by its own interpreter: $(grep execve "$work/trace" | tail -n 2)"
  fi

  rm -rf "$node"
  mkdir "$node"
  cp "$node_source/tamrix.dat" "$node/"
  (cd "$work" && exec setsid -w env -u COMSPEC "$root/bin/tamrix-door" -d "$node" "$work/lf.sys" \
    </dev/null >/dev/null 2>"$work/stderr")
  code=$?
  [ "$code" -eq 0 ] || fail "$name: tamrix-door: exit code $code: $(head -c 300 "$work/stderr")"
  cmp -s "$reference/tamrix.dat" "$node/tamrix.dat" || fail "$name: tamrix-door: not updated"
  rm -rf "$node"
}

# lintian finds no error in the package (its overrides give the reasons for
# the static link and the kept debug information).
check_lintian() {
  local package=$1
  if ! command -v lintian >/dev/null; then
    fail "no lintian"
    return
  fi
  lintian --fail-on error "$package" >"$work/lintian" 2>&1 ||
    fail "lintian: $(grep -E '^E:' "$work/lintian" | head -n 5)"
}

# As root on a machine without a tamrix package: dpkg installs it, the
# installed tree works, and dpkg removes it again without a trace.
check_dpkg_install() {
  local package=$1
  if [ "$(id -u)" -ne 0 ] || dpkg -s tamrix >/dev/null 2>&1; then
    echo "skipped: dpkg -i needs root and no tamrix package installed"
    return
  fi
  dpkg -i "$package" >"$work/log" 2>&1 || fail "dpkg -i: $(tail -n 5 "$work/log")"
  check_tree "installed" /usr
  dpkg -r tamrix >"$work/log" 2>&1 || fail "dpkg -r: $(tail -n 5 "$work/log")"
  local file
  for file in /usr/bin/tamrix /usr/bin/tamrix-door /usr/libexec/tamrix /usr/share/doc/tamrix \
    /usr/share/man/man1/tamrix.1.gz; do
    [ -e "$file" ] && fail "dpkg -r left $file"
  done
}

# Installed under one prefix, then moved, and reached through a link.
trees() {
  "$cmake" --install "$build" --prefix "$work/first" >"$work/log" 2>&1 ||
    fail "install: $(tail -n 5 "$work/log")"
  local moved=$work/elsewhere/.local/a-long-directory-name-for-the-moved-install
  mkdir -p "${moved%/*}"
  mv "$work/first" "$moved"
  check_tree "moved" "$moved"
  mkdir "$work/links"
  ln -s "$moved/bin/tamrix" "$work/links/tamrix"
  local says
  says=$(env -u COMSPEC "$work/links/tamrix" --version | sed -n 's/^command interpreter: //p')
  [ "$says" = "$moved/libexec/tamrix/command" ] || fail "through a link: --version names $says"

  # Staged with DESTDIR under a prefix that does not exist here.
  DESTDIR=$work/stage "$cmake" --install "$build" --prefix /opt/tamrix-stage-test >"$work/log" 2>&1 ||
    fail "DESTDIR install: $(tail -n 5 "$work/log")"
  [ -e /opt/tamrix-stage-test ] && fail "DESTDIR install wrote /opt/tamrix-stage-test"
  check_tree "DESTDIR" "$work/stage/opt/tamrix-stage-test"
}

# The Debian package, made once.
make_package() {
  rm -rf "$packages"
  (cd "$build" && exec "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$packages") \
    >"$work/log" 2>&1 || fail "cpack: $(tail -n 5 "$work/log")"
}

# The package: its fields, and its tree unpacked anywhere.
check_fields() {
  local package=$1
  [ "$(dpkg-deb -f "$package" Package)" = tamrix ] || fail "package: $(dpkg-deb -f "$package" Package)"
  [ "$(dpkg-deb -f "$package" Version)" = 1.2 ] || fail "version: $(dpkg-deb -f "$package" Version)"
  [[ $(dpkg-deb -f "$package" Maintainer) =~ .+\ \<.+@.+\> ]] ||
    fail "maintainer: $(dpkg-deb -f "$package" Maintainer)"
  [ -z "$(dpkg-deb -f "$package" Depends)" ] || fail "depends: $(dpkg-deb -f "$package" Depends)"
  [ -n "$(dpkg-deb -f "$package" Description)" ] || fail "no description"
  dpkg-deb -c "$package" | grep -v -E ' \./usr/(bin|libexec|share)?' &&
    fail "package has files outside /usr/bin, /usr/libexec, /usr/share"
  dpkg-deb -x "$package" "$work/unpacked"
  check_tree "package" "$work/unpacked/usr"
  zcat "$work/unpacked/usr/share/doc/tamrix/changelog.gz" | head -n 1 |
    grep -qx 'tamrix (1.2) unstable; urgency=medium' || fail "changelog.gz does not open with 1.2"
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$work/unpacked/usr/share/doc/tamrix/copyright" || fail "copyright is not machine-readable"
}

wanted trees && trees
[ "$part" = trees ] && exit $failed
if command -v dpkg-deb >/dev/null && "$cpack" --version >/dev/null 2>&1; then
  wanted package && make_package
  package=$(find "$packages" -maxdepth 1 -name '*.deb' 2>/dev/null | head -n 1)
  if [ -z "$package" ]; then
    fail "no package made"
  else
    wanted fields && check_fields "$package"
    wanted lintian && check_lintian "$package"
    wanted dpkg && check_dpkg_install "$package"
  fi
else
  echo "no dpkg-deb or cpack: the package is not checked"
fi

exit $failed
